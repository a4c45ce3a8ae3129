#include "codec/VPxFrameSize.h"

#include "util/BitReader.h"
#include "util/ByteOrder.h"

namespace Ravik {

// VP8 frame:
//   0..2  frame tag (LE24): bit 0 inter frame (0 = key frame), bits 1-3 version,
//         bit 4 shown, bits 5-23 first partition size
//   key frames only:
//   3..5  start code 9d 01 2a
//   6..7  LE16: low 14 bits width, top 2 bits horizontal scale
//   8..9  LE16: low 14 bits height, top 2 bits vertical scale
bool ReadVP8KeyFrameSize(ByteSpan frame, PictureSize& size)
{
    if (frame.size() < 10 || (frame[0] & 1) != 0 || frame[3] != 0x9d || frame[4] != 0x01 || frame[5] != 0x2a) {
        return false;
    }
    size.width = ByteOrder::ReadUInt16LE(frame.data() + 6) & 0x3FFF;
    size.height = ByteOrder::ReadUInt16LE(frame.data() + 8) & 0x3FFF;
    return true;
}

// VP9 uncompressed header, as far as the size of a key frame:
//   frame marker (2) = 2 | profile low bit (1) | profile high bit (1) | profile 3: reserved (1)
//   show existing frame (1) | frame type (1, 0 = key frame) | show frame (1) | error resilient (1)
//   sync code 49 83 42 (24)
//   colour config: profile >= 2: ten or twelve bit (1); colour space (3);
//     not RGB (7): colour range (1), profiles 1 and 3: subsampling x, y, reserved (3)
//     RGB: profiles 1 and 3: reserved (1)
//   frame width minus 1 (16) | frame height minus 1 (16)
bool ReadVP9KeyFrameSize(ByteSpan frame, PictureSize& size)
{
    BitReader bits(frame);
    if (bits.Read(2) != 2) {
        return false;
    }
    const std::uint32_t low = bits.Read(1);
    const std::uint32_t profile = (bits.Read(1) << 1) | low;
    if (profile == 3) {
        bits.Skip(1);
    }
    if (bits.Read(1) != 0 || bits.Read(1) != 0) { // shows an earlier frame, or not a key frame
        return false;
    }
    bits.Skip(2);
    if (bits.Read(24) != 0x498342) {
        return false;
    }
    if (profile >= 2) {
        bits.Skip(1);
    }
    const bool hasSubsampling = profile == 1 || profile == 3;
    if (bits.Read(3) != 7) {
        bits.Skip(hasSubsampling ? 4 : 1);
    } else if (hasSubsampling) {
        bits.Skip(1);
    }
    const std::uint32_t width = bits.Read(16) + 1;
    const std::uint32_t height = bits.Read(16) + 1;
    if (!bits.Ok()) {
        return false;
    }
    size.width = width;
    size.height = height;
    return true;
}

} // namespace Ravik
