/*
 * Feeds lists of millisecond timestamps to CalculateTrueFrameRate and CalculateAverageFrameRate
 * and checks both resulting fractions. Helpers build the lists too long to spell out, and one
 * table pairs each list with its two expected rates. The average divides the number of intervals
 * by the whole span, while the true rate follows the shortest interval that occurs often enough,
 * so uneven lists tell the two apart.
 */
#include "timing/FrameRate.h"

#include <gtest/gtest.h>

#include <vector>

namespace Ravik {
namespace {

std::vector<std::int64_t> Evenly(int count, std::int64_t step)
{
    std::vector<std::int64_t> timestamps;
    for (int i = 0; i < count; ++i) {
        timestamps.push_back(i * step);
    }
    return timestamps;
}

// 100 timestamps 40 ms apart, except every eleventh interval, which is 80 ms.
std::vector<std::int64_t> WithGaps()
{
    std::vector<std::int64_t> timestamps{0};
    for (int i = 1; i < 100; ++i) {
        timestamps.push_back(timestamps.back() + (i % 11 == 0 ? 80 : 40));
    }
    return timestamps;
}

// 101 timestamps: 15 intervals of 20 ms, then 85 of 40 ms.
std::vector<std::int64_t> FastStart()
{
    std::vector<std::int64_t> timestamps{0};
    for (int i = 0; i < 100; ++i) {
        timestamps.push_back(timestamps.back() + (i < 15 ? 20 : 40));
    }
    return timestamps;
}

// 20 timestamps whose first shortCount intervals last 20 ms and the rest 40 ms. Going from one
// short interval to two moves the expected true rate from 25 to 50.
std::vector<std::int64_t> WithShortIntervals(int shortCount)
{
    std::vector<std::int64_t> timestamps{0};
    for (int i = 0; i < 19; ++i) {
        timestamps.push_back(timestamps.back() + (i < shortCount ? 20 : 40));
    }
    return timestamps;
}

// The single 1 ms interval leaves the true rate at 25 fps but still counts in the average: 99
// intervals over 3921 ms give 33000/1307.
std::vector<std::int64_t> OneMillisecondFirst()
{
    std::vector<std::int64_t> timestamps{0, 1};
    while (timestamps.size() < 100) {
        timestamps.push_back(timestamps.back() + 40);
    }
    return timestamps;
}

// count times at 60 fps in whole milliseconds: steps of 17, 17 and 16 ms.
std::vector<std::int64_t> SixtyFps(std::int64_t count)
{
    std::vector<std::int64_t> times;
    times.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        // Adding 59 rounds the division up: frames 1, 2 and 3 fall at 17, 34 and 50 ms.
        times.push_back((i * 1000 + 59) / 60);
    }
    return times;
}

// Intervals of more than a minute: 57 of 70 s among 143 others, each different.
std::vector<std::int64_t> LongIntervals()
{
    std::vector<std::int64_t> times = {0};
    for (std::int64_t i = 0; i < 200; ++i) {
        // The term 7 * i keeps the other intervals distinct and at least 80000 ms, so 70000 is
        // both the shortest interval and the only repeated one.
        times.push_back(times.back() + (i % 7 == 3 || i % 7 == 5 ? 70000 : 80000 + 7 * i));
    }
    return times;
}

const URational undetermined = URational::Undetermined;

struct RateCase {
    const char* name;
    std::vector<std::int64_t> timestamps;
    URational trueRate;
    URational averageRate;
};

// Steps that differ only by rounding are averaged for the true rate: 7 steps of 41 or 42 ms span
// 292 ms and give 7000/292 = 1750/73, not 1000/41.
TEST(FrameRateTest, TrueAndAverageRates)
{
    const RateCase cases[] = {
        {"none", {}, undetermined, undetermined},
        {"single", {40}, undetermined, undetermined},
        // Intervals of zero length give no rate, not 1/0.
        {"two equal", {0, 0}, undetermined, undetermined},
        {"all equal", {40, 40, 40, 40}, undetermined, undetermined},
        {"29.97 fps steps", {0, 33, 67, 100, 133, 167, 200}, {30, 1}, {30, 1}},
        {"25 fps", Evenly(100, 40), {25, 1}, {25, 1}},
        {"25 fps with gaps", WithGaps(), {25, 1}, {275, 12}},
        {"fast start reaches the threshold", FastStart(), {50, 1}, {1000, 37}},
        {"24 fps steps", {0, 42, 83, 125, 167, 209, 250, 292}, {1750, 73}, {1750, 73}},
        {"threshold 0", {0, 10, 50, 90}, {100, 1}, {100, 3}},
        {"negative step skipped", {0, 40, 20, 60}, {25, 1}, {50, 1}},
        {"span backwards", {100, 50, 0}, undetermined, undetermined},
        // Sorted presentation times may start before 0.
        {"negative times", {-80, -40, 0, 40}, {25, 1}, {25, 1}},
        // More than 2^32 / 1000 frames: the frame count times 1000 needs 64 bits.
        {"4,500,001 frames at 60 fps", SixtyFps(4500001), {60, 1}, {60, 1}},
        {"one short interval below threshold 2", WithShortIntervals(1), {25, 1}, {950, 37}},
        {"two short intervals reach threshold 2", WithShortIntervals(2), {50, 1}, {475, 18}},
        {"a 1 ms interval is ignored", OneMillisecondFirst(), {25, 1}, {33000, 1307}},
        {"a picture every 100 s", Evenly(20, 100000), {1, 100}, {1, 100}},
        {"intervals over a minute, most of them different", LongIntervals(), {1, 70}, {40000, 3105859}},
    };
    for (const RateCase& c : cases) {
        const URational trueRate = CalculateTrueFrameRate(c.timestamps);
        const URational averageRate = CalculateAverageFrameRate(c.timestamps);
        // Numerator and denominator are compared separately, so the table must state rates in
        // lowest terms: 99 intervals over 4320 ms are 275/12, not 99000/4320.
        EXPECT_EQ(trueRate.numerator, c.trueRate.numerator) << c.name;
        EXPECT_EQ(trueRate.denominator, c.trueRate.denominator) << c.name;
        EXPECT_EQ(averageRate.numerator, c.averageRate.numerator) << c.name;
        EXPECT_EQ(averageRate.denominator, c.averageRate.denominator) << c.name;
    }
}

} // namespace
} // namespace Ravik
