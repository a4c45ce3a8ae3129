#pragma once

#include <cstdint>

namespace Ravik {

// Told the time of every frame an audio writer puts into its file, in file order: one
// call per packet that a remuxer (mkvmerge) reads back from that file.
class IAudioFrameTimes {
public:
    // nanoseconds from the start of the FLV's clock.
    virtual void FrameWritten(std::int64_t nanoseconds) = 0;
    virtual ~IAudioFrameTimes() = default;
};

} // namespace Ravik
