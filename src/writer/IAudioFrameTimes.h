#pragma once

#include <cstdint>

namespace Ravik {

// Told the time of every frame an audio writer puts into its file, in file order: one
// call per packet that a remuxer (mkvmerge) reads back from that file.
class IAudioFrameTimes {
public:
    // nanoseconds from the start of the FLV's clock.
    virtual void FrameWritten(std::int64_t nanoseconds) = 0;
    // The writer holds its first frames back but has asked about its file: the file of
    // times may be asked about now, after it.
    virtual void WriterAdmitted() {}
    virtual ~IAudioFrameTimes() = default;
};

} // namespace Ravik
