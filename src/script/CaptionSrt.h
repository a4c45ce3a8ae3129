#pragma once

#include "codec/CaptionCue.h"

#include <string>
#include <vector>

namespace Ravik {

// Caption cues as SRT in UTF-8: numbered from 1, "00:00:01,000 --> 00:00:03,500", the
// cue's lines, an empty line. Times before 0 count as 0.
std::string CaptionSrt(const std::vector<CaptionCue>& cues);

} // namespace Ravik
