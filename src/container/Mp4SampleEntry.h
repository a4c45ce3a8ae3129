#pragma once

#include "container/Mp4Boxes.h"
#include "container/Mp4TrackFormat.h"

#include <cstdint>

namespace Ravik {

// The sample description box (stsd) of a track, after the codec's binding to the ISO
// file format (QuickTime's sound description for PCM and G.711).
namespace Mp4SampleEntry {

// What the track's samples told by the end of the file.
struct Facts {
    std::uint32_t trackId = 1;
    std::uint32_t largestSample = 0;
    std::uint32_t averageBitrate = 0; // bits per second
};

void WriteStsd(Mp4Boxes& boxes, const Mp4TrackFormat& format, const Facts& facts);

// Bytes of one sample of every channel for PCM and G.711, whose samples are single
// audio frames; 0 for the other codecs.
std::uint32_t PcmFrameSize(const Mp4TrackFormat& format);

// The handler type of the track's media: vide, soun, sbtl.
const char* HandlerOf(Mp4Codec codec);

} // namespace Mp4SampleEntry

} // namespace Ravik
