// A timeline of many pictures holds only a chunk of them in memory and spills the rest:
// the times read back must be those recorded, sorted where the order says so, however
// they fall across the chunks.
#include "timing/PictureTimeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace Ravik {
namespace {

struct TimelineCase {
    const char* name;
    PictureTimeline::Order order;
    std::size_t chunkPictures;
    std::size_t pictures;
};

void ExpectSameRate(const URational& got, const URational& expected, const std::string& name)
{
    EXPECT_EQ(got.numerator, expected.numerator) << name;
    EXPECT_EQ(got.denominator, expected.denominator) << name;
}

class PictureTimelineTest : public ::testing::TestWithParam<TimelineCase> {};

TEST_P(PictureTimelineTest, TimesReadBackInTheTracksOrder)
{
    const TimelineCase& c = GetParam();
    PictureTimeline timeline(c.order, true, c.chunkPictures);
    std::mt19937 random(7);
    std::vector<std::int64_t> recorded;
    for (std::size_t i = 0; i < c.pictures; ++i) {
        // Decoding order with B-frames, and now and then a jump back past earlier chunks.
        const auto decodeTime = static_cast<std::uint32_t>(40 * i + (i % 97 == 5 ? 0 : 1000));
        const auto compositionTime = static_cast<std::int32_t>(random() % 200) - (i % 89 == 3 ? 5000 : 0);
        timeline.RecordPicture(decodeTime, compositionTime);
        recorded.push_back(std::int64_t{decodeTime} + compositionTime);
    }
    if (c.order == PictureTimeline::Order::presentation) {
        std::sort(recorded.begin(), recorded.end());
    }
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::int64_t> read;
        timeline.ForEachTime([&read](std::int64_t time) { read.push_back(time); });
        EXPECT_EQ(read, recorded) << c.name << ", pass " << pass;
    }
    EXPECT_EQ(timeline.Count(), c.pictures);
    ExpectSameRate(timeline.AverageFrameRate(), CalculateAverageFrameRate(recorded), c.name);
    ExpectSameRate(timeline.TrueFrameRate(), CalculateTrueFrameRate(recorded), c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, PictureTimelineTest,
    ::testing::Values(TimelineCase{"InMemory", PictureTimeline::Order::presentation, 1 << 20, 5000},
                      TimelineCase{"PresentationChunks", PictureTimeline::Order::presentation, 1000, 10500},
                      TimelineCase{"PresentationExactChunks", PictureTimeline::Order::presentation, 500, 5000},
                      TimelineCase{"FileOrderChunks", PictureTimeline::Order::file, 1000, 10500},
                      TimelineCase{"OneTimePerChunk", PictureTimeline::Order::presentation, 1, 300}),
    [](const ::testing::TestParamInfo<TimelineCase>& info) { return info.param.name; });

// Without kept times only the average rate is known.
TEST(PictureTimelineCountOnlyTest, KeepsNoTimes)
{
    PictureTimeline timeline(PictureTimeline::Order::presentation, false);
    for (std::uint32_t i = 0; i < 1000; ++i) {
        timeline.RecordPicture(40 * i, i % 2 == 0 ? 80 : 0);
    }
    int visited = 0;
    timeline.ForEachTime([&visited](std::int64_t) { ++visited; });
    EXPECT_EQ(visited, 0);
    // 1000 pictures from 40 (the second) to 40000 (the 999th): 999 intervals over 39960 ms.
    ExpectSameRate(timeline.AverageFrameRate(), URational{25, 1}, "count only");
    EXPECT_TRUE(IsUndetermined(timeline.TrueFrameRate()));
}

} // namespace
} // namespace Ravik
