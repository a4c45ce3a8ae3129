#pragma once

#include "writer/WarningCodes.h"

namespace Ravik {

class FLVDemuxer;

// How a finished run is judged: the kind of each of its warnings, and whether it left
// something of the source out. The console, the report and the exit code agree on it.
namespace RunVerdict {

struct Switches {
    bool audio = false;
    bool video = false;
    bool timecodes = false;
};

// Whether a finished run left something of the source out: a warning of a kind that
// skips, a stream of a kind asked for that was not written (an unsupported codec, a
// declined overwrite), or streams asked for and nothing written at all.
bool IsDegraded(const FLVDemuxer& demuxer, Switches switches);

} // namespace RunVerdict
} // namespace Ravik
