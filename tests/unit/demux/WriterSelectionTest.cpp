#include "demux/WriterSelection.h"

#include <gtest/gtest.h>

namespace Ravik {
namespace {

// A later tag joins the stream only when the first tag's writer can take it as it is:
// the WAV header and the decoder hold the first tag's rate and channels.
TEST(WriterSelectionTest, LaterTagsOfDecodedFormatsKeepTheFirstRateAndChannels)
{
    const struct {
        std::uint8_t first;
        std::uint8_t later;
        bool same;
    } cases[] = {
        {0x1A, 0x1A, true},  // ADPCM 22 kHz 16-bit mono
        {0x1A, 0x18, true},  // the sample-size bit means nothing to ADPCM
        {0x1A, 0x1E, false}, // 44 kHz
        {0x1A, 0x1B, false}, // stereo
        {0x62, 0x63, true},  // Nellymoser at 5.5 kHz: always mono
        {0x62, 0x66, false}, // 11 kHz
        {0x52, 0x5E, true},  // Nellymoser 8 kHz: the rate bits mean nothing
        {0x52, 0x42, false}, // Nellymoser 16 kHz
        {0x52, 0x62, false}, // Nellymoser at the rate of its bits
        {0x1A, 0x6A, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TakesSameAudioWriter(c.first, c.later), c.same) << std::hex << int(c.first) << " " << int(c.later);
    }
}

} // namespace
} // namespace Ravik
