#include "codec/OpusHead.h"

#include "util/ByteOrder.h"

#include <cstring>

namespace Ravik {

namespace OpusHead {

namespace {

struct SurroundLayout {
    std::uint8_t streams;
    std::uint8_t coupled;
    std::uint8_t mapping[8];
};

// The usual encoder layouts of family 1 for 1..8 channels: coupled streams first.
const SurroundLayout vorbisLayouts[8] = {
    {1, 0, {0}},
    {1, 1, {0, 1}},
    {2, 1, {0, 2, 1}},
    {2, 2, {0, 1, 2, 3}},
    {3, 2, {0, 4, 1, 2, 3}},
    {4, 2, {0, 4, 1, 2, 3, 5}},
    {4, 3, {0, 4, 1, 2, 3, 5, 6}},
    {5, 3, {0, 6, 1, 2, 3, 4, 5, 7}},
};

} // namespace

// Identification header, integers little-endian:
//   0  8  "OpusHead"            12 4  input sample rate (informative)
//   8  1  version 1 (0.x)       16 2  output gain, Q7.8 dB
//   9  1  channel count C       18 1  channel mapping family
//   10 2  pre-skip, at 48 kHz   19 1  stream count N      } family != 0 only
//                               20 1  coupled stream count }
//                               21 C  channel mapping      }
bool IsValid(ByteSpan head)
{
    if (head.size() < minimumSize || std::memcmp(head.data(), "OpusHead", 8) != 0 || (head[8] & 0xF0) != 0) {
        return false;
    }
    const std::size_t channels = head[9];
    if (channels == 0) {
        return false;
    }
    if (head[18] == 0) {
        return channels <= 2;
    }
    return head.size() >= 21 + channels && head[19] != 0 && head[20] <= head[19];
}

int StreamCount(ByteSpan head)
{
    return head[18] == 0 ? 1 : head[19];
}

ByteVector Make(int channelCount)
{
    ByteVector head(minimumSize, 0);
    std::memcpy(head.data(), "OpusHead", 8);
    head[8] = 1;
    head[9] = static_cast<std::uint8_t>(channelCount);
    ByteOrder::PutUInt32LE(head.data() + 12, 48000);
    if (channelCount <= 2) {
        return head;
    }
    if (channelCount <= 8) {
        const SurroundLayout& layout = vorbisLayouts[channelCount - 1];
        head[18] = 1;
        head.push_back(layout.streams);
        head.push_back(layout.coupled);
        head.insert(head.end(), layout.mapping, layout.mapping + channelCount);
        return head;
    }
    head[18] = 255;
    head.push_back(static_cast<std::uint8_t>(channelCount));
    head.push_back(0);
    for (int channel = 0; channel < channelCount; ++channel) {
        head.push_back(static_cast<std::uint8_t>(channel));
    }
    return head;
}

int ChannelCountOf(ByteSpan multichannelConfig)
{
    return multichannelConfig.size() < 2 ? 0 : multichannelConfig[1];
}

} // namespace OpusHead

} // namespace Ravik
