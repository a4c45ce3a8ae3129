/*
 * Checks the helpers around URational with tables of fractions and expected results: printing,
 * reduction to lowest terms, approximation of 64-bit fractions by 32-bit ones, and the mark for an
 * undetermined value. Zero numerators, zero denominators and the 32-bit limit get rows of their
 * own.
 */
#include "util/URational.h"

#include <gtest/gtest.h>

namespace Ravik {
namespace {

TEST(URationalTest, TextForm)
{
    // The decimal part has up to 17 significant digits, enough to recover the double exactly, and
    // whole values drop the fraction. A zero denominator prints as inf instead of failing.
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
        // Both fields are divided by their greatest common divisor: 99000/4320 shares 360 and
        // gives 275/12. With a zero on one side the divisor is the other field, so 1000/0 becomes
        // 1/0 and 0/40 becomes 0/1.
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

// Expected values from Python's fractions module (limit_denominator on the value or its
// reciprocal, whichever bound binds), an implementation of its own.
TEST(URationalTest, ClosestFraction)
{
    const struct {
        // Inputs are 64 bits wide while results must fit 32. For 1000000000000000007/1000000009,
        // about 999999991, a denominator above 4 would push the numerator past the limit, so the
        // whole number wins.
        std::uint64_t numerator, denominator;
        std::uint32_t closestNumerator, closestDenominator;
    } cases[] = {
        {30000, 1001, 30000, 1001},
        {4500000000u, 75000000, 60, 1},           // reduces into 32 bits
        {4499999000u, 74999984, 562499875, 9374998}, // reduced by 8
        {18446744073709551615u, 9223372036854788153u, 2, 1},
        {10000000000000000000u, 3, 4294967295u, 1}, // too large for any 32-bit fraction
        {1000000000000000007u, 1000000009, 999999991, 1},
        {3340712559302714u, 12149582843448u, 3942951847u, 14339821},
        {6824359800351834929u, 4774177938439585u, 3005821189u, 2102809},
        {1, 1099511627776u, 0, 1}, // 0/1 is closer than 1/4294967295
        {0, 40, 0, 1},
    };
    for (const auto& c : cases) {
        const URational closest = ClosestFraction(c.numerator, c.denominator);
        EXPECT_EQ(closest.numerator, c.closestNumerator) << c.numerator << "/" << c.denominator;
        EXPECT_EQ(closest.denominator, c.closestDenominator) << c.numerator << "/" << c.denominator;
    }
}

TEST(URationalTest, UndeterminedNeedsBothFieldsAllOnes)
{
    EXPECT_TRUE(IsUndetermined(URational::Undetermined));
    EXPECT_TRUE(IsUndetermined(URational{4294967295u, 4294967295u}));
    // 4294967295/1 is a real value, which ClosestFraction returns for fractions that are too
    // large, so one field of all ones must not count as undetermined.
    EXPECT_FALSE(IsUndetermined(URational{4294967295u, 1}));
    EXPECT_FALSE(IsUndetermined(URational{1, 4294967295u}));
}

} // namespace
} // namespace Ravik
