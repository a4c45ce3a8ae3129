#include "codec/ParameterSetSize.h"

#include <gtest/gtest.h>

namespace Ravik {
namespace {

// x264's avcC of an interlaced 170x100 clip: coded 176x128 (field macroblock pairs),
// cropped by 6 across and 28 down; its SPS holds emulation prevention bytes.
const ByteVector interlacedAvcC = {0x01, 0x64, 0x00, 0x15, 0xff, 0xe1, 0x00, 0x1a, 0x67, 0x64, 0x00, 0x15,
                                   0xac, 0xd9, 0x42, 0xc8, 0xf2, 0x44, 0x60, 0x22, 0x00, 0x00, 0x03, 0x00,
                                   0x02, 0x00, 0x00, 0x03, 0x00, 0x64, 0x3e, 0x28, 0x53, 0x2c, 0x01, 0x00,
                                   0x06, 0x68, 0xfb, 0xa3, 0xcb, 0x22, 0xc0, 0xfd, 0xf8, 0xf8, 0x00};

TEST(ParameterSetSizeTest, RealRecordAndEveryCutOfIt)
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ASSERT_TRUE(ParseAvcRecordSize(interlacedAvcC, width, height));
    EXPECT_EQ(width, 170u);
    EXPECT_EQ(height, 100u);
    // A record cut inside its SPS says nothing, and leaves the size alone.
    for (std::size_t size = 0; size < 34; ++size) {
        width = height = 7;
        const ByteVector cut(interlacedAvcC.begin(), interlacedAvcC.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_FALSE(ParseAvcRecordSize(cut, width, height)) << size;
        EXPECT_EQ(width + height, 14u) << size;
    }
}

TEST(ParameterSetSizeTest, RecordsWithoutAReadableSps)
{
    ByteVector noSps = interlacedAvcC;
    noSps[5] = 0xE0; // no SPS, the PPS count follows at once
    ByteVector ppsInstead = interlacedAvcC;
    ppsInstead[8] = 0x68;
    ByteVector hvcC(23, 0); // no arrays
    ByteVector hvcCWithVps = hvcC;
    hvcCWithVps[22] = 1;
    hvcCWithVps.insert(hvcCWithVps.end(), {0x20, 0x00, 0x01, 0x00, 0x02, 0x40, 0x01});
    ByteVector hvcCCutArray = hvcC;
    hvcCCutArray[22] = 1;
    hvcCCutArray.insert(hvcCCutArray.end(), {0x21, 0x00, 0x01, 0x00, 0x30, 0x42, 0x01});
    const struct {
        const char* name;
        ByteVector record;
        bool hevc;
    } cases[] = {
        {"avcC without SPS", noSps, false},
        {"avcC with a PPS where the SPS goes", ppsInstead, false},
        {"hvcC without arrays", hvcC, true},
        {"hvcC with a VPS only", hvcCWithVps, true},
        {"hvcC whose SPS is cut", hvcCCutArray, true},
        {"avcC read as hvcC", interlacedAvcC, true},
    };
    for (const auto& c : cases) {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        EXPECT_FALSE(c.hevc ? ParseHevcRecordSize(c.record, width, height)
                            : ParseAvcRecordSize(c.record, width, height))
            << c.name;
    }
}

} // namespace
} // namespace Ravik
