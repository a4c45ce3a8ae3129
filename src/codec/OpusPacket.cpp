#include "codec/OpusPacket.h"

namespace Ravik {

namespace OpusPacket {

namespace {

const std::uint32_t maxPacketSamples = 5760; // 120 ms

// Frame length (a length of the packet's own frames): one byte 0..251, or two bytes,
// b0 in 252..255 then b1, for b1 * 4 + b0. False when the bytes end first.
bool ReadFrameLength(ByteSpan bytes, std::size_t& position, std::size_t& length)
{
    if (position >= bytes.size()) {
        return false;
    }
    const std::size_t first = bytes[position++];
    if (first < 252) {
        length = first;
        return true;
    }
    if (position >= bytes.size()) {
        return false;
    }
    length = bytes[position++] * 4u + first;
    return true;
}

// Frame count byte of code 3: v (VBR) 1 | p (padding) 1 | M frames 6.
// Padding length after it when p: bytes of 255 add 254 and go on, the last adds its value.
bool ReadCode3Header(ByteSpan bytes, std::size_t& position, std::size_t& frames, bool& vbr, std::size_t& padding)
{
    if (position >= bytes.size()) {
        return false;
    }
    const std::uint8_t countByte = bytes[position++];
    frames = countByte & 0x3F;
    vbr = (countByte & 0x80) != 0;
    padding = 0;
    if (countByte & 0x40) {
        std::uint8_t value = 255;
        while (value == 255) {
            if (position >= bytes.size()) {
                return false;
            }
            value = bytes[position++];
            padding += value == 255 ? 254 : value;
        }
    }
    return frames != 0;
}

std::uint32_t FrameCount(ByteSpan packet)
{
    switch (packet[0] & 3) {
    case 0:
        return 1;
    case 1:
    case 2:
        return 2;
    default:
        return packet.size() < 2 ? 0 : packet[1] & 0x3F;
    }
}

} // namespace

// TOC configurations 0..31 by groups of four, frame durations in order 0..3 of each group:
//   0-11  SILK (NB, MB, WB)   10, 20, 40, 60 ms
//   12-15 Hybrid (SWB, FB)    10, 20 ms (twice)
//   16-31 CELT (NB, WB, SWB, FB) 2.5, 5, 10, 20 ms
std::uint32_t FrameSamples(std::uint8_t toc)
{
    static const std::uint32_t silk[4] = {480, 960, 1920, 2880};
    static const std::uint32_t hybrid[2] = {480, 960};
    static const std::uint32_t celt[4] = {120, 240, 480, 960};
    const int config = toc >> 3;
    if (config < 12) {
        return silk[config & 3];
    }
    if (config < 16) {
        return hybrid[config & 1];
    }
    return celt[config & 3];
}

// TOC byte: config 5 | s (stereo) 1 | c (frame count code) 2;
// c = 0 one frame, 1 two of equal size, 2 two sized apart, 3 M frames (count byte follows).
std::uint32_t Duration(ByteSpan packet)
{
    if (packet.empty()) {
        return 0;
    }
    const std::uint32_t samples = FrameCount(packet) * FrameSamples(packet[0]);
    return samples > maxPacketSamples ? 0 : samples;
}

// Self-delimited framing adds the length of one more frame after the plain framing's lengths:
//   c = 0: L | frame          c = 1: L | two frames of L       c = 2: L1 | L2 | frames
//   c = 3: count byte | padding length | VBR: M - 1 lengths + 1, or CBR: one length | frames | padding
std::size_t SelfDelimitedSize(ByteSpan bytes)
{
    if (bytes.empty()) {
        return 0;
    }
    std::size_t position = 1;
    std::size_t payload = 0;
    std::size_t length = 0;
    switch (bytes[0] & 3) {
    case 0:
    case 1:
        if (!ReadFrameLength(bytes, position, length)) {
            return 0;
        }
        payload = (bytes[0] & 3) == 0 ? length : 2 * length;
        break;
    case 2: {
        std::size_t second = 0;
        if (!ReadFrameLength(bytes, position, length) || !ReadFrameLength(bytes, position, second)) {
            return 0;
        }
        payload = length + second;
        break;
    }
    default: {
        std::size_t frames = 0;
        std::size_t padding = 0;
        bool vbr = false;
        if (!ReadCode3Header(bytes, position, frames, vbr, padding)) {
            return 0;
        }
        const std::size_t lengths = vbr ? frames : 1;
        for (std::size_t i = 0; i < lengths; ++i) {
            if (!ReadFrameLength(bytes, position, length)) {
                return 0;
            }
            payload += length;
        }
        if (!vbr) {
            payload = frames * length;
        }
        payload += padding;
        break;
    }
    }
    if (payload > bytes.size() - position) {
        return 0;
    }
    return position + payload;
}

std::uint32_t MultistreamDuration(ByteSpan packet, int streamCount)
{
    const std::uint32_t duration = Duration(packet);
    std::size_t offset = 0;
    for (int stream = 1; stream < streamCount; ++stream) {
        const ByteSpan rest = packet.Subspan(offset);
        const std::size_t size = SelfDelimitedSize(rest);
        if (size == 0 || Duration(rest) != duration) {
            return 0;
        }
        offset += size;
    }
    if (offset >= packet.size() || Duration(packet.Subspan(offset)) != duration) {
        return 0;
    }
    return duration;
}

} // namespace OpusPacket

} // namespace Ravik
