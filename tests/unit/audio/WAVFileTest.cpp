/*
 * Checks how the data size in a WAV header is capped so that header and samples together stay
 * within 2147483646 bytes.
 */
#include "audio/WAVFile.h"

#include <gtest/gtest.h>

namespace Ravik {
namespace {

TEST(WAVFileTest, DeclaredDataSizeStopsShortOf2GiB)
{
    // 536870901 frames of 4 bytes need 2147483604, over the 2147483602 left beside the header, so
    // the size falls back to the multiple of 4 below. In the last case frames times block size is
    // 2^64, which would wrap to 0 in 64 bits.
    const struct {
        std::uint64_t frames;
        int blockAlign;
        std::uint32_t dataSize;
        bool exceedsLimit;
    } cases[] = {
        {1001, 1, 1001, false},
        {2147483602, 1, 2147483602, false},          // 44 header bytes more make 2147483646
        {2147483603, 1, 2147483602, true},
        {536870900, 4, 2147483600, false},
        {536870901, 4, 2147483600, true},            // the cap keeps whole frames
        {1073741801, 2, 2147483602, false},
        {1073741802, 2, 2147483602, true},
        {std::uint64_t(1) << 62, 4, 2147483600, true}, // no overflow on the way
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WAVFile::DataSize(c.frames, c.blockAlign), c.dataSize) << c.frames << " x " << c.blockAlign;
        EXPECT_EQ(WAVFile::ExceedsSizeLimit(c.frames, c.blockAlign), c.exceedsLimit) << c.frames << " x " << c.blockAlign;
    }
}

} // namespace
} // namespace Ravik
