#pragma once

#include <string>
#include <vector>

namespace Ravik {

class FLVDemuxer;

// The lines a finished run prints before "Finished.": the frame rates, where the audio and
// the video start when a remux needs it, and the warnings, each group followed by an
// empty line.
std::vector<std::string> ConsoleReportLines(const FLVDemuxer& demuxer);

} // namespace Ravik
