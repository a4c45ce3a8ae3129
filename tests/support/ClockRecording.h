#pragma once

#include "util/ByteVector.h"

#include <cstdint>
#include <functional>

namespace Ravik {
namespace Test {

// One AAC frame's length at 48 kHz (1024 samples), in ms.
constexpr double aacFrameMs48k = 1024 * 1000.0 / 48000;

// An FLV file of VP6 pictures and AAC frames (LC, 48 kHz) whose stamps follow the
// formulas; the tracks are interleaved by their place in their own sequence, so that
// stamps may step back or jump.
ByteVector ClockRecording(int pictures, const std::function<std::uint32_t(int)>& pictureStamp, int audioFrames,
                          const std::function<std::uint32_t(int)>& audioStamp);

} // namespace Test
} // namespace Ravik
