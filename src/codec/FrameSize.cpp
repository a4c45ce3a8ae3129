// The picture size of an AVI, read from the frames: H.263 picture header or VP6 key-frame header.
#include "codec/FrameSize.h"

#include "util/BitField.h"
#include "util/ByteOrder.h"

namespace Ravik {

// Sorenson H.263 picture header, from byte 0:
//   17 bits picture start code 0000 0000 0000 0000 1 | 5 version | 8 temporal reference
//   3 bits size code: 0 -> width (8), height (8); 1 -> width (16), height (16);
//   2 -> 352x288, 3 -> 176x144, 4 -> 128x96, 5 -> 320x240, 6 -> 160x120, 7 -> none
bool ParseH263Size(ByteSpan payload, std::uint32_t& width, std::uint32_t& height)
{
    if (payload.size() < 10 || payload[0] != 0 || payload[1] != 0) {
        return false;
    }
    std::uint64_t bits = ByteOrder::ReadUInt64BE(payload, 2);
    if (BitField::ShiftOutBits(bits, 1) != 1) {
        return false;
    }
    BitField::ShiftOutBits(bits, 5);
    BitField::ShiftOutBits(bits, 8);
    static const std::uint32_t fixedSizes[5][2] = {{352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}};
    const std::uint32_t code = BitField::ShiftOutBits(bits, 3);
    if (code == 0 || code == 1) {
        const int fieldBits = code == 0 ? 8 : 16;
        width = BitField::ShiftOutBits(bits, fieldBits);
        height = BitField::ShiftOutBits(bits, fieldBits);
        return true;
    }
    if (code <= 6) {
        width = fixedSizes[code - 2][0];
        height = fixedSizes[code - 2][1];
        return true;
    }
    return false;
}

bool ParseScreenVideoSize(ByteSpan payload, std::uint32_t& width, std::uint32_t& height)
{
    if (payload.size() < 4) {
        return false;
    }
    width = (std::uint32_t{payload[0]} & 0x0F) << 8 | payload[1];
    height = (std::uint32_t{payload[2]} & 0x0F) << 8 | payload[3];
    return true;
}

// VP6 frame header h0..h7:
//   h0: bit 7 inter frame (no size), bit 0 multi-stream; h1: bits 2-1 profile
//   multi-stream 0 and profile != 0: h2 macroblock rows, h3 columns
//   otherwise a 16-bit partition offset first: h4 rows, h5 columns
bool ParseVP6Size(ByteSpan payload, std::size_t headerOffset, std::uint32_t& width, std::uint32_t& height)
{
    if (payload.size() < headerOffset + 8) {
        return false;
    }
    std::uint64_t header = ByteOrder::ReadUInt64BE(payload, headerOffset);
    const std::uint8_t h0 = static_cast<std::uint8_t>(header >> 56);
    const std::uint8_t h1 = static_cast<std::uint8_t>(header >> 48);
    if (h0 & 0x80) {
        return false;
    }
    const bool multiStream = (h0 & 1) != 0;
    const int profile = (h1 >> 1) & 3;
    BitField::ShiftOutBits(header, 16);
    if (multiStream || profile == 0) {
        BitField::ShiftOutBits(header, 16);
    }
    const std::uint32_t rows = BitField::ShiftOutBits(header, 8);
    const std::uint32_t columns = BitField::ShiftOutBits(header, 8);
    height = 16 * rows;
    width = 16 * columns;
    return true;
}

VP6Cropping VP6CroppingOf(std::uint8_t adjustment)
{
    return VP6Cropping{adjustment >> 4, adjustment & 0x0F};
}

} // namespace Ravik
