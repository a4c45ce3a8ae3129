/*
 * Checks how a picture is split into NAL units and how SEI values are read. Walk turns the units
 * handed to the callback into one string, so a single comparison covers their order, their sizes
 * and whether the callback stopped the walk. The SEI test reads several values from one buffer
 * through a shared position.
 */
#include "codec/NalUnits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ravik {
namespace {

// The units a walk hands over, as "first byte:size" each; stopAt: the first byte to stop at.
std::string Walk(const ByteVector& picture, std::size_t lengthSize, std::uint8_t stopAt = 0)
{
    // Reading unit[0] relies on empty units never reaching the callback. The callback's true ends
    // the walk and comes back as FindNalUnit's result. With stopAt left at 0, a unit that begins
    // with 00 would stop it too.
    std::string seen;
    const bool stopped = FindNalUnit(picture, lengthSize, [&](ByteSpan unit) {
        seen += std::to_string(unit[0]) + ":" + std::to_string(unit.size()) + " ";
        return unit[0] == stopAt;
    });
    return seen + (stopped ? "stopped" : "end");
}

TEST(NalUnitsTest, LengthsStartCodesAndCuts)
{
    const struct {
        const char* name;
        ByteVector picture;
        std::size_t lengthSize;
        std::uint8_t stopAt;
        const char* walk;
    } cases[] = {
        {"4-byte lengths, an empty unit passed over", {0, 0, 0, 2, 9, 1, 0, 0, 0, 0, 0, 0, 0, 1, 5}, 4, 0, "9:2 5:1 end"},
        {"2-byte lengths, stopped at the second unit", {0, 1, 6, 0, 2, 5, 5, 0, 1, 7}, 2, 5, "6:1 5:2 stopped"},
        {"a length past the end ends the walk", {0, 1, 6, 0, 9, 5, 5}, 2, 0, "6:1 end"},
        // 00 00 00 01 would be a 4-byte length of 1: the lengths after it do not fit.
        {"Annex B: four- and three-byte start codes, trailing zeros and leading bytes",
         {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68, 3, 0, 0, 1, 0x65, 4, 5, 6}, 4, 0, "103:3 104:2 101:4 end"},
        {"Annex B with an empty unit", {0, 0, 1, 0, 0, 1, 0x41, 7, 7, 7, 7, 7, 7}, 4, 0x41, "65:7 stopped"},
        {"lengths that fit take precedence over a start code", {0, 0, 0, 1, 0x65}, 4, 0, "101:1 end"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Walk(c.picture, c.lengthSize, c.stopAt), c.walk) << c.name;
    }
    // The two 9s before the start code belong to no unit. Were they handed over as one, the string
    // would be "22", as the callback lets the walk go on.
    const ByteVector leading = {9, 9, 0, 0, 1, 0x65, 1};
    std::string seen;
    FindAnnexBUnit(leading, [&](ByteSpan unit) {
        seen += std::to_string(unit.size());
        return false;
    });
    EXPECT_EQ(seen, "2");
}

TEST(NalUnitsTest, SeiValuesAddUpTheirFFBytes)
{
    // The first value is 255 + 255 + 2 = 512: each FF adds 255 and the first other byte ends the
    // value. position then stands on the 05.
    const ByteVector rbsp = {0xFF, 0xFF, 0x02, 0x05, 0xFF};
    std::size_t position = 0;
    std::uint64_t value = 0;
    ASSERT_TRUE(ReadSeiValue(rbsp, position, value));
    EXPECT_EQ(value, 512u);
    ASSERT_TRUE(ReadSeiValue(rbsp, position, value));
    EXPECT_EQ(value, 5u);
    EXPECT_FALSE(ReadSeiValue(rbsp, position, value)); // FF and then the end
}

} // namespace
} // namespace Ravik
