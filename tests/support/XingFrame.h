#pragma once

#include "util/ByteVector.h"

#include <cstdint>
#include <string>

namespace Ravik {
namespace Test {

// The fields of a Xing VBR header frame, as a player reads them.
struct XingFrame {
    std::uint32_t header = 0;  // the frame's four header bytes, big-endian
    std::size_t tagOffset = 0; // 4 + side-information size; 0 when no "Xing" tag stands there
    std::uint32_t flags = 0;
    std::uint32_t frameCount = 0;
    std::uint32_t byteCount = 0;
    ByteVector seekTable; // 100 entries
};

// Reads the Xing tag of the MPEG audio frame at the start of the bytes.
XingFrame ReadXingFrame(const ByteVector& bytes);

// An MPEG audio frame: the four header bytes, then zeros up to length bytes.
ByteVector MpegFrame(std::uint32_t header, std::size_t length);

} // namespace Test
} // namespace Ravik
