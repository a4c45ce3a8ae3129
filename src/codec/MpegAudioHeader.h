#pragma once

#include <cstddef>
#include <cstdint>

namespace Ravik {

// One MPEG audio Layer III frame header, decoded.
//   sync (11) | version (2) | layer (2) | protection (1) | bit-rate index (4) |
//   sample-rate index (2) | padding (1) | private (1) | channel mode (2) | rest (6)
struct MpegAudioHeader {
    static constexpr int mpeg1 = 3;
    static constexpr int mpeg2 = 2;
    static constexpr int mpeg25 = 0;
    static constexpr int singleChannel = 3;

    std::uint32_t header = 0; // the 32 bits as read
    int version = 0;          // mpeg1, mpeg2 or mpeg25
    int bitRate = 0;          // bit/s
    int sampleRate = 0;       // Hz
    int channelMode = 0;
    std::size_t frameLength = 0; // bytes, header included

    // False for anything but a Layer III header with a valid bit rate and sample rate.
    static bool Parse(std::uint32_t header, MpegAudioHeader& result);

    // Samples per frame: 1152 for MPEG-1, 576 for MPEG-2 and 2.5.
    int SamplesPerFrame() const { return version == mpeg1 ? 1152 : 576; }
    // Bytes between the 4-byte header and where a Xing tag stands.
    int SideInfoSize() const;
};

} // namespace Ravik
