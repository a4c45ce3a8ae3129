#pragma once

#include "app/Console.h"

namespace Ravik {

class FLVDemuxer;

// --probe: what a source holds, track by track, from a walk through the whole source that
// wrote nothing (the same facts the report records): kind, id and codec, times and counts,
// frame rates, gaps, joins and segments, the clock's steps, jumps and pauses and the audio's
// stamps against its samples; the A/V offset, then the damage with its offsets, the
// warnings and the script data.
void PrintProbe(const FLVDemuxer& demuxer, Console& console);

} // namespace Ravik
