#pragma once

#include "util/ByteVector.h"

#include <cstdint>

namespace Ravik {
namespace Test {

// An H.264 or HEVC payload as a NAL unit holds it: 00 00 followed by 00 to 03 takes an
// 03 between, so that no start code appears inside.
inline ByteVector WithEmulationPrevention(const ByteVector& rbsp)
{
    ByteVector out;
    int zeros = 0;
    for (const std::uint8_t byte : rbsp) {
        if (zeros >= 2 && byte <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return out;
}

} // namespace Test
} // namespace Ravik
