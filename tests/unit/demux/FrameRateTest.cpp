/*
 * Feeds lists of millisecond timestamps to the two frame rate functions and compares the exact
 * fractions they return. Small helpers build the longer lists, and a single table pairs each list
 * with its two expected rates. The average rate is the number of intervals times 1000 over the
 * span from first to last stamp, while the true rate follows a short interval once enough of them
 * occur.
 */
#include "demux/FrameRate.h"

#include <gtest/gtest.h>

#include <vector>

namespace Ravik {
namespace {

std::vector<std::uint32_t> Evenly(int count, std::uint32_t step)
{
    std::vector<std::uint32_t> timestamps;
    for (int i = 0; i < count; ++i) {
        timestamps.push_back(static_cast<std::uint32_t>(i) * step);
    }
    return timestamps;
}

// 100 timestamps 40 ms apart, except every eleventh interval, which is 80 ms.
std::vector<std::uint32_t> WithGaps()
{
    std::vector<std::uint32_t> timestamps{0};
    for (int i = 1; i < 100; ++i) {
        // Nine of the 99 intervals are long (11, 22, up to 99), so the span is 4320 ms and the
        // average 99000 / 4320 = 275/12.
        timestamps.push_back(timestamps.back() + (i % 11 == 0 ? 80 : 40));
    }
    return timestamps;
}

// 101 timestamps: 15 intervals of 20 ms, then 85 of 40 ms.
std::vector<std::uint32_t> FastStart()
{
    std::vector<std::uint32_t> timestamps{0};
    for (int i = 0; i < 100; ++i) {
        timestamps.push_back(timestamps.back() + (i < 15 ? 20 : 40));
    }
    return timestamps;
}

// Always 19 intervals, the first shortCount of them 20 ms and the rest 40 ms. One short interval
// leaves the true rate at 25/1; two raise it to 50/1.
std::vector<std::uint32_t> WithShortIntervals(int shortCount)
{
    std::vector<std::uint32_t> timestamps{0};
    for (int i = 0; i < 19; ++i) {
        timestamps.push_back(timestamps.back() + (i < shortCount ? 20 : 40));
    }
    return timestamps;
}

std::vector<std::uint32_t> OneMillisecondFirst()
{
    std::vector<std::uint32_t> timestamps{0, 1};
    while (timestamps.size() < 100) {
        timestamps.push_back(timestamps.back() + 40);
    }
    return timestamps;
}

const URational undetermined = URational::Undetermined;

struct RateCase {
    const char* name;
    std::vector<std::uint32_t> timestamps;
    URational trueRate;
    URational averageRate;
};

TEST(FrameRateTest, TrueAndAverageRates)
{
    // In "span wraps" the span is 0 - 100 modulo 2^32 = 4294967196, and 2000 over that reduces to
    // 500/1073741799.
    const RateCase cases[] = {
        {"none", {}, undetermined, undetermined},
        {"single", {40}, undetermined, undetermined},
        {"two equal", {0, 0}, undetermined, {1, 0}},
        {"29.97 fps steps", {0, 33, 67, 100, 133, 167, 200}, {30, 1}, {30, 1}},
        {"25 fps", Evenly(100, 40), {25, 1}, {25, 1}},
        {"25 fps with gaps", WithGaps(), {25, 1}, {275, 12}},
        {"fast start reaches the threshold", FastStart(), {50, 1}, {1000, 37}},
        {"24 fps steps", {0, 42, 83, 125, 167, 209, 250, 292}, {1750, 73}, {1750, 73}},
        {"threshold 0", {0, 10, 50, 90}, {100, 1}, {100, 3}},
        {"negative step skipped", {0, 40, 20, 60}, {25, 1}, {50, 1}},
        {"span wraps", {100, 50, 0}, undetermined, {500, 1073741799}},
        {"one short interval below threshold 2", WithShortIntervals(1), {25, 1}, {950, 37}},
        {"two short intervals reach threshold 2", WithShortIntervals(2), {50, 1}, {475, 18}},
        {"a 1 ms interval is ignored", OneMillisecondFirst(), {25, 1}, {33000, 1307}},
    };
    for (const RateCase& c : cases) {
        const URational trueRate = CalculateTrueFrameRate(c.timestamps);
        const URational averageRate = CalculateAverageFrameRate(c.timestamps);
        // Numerator and denominator are compared separately, so the result must be in lowest
        // terms: 50/2 would fail against 25/1.
        EXPECT_EQ(trueRate.numerator, c.trueRate.numerator) << c.name;
        EXPECT_EQ(trueRate.denominator, c.trueRate.denominator) << c.name;
        EXPECT_EQ(averageRate.numerator, c.averageRate.numerator) << c.name;
        EXPECT_EQ(averageRate.denominator, c.averageRate.denominator) << c.name;
    }
}

} // namespace
} // namespace Ravik
