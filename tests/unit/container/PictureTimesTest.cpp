/*
 * Feeds lists of pictures through PictureTimes and compares the emitted times with hand-written
 * ones. Each table case goes through TimesOf, which adds its pictures in order, flushes, and
 * returns the times the callback gathered.
 */
#include "container/PictureTimes.h"

#include <gtest/gtest.h>

#include <vector>

namespace Ravik {
namespace {

struct Picture {
    std::int64_t decode;
    std::int64_t presentation;
};

// The times the pictures come out with, in the order they came in.
std::vector<std::int64_t> TimesOf(bool reordered, const std::vector<Picture>& pictures)
{
    std::vector<std::int64_t> times;
    const PictureTimes::Emit emit = [&times](std::int64_t time, std::int32_t, bool, ByteSpan data) {
        // Every picture goes in with a one-byte payload, so an emit with any other size means
        // times and data came apart.
        EXPECT_EQ(data.size(), 1u);
        times.push_back(time);
    };
    PictureTimes order(reordered);
    const std::uint8_t byte = 0;
    for (const Picture& picture : pictures) {
        order.Add(picture.decode, picture.presentation, 0, false, ByteSpan(&byte, 1), emit);
    }
    // Times still held back after the last Add must come out here, before the list is returned.
    order.Flush(emit);
    return times;
}

TEST(PictureTimesTest, TimesFollowTheTimecodeFilesRules)
{
    std::vector<Picture> allAtOne; // composition times that put every picture at 0
    std::vector<std::int64_t> decodingTimes;
    for (int i = 0; i < 100; ++i) {
        allAtOne.push_back(Picture{i * 40, 0});
        decodingTimes.push_back(i * 40);
    }
    // With reordering, equal presentation times give way to decode times if those advance: 5, 5, 5
    // becomes 0, 40, 80, while 7, 7 stays. Without it, 20 after 40 is raised to 40.
    const struct {
        const char* name;
        bool reordered;
        std::vector<Picture> pictures;
        std::vector<std::int64_t> times;
    } cases[] = {
        {"B-frames", true, {{0, 80}, {40, 160}, {80, 120}, {120, 240}}, {80, 160, 120, 240}},
        {"stepped back", false, {{0, 0}, {40, 40}, {20, 20}, {80, 80}}, {0, 40, 40, 80}},
        {"every picture at one time", true, allAtOne, decodingTimes},
        {"short, at one time", true, {{0, 5}, {40, 5}, {80, 5}}, {0, 40, 80}},
        {"one picture", true, {{10, 50}}, {50}},
        {"decoding never advances", true, {{7, 7}, {7, 7}}, {7, 7}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TimesOf(c.reordered, c.pictures), c.times) << c.name;
    }
}

} // namespace
} // namespace Ravik
