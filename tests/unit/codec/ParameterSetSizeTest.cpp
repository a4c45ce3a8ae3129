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

// The same SPS as Annex B units (a sequence header some muxers write) and among the units
// of a picture that carries it, behind 2-byte lengths or start codes; none without an SPS.
TEST(ParameterSetSizeTest, AnnexBHeadersAndPicturesThatCarryTheirSps)
{
    const ByteVector sps(interlacedAvcC.begin() + 8, interlacedAvcC.begin() + 8 + 0x1a);
    const ByteVector pps(interlacedAvcC.begin() + 37, interlacedAvcC.begin() + 43);
    ASSERT_EQ(pps[0], 0x68);
    const ByteVector startCode = {0, 0, 0, 1};
    ByteVector annexB;
    for (const ByteVector* unit : {&sps, &pps}) {
        annexB.insert(annexB.end(), startCode.begin(), startCode.end());
        annexB.insert(annexB.end(), unit->begin(), unit->end());
    }
    ByteVector prefixed;
    for (const ByteVector* unit : {&pps, &sps}) {
        prefixed.push_back(0);
        prefixed.push_back(static_cast<std::uint8_t>(unit->size()));
        prefixed.insert(prefixed.end(), unit->begin(), unit->end());
    }
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ASSERT_TRUE(ParseAnnexBSize(annexB, NalCodec::h264, width, height));
    EXPECT_EQ(width * 1000 + height, 170100u);
    width = height = 0;
    ASSERT_TRUE(ParsePictureSize(annexB, 4, NalCodec::h264, width, height));
    EXPECT_EQ(width * 1000 + height, 170100u);
    width = height = 0;
    ASSERT_TRUE(ParsePictureSize(prefixed, 2, NalCodec::h264, width, height));
    EXPECT_EQ(width * 1000 + height, 170100u);
    const ByteVector ppsOnly(prefixed.begin(), prefixed.begin() + 2 + static_cast<std::ptrdiff_t>(pps.size()));
    EXPECT_FALSE(ParsePictureSize(ppsOnly, 2, NalCodec::h264, width, height));
    EXPECT_FALSE(ParseAnnexBSize(annexB, NalCodec::hevc, width, height)); // no HEVC SPS among them
}

} // namespace
} // namespace Ravik
