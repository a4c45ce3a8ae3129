/*
 * Reads a Xing tag out of an MPEG audio frame and builds bare frames for tests.
 */
#include "support/XingFrame.h"

#include "support/ByteReads.h"

namespace Ravik {
namespace Test {

XingFrame ReadXingFrame(const ByteVector& bytes)
{
    XingFrame frame;
    if (bytes.size() < 4) {
        return frame;
    }
    frame.header = ReadBE(bytes, 0, 4);
    // For 0xFFFB9064 the version bits are 3 (MPEG-1) and the channel bits 1 (not mono), so the tag
    // is looked for at 4 + 32 = 36.
    const bool mpeg1 = ((frame.header >> 19) & 3) == 3;
    const bool mono = ((frame.header >> 6) & 3) == 3;
    // Layer III side information: MPEG-1 17 (mono) or 32 bytes, MPEG-2/2.5 9 or 17.
    const std::size_t tag = 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    // The 120 bytes are four 4-byte fields, the 100-byte table and 4 bytes after it. On a mismatch
    // the header stays filled in and tagOffset stays 0.
    if (bytes.size() < tag + 120 || ReadBE(bytes, tag, 4) != 0x58696E67) {
        return frame;
    }
    frame.tagOffset = tag;
    frame.flags = ReadBE(bytes, tag + 4, 4);
    frame.frameCount = ReadBE(bytes, tag + 8, 4);
    frame.byteCount = ReadBE(bytes, tag + 12, 4);
    frame.seekTable.assign(bytes.begin() + static_cast<std::ptrdiff_t>(tag + 16),
                           bytes.begin() + static_cast<std::ptrdiff_t>(tag + 116));
    return frame;
}

ByteVector MpegFrame(std::uint32_t header, std::size_t length)
{
    // The length must be at least 4, as the header is written without a check.
    ByteVector frame(length, 0);
    for (int i = 0; i < 4; ++i) {
        frame[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(header >> (24 - 8 * i));
    }
    return frame;
}

} // namespace Test
} // namespace Ravik
