/*
 * Unpacks a 32-bit Layer III frame header with shifts and masks, and derives the sample rate and
 * frame length from table lookups.
 */
#include "codec/MpegAudioHeader.h"

namespace Ravik {

namespace {

// Layer III bit rates in kbit/s by index: MPEG-1, and the lower sampling frequencies of MPEG-2/2.5.
constexpr int bitRatesMPEG1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr int bitRatesMPEG2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};

} // namespace

bool MpegAudioHeader::Parse(std::uint32_t header, MpegAudioHeader& result)
{
    const int version = (header >> 19) & 3;
    const int layer = (header >> 17) & 3;
    const int bitRateIndex = (header >> 12) & 15;
    const int sampleRateIndex = (header >> 10) & 3;
    const int padding = (header >> 9) & 1;
    // Version 1 is reserved, and layer 1 is the code for Layer III. Index 3 must go here, as it
    // would read past rates; result stays unchanged on failure.
    if ((header >> 21) != 0x7FF || version == 1 || layer != 1 || bitRateIndex == 0 || bitRateIndex == 15
        || sampleRateIndex == 3) {
        return false;
    }
    static const int rates[3] = {44100, 48000, 32000};
    // Index 0 thus gives 44100, 22050 or 11025 Hz.
    const int divisor = version == mpeg1 ? 1 : version == mpeg2 ? 2 : 4;
    result.header = header;
    result.version = version;
    result.bitRate = 1000 * (version == mpeg1 ? bitRatesMPEG1 : bitRatesMPEG2)[bitRateIndex];
    result.sampleRate = rates[sampleRateIndex] / divisor;
    result.channelMode = (header >> 6) & 3;
    // The division truncates before padding is added: MPEG-1 at 128000 bit/s and 44100 Hz gives
    // 417 bytes, or 418 with padding.
    result.frameLength =
        static_cast<std::size_t>((version == mpeg1 ? 144 : 72) * result.bitRate / result.sampleRate + padding);
    return true;
}

int MpegAudioHeader::SideInfoSize() const
{
    if (version == mpeg1) {
        return channelMode == singleChannel ? 17 : 32;
    }
    return channelMode == singleChannel ? 9 : 17;
}

} // namespace Ravik
