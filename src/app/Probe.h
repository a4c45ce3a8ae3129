#pragma once

#include "app/Console.h"

namespace Ravik {

class FLVDemuxer;

// --probe: what a source holds, track by track, from a walk that wrote nothing (the same
// facts the report records): kind, id and codec, times and counts, frame rates, gaps,
// joins and segments, then the damage with its offsets, the warnings and the script data.
void PrintProbe(const FLVDemuxer& demuxer, Console& console);

} // namespace Ravik
