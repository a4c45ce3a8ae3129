// A timeline within a small budget moves its times to a temporary file in chunks: what
// it gives back (the times in the track's order, the rates, the earliest time) must be
// what a timeline that holds every time in memory gives, however the times fall across
// the chunks.
#include "timing/PictureTimeline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace Ravik {
namespace {

using Order = PictureTimeline::Order;

struct Picture {
    std::int64_t decodeTime;
    std::int32_t compositionTime;
};

// Decoding order with B-frames: 40 ms apart, shown up to 200 ms later, now and then a
// picture far back (before earlier chunks) or a longer gap.
std::vector<Picture> Reordered(std::size_t count)
{
    std::mt19937 random(7);
    std::vector<Picture> pictures;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t decodeTime = 40 * static_cast<std::int64_t>(i) + (i % 97 == 5 ? 0 : 1000);
        const auto compositionTime = static_cast<std::int32_t>(random() % 200) - (i % 89 == 3 ? 5000 : 0);
        pictures.push_back({decodeTime, compositionTime});
    }
    return pictures;
}

// Composition times that hold every picture at the first one's presentation time.
std::vector<Picture> ImplausiblyComposed(std::size_t count)
{
    std::vector<Picture> pictures;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t decodeTime = 33 * static_cast<std::int64_t>(i) + (i % 7 == 0 ? 1 : 0);
        pictures.push_back({decodeTime, static_cast<std::int32_t>(-decodeTime)});
    }
    return pictures;
}

// Tag times without reordering that step back now and then.
std::vector<Picture> FileOrder(std::size_t count)
{
    std::vector<Picture> pictures;
    for (std::size_t i = 0; i < count; ++i) {
        pictures.push_back({40 * static_cast<std::int64_t>(i) - (i % 101 == 50 ? 3000 : 0), 0});
    }
    return pictures;
}

struct SpillCase {
    const char* name;
    Order order;
    std::vector<Picture> (*make)(std::size_t);
    std::size_t pictures;
    std::size_t budget;
};

std::vector<std::int64_t> TimesOf(PictureTimeline& timeline)
{
    std::vector<std::int64_t> times;
    timeline.ForEachTime([&times](std::int64_t time) { times.push_back(time); });
    return times;
}

void ExpectSameRate(const URational& got, const URational& expected, const std::string& what)
{
    EXPECT_EQ(got.numerator, expected.numerator) << what;
    EXPECT_EQ(got.denominator, expected.denominator) << what;
}

// Everything the timeline tells, against a timeline that holds all in memory.
void ExpectSameAsInMemory(PictureTimeline& timeline, PictureTimeline& reference, const std::string& name)
{
    const std::vector<std::int64_t>* expected = reference.Times();
    ASSERT_NE(expected, nullptr) << name;
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(TimesOf(timeline), *expected) << name << ", pass " << pass;
    }
    EXPECT_EQ(timeline.Count(), expected->size()) << name;
    EXPECT_EQ(timeline.EarliestTime(), reference.EarliestTime()) << name;
    EXPECT_EQ(timeline.PicturesSteppedBack(), reference.PicturesSteppedBack()) << name;
    EXPECT_EQ(timeline.CompositionTimesImplausible(), reference.CompositionTimesImplausible()) << name;
    ExpectSameRate(timeline.AverageFrameRate(), CalculateAverageFrameRate(*expected), name + ": average rate");
    ExpectSameRate(timeline.TrueFrameRate(), CalculateTrueFrameRate(*expected), name + ": true rate");
}

class PictureTimelineSpillTest : public ::testing::TestWithParam<SpillCase> {};

TEST_P(PictureTimelineSpillTest, GivesWhatATimelineInMemoryGives)
{
    const SpillCase& c = GetParam();
    PictureBudget small(c.budget);
    PictureBudget large(c.pictures + 1);
    PictureTimeline timeline(c.order, true, &small);
    PictureTimeline reference(c.order, true, &large);
    PictureTimeline countOnly(c.order, false, &small);
    for (const Picture& picture : c.make(c.pictures)) {
        timeline.RecordPicture(picture.decodeTime, picture.compositionTime);
        reference.RecordPicture(picture.decodeTime, picture.compositionTime);
        countOnly.RecordPicture(picture.decodeTime, picture.compositionTime);
    }
    EXPECT_TRUE(timeline.Spilled()) << c.name;
    EXPECT_EQ(timeline.Times(), nullptr) << c.name;
    EXPECT_FALSE(reference.Spilled()) << c.name;
    ExpectSameAsInMemory(timeline, reference, c.name);
    // Without the times: the count, the average rate and the earliest time all the same.
    EXPECT_FALSE(countOnly.Spilled()) << c.name;
    EXPECT_TRUE(TimesOf(countOnly).empty()) << c.name;
    EXPECT_EQ(countOnly.Count(), reference.Count()) << c.name;
    EXPECT_EQ(countOnly.EarliestTime(), reference.EarliestTime()) << c.name;
    ExpectSameRate(countOnly.AverageFrameRate(), reference.AverageFrameRate(), std::string(c.name) + ": count only");
    EXPECT_TRUE(IsUndetermined(countOnly.TrueFrameRate())) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, PictureTimelineSpillTest,
    ::testing::Values(SpillCase{"Reordered", Order::presentation, Reordered, 10500, 1000},
                      SpillCase{"ReorderedExactChunks", Order::presentation, Reordered, 4096, 1024},
                      SpillCase{"ImplausiblyComposed", Order::presentation, ImplausiblyComposed, 7000, 1000},
                      SpillCase{"FileOrder", Order::file, FileOrder, 10500, 1000},
                      SpillCase{"OneTimePerChunk", Order::presentation, Reordered, 300, 1}),
    [](const ::testing::TestParamInfo<SpillCase>& info) { return info.param.name; });

// Pictures recorded again (the same times, as a run of empty pictures gives them) tell
// what the pictures recorded one by one tell; without reordering a run is held as one
// entry, so a million repeats fit a budget of a few thousand times.
TEST(PictureTimelineTest, PicturesRecordedAgainGiveWhatEachPictureRecordedGives)
{
    const struct {
        const char* name;
        Order order;
        std::vector<Picture> (*make)(std::size_t);
        bool keepTimes;
    } cases[] = {
        {"file order", Order::file, FileOrder, true},
        {"file order, count only", Order::file, FileOrder, false},
        {"reordered", Order::presentation, Reordered, true},
        {"reordered, count only", Order::presentation, Reordered, false},
    };
    for (const auto& c : cases) {
        const std::vector<Picture> pictures = c.make(1000);
        PictureBudget small(4096);
        PictureBudget large(1 << 22);
        PictureTimeline timeline(c.order, c.keepTimes, &small);
        PictureTimeline reference(c.order, true, &large);
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            const Picture& picture = pictures[i];
            const std::uint64_t again = i % 3 == 0 ? 0 : i % 3 == 1 ? 1 : (c.order == Order::file ? 2000 : 5);
            timeline.RecordPicture(picture.decodeTime, picture.compositionTime);
            timeline.RecordAgain(picture.decodeTime, picture.compositionTime, again);
            for (std::uint64_t k = 0; k <= again; ++k) {
                reference.RecordPicture(picture.decodeTime, picture.compositionTime);
            }
        }
        ASSERT_FALSE(reference.Spilled()) << c.name;
        EXPECT_EQ(timeline.Count(), reference.Count()) << c.name;
        EXPECT_EQ(timeline.PicturesSteppedBack(), reference.PicturesSteppedBack()) << c.name;
        if (!c.keepTimes) {
            EXPECT_EQ(timeline.EarliestTime(), reference.EarliestTime()) << c.name;
            ExpectSameRate(timeline.AverageFrameRate(), reference.AverageFrameRate(), c.name);
            continue;
        }
        if (c.order == Order::file) {
            EXPECT_GT(timeline.Count(), 600000u) << c.name;
            EXPECT_FALSE(timeline.Spilled()) << c.name;
        }
        ExpectSameAsInMemory(timeline, reference, c.name);
    }
}

// Two timelines share a budget: the one that finds it spent moves its own times out,
// and both still give every time.
TEST(PictureTimelineBudgetTest, SharedBudgetSpillsWhoeverFindsItSpent)
{
    PictureBudget shared(2000);
    PictureBudget large(1 << 20);
    PictureTimeline first(Order::presentation, true, &shared);
    PictureTimeline second(Order::file, true, &shared);
    PictureTimeline firstReference(Order::presentation, true, &large);
    PictureTimeline secondReference(Order::file, true, &large);
    const std::vector<Picture> reordered = Reordered(1900);
    const std::vector<Picture> fileOrder = FileOrder(3000);
    for (const Picture& picture : reordered) {
        first.RecordPicture(picture.decodeTime, picture.compositionTime);
        firstReference.RecordPicture(picture.decodeTime, picture.compositionTime);
    }
    EXPECT_FALSE(first.Spilled());
    for (const Picture& picture : fileOrder) {
        second.RecordPicture(picture.decodeTime, picture.compositionTime);
        secondReference.RecordPicture(picture.decodeTime, picture.compositionTime);
    }
    EXPECT_TRUE(second.Spilled());
    ExpectSameAsInMemory(first, firstReference, "first");
    ExpectSameAsInMemory(second, secondReference, "second");
}

// A timeline gone gives its share of the budget back.
TEST(PictureTimelineBudgetTest, TimelineGoneGivesItsShareBack)
{
    PictureBudget shared(2000);
    {
        PictureTimeline gone(Order::file, true, &shared);
        for (std::int64_t i = 0; i < 1500; ++i) {
            gone.RecordPicture(i, 0);
        }
        EXPECT_FALSE(gone.Spilled());
    }
    PictureTimeline next(Order::file, true, &shared);
    for (std::int64_t i = 0; i < 1500; ++i) {
        next.RecordPicture(i, 0);
    }
    EXPECT_FALSE(next.Spilled());
    EXPECT_EQ(TimesOf(next).size(), 1500u);
}

// Without a folder for the temporary file every time stays in memory, and nothing is lost.
TEST(PictureTimelineBudgetTest, NoTemporaryFileKeepsTheTimesInMemory)
{
    const char* before = std::getenv("TMPDIR");
    const std::string saved = before != nullptr ? before : "";
    setenv("TMPDIR", "/nonexistent/tessaravine-test", 1);
    PictureBudget small(1000);
    PictureBudget large(1 << 20);
    PictureTimeline timeline(Order::presentation, true, &small);
    PictureTimeline reference(Order::presentation, true, &large);
    for (const Picture& picture : Reordered(5000)) {
        timeline.RecordPicture(picture.decodeTime, picture.compositionTime);
        reference.RecordPicture(picture.decodeTime, picture.compositionTime);
    }
    if (before != nullptr) {
        setenv("TMPDIR", saved.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    EXPECT_FALSE(timeline.Spilled());
    ExpectSameAsInMemory(timeline, reference, "no temporary file");
}

} // namespace
} // namespace Ravik
