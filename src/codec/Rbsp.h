#pragma once

#include "util/ByteSpan.h"
#include "util/ByteVector.h"

namespace Ravik {

// The payload of an H.264 or HEVC NAL unit without emulation prevention: in 00 00 03
// the 03 goes (it keeps a start code out of the payload).
inline ByteVector Rbsp(ByteSpan unit)
{
    ByteVector rbsp;
    rbsp.reserve(unit.size());
    int zeros = 0;
    for (const std::uint8_t byte : unit) {
        if (zeros >= 2 && byte == 3) {
            zeros = 0;
            continue;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        rbsp.push_back(byte);
    }
    return rbsp;
}

} // namespace Ravik
