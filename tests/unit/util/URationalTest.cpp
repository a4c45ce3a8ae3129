#include "util/URational.h"

#include <gtest/gtest.h>

namespace Ravik {
namespace {

TEST(URationalTest, TextForm)
{
    const struct {
        URational value;
        const char* text;
    } cases[] = {
        {{30000, 1001}, "29.970029970029969 (30000/1001)"},
        {{25, 1}, "25 (25/1)"},
        {{24000, 1001}, "23.976023976023978 (24000/1001)"},
        {{1750, 73}, "23.972602739726028 (1750/73)"},
        {{275, 12}, "22.916666666666668 (275/12)"},
        {{4294967295u, 1}, "4294967295 (4294967295/1)"},
        {{500, 1073741799}, "4.6566129814976125e-07 (500/1073741799)"},
        {{1, 0}, "inf (1/0)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RationalToString(c.value), c.text);
    }
}

TEST(URationalTest, ReduceFraction)
{
    const struct {
        std::uint32_t numerator, denominator, reducedNumerator, reducedDenominator;
    } cases[] = {
        {6000, 200, 30, 1},
        {99000, 4320, 275, 12},
        {1000, 0, 1, 0},
        {2000, 4294967196u, 500, 1073741799},
        {0, 40, 0, 1},
    };
    for (const auto& c : cases) {
        const URational reduced = ReduceFraction(c.numerator, c.denominator);
        EXPECT_EQ(reduced.numerator, c.reducedNumerator) << c.numerator << "/" << c.denominator;
        EXPECT_EQ(reduced.denominator, c.reducedDenominator) << c.numerator << "/" << c.denominator;
    }
}

TEST(URationalTest, UndeterminedNeedsBothFieldsAllOnes)
{
    EXPECT_TRUE(IsUndetermined(URational::Undetermined));
    EXPECT_TRUE(IsUndetermined(URational{4294967295u, 4294967295u}));
    EXPECT_FALSE(IsUndetermined(URational{4294967295u, 1}));
    EXPECT_FALSE(IsUndetermined(URational{1, 4294967295u}));
}

} // namespace
} // namespace Ravik
