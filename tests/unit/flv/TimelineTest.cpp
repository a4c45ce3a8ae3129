// The recording's clock: serial-number stamps, one offset for every stream at a join,
// lone damaged stamps.
#include "flv/Timeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ravik {
namespace {

// One event of a walk: a frame of a stream, a tag that delivers none, a marker, or the
// composition time (stamp) of the frame before.
struct Event {
    enum Kind { audio, video, audioHeader, fileHeader, metadata, sequenceHeader, presented } kind;
    std::uint32_t stamp = 0;
    std::int64_t time = 0; // expected, for frames and headers
};

Event A(std::uint32_t stamp, std::int64_t time) { return {Event::audio, stamp, time}; }
Event V(std::uint32_t stamp, std::int64_t time) { return {Event::video, stamp, time}; }
Event Header(std::uint32_t stamp, std::int64_t time) { return {Event::audioHeader, stamp, time}; }
const Event fileHeader{Event::fileHeader};
const Event metadata{Event::metadata};
const Event sequenceHeader{Event::sequenceHeader};

const std::uint32_t twoTo31 = 0x80000000u;

TEST(TimelineTest, MapsStampsToOneClock)
{
    const struct {
        const char* name;
        std::vector<Event> events;
        std::uint64_t joins;
        std::uint64_t lone;
    } cases[] = {
        {"forward gaps kept", {V(0, 0), V(40, 40), V(80, 80), V(60000, 60000), V(60040, 60040)}, 0, 0},
        {"a second back kept", {V(0, 0), V(40, 40), V(2000, 2000), V(1000, 1000), V(1040, 1040)}, 0, 0},
        {"more than a second back continues",
         {V(0, 0), V(40, 40), V(2000, 2000), V(2040, 2040), V(999, 2080), V(1039, 2120)}, 1, 0},
        {"two joins",
         {V(0, 0), V(40, 40), V(3000, 3000), V(3040, 3040), V(0, 3080), V(40, 3120), V(2000, 5080), V(2040, 5120),
          V(0, 5160)},
         2, 0},
        // Negative stamps: -500 stored as 0xFFFFFE0C, then 0, 33.
        {"a negative start", {V(0xFFFFFE0Cu, -500), V(0, 0), V(33, 33), A(0xFFFFFE10u, -496), A(20, 20)}, 0, 0},
        // From 2,147,483,000 ms in steps of 10^9 ms: past 2^31 and 2^32.
        {"past 2^31 and 2^32",
         {V(2147483000u, 2147483000), V(3147483000u, 3147483000), V(4147483000u, 4147483000),
          V(852515704u, 5147483000), V(1852515704u, 6147483000)},
         0, 0},
        {"one step across 2^32", {V(0xFFFFFFF0u, -16), V(0xFFFFFFFFu, -1), V(30, 30)}, 0, 0},
        {"a stream joining after the wrap counts from the others",
         {V(0xFFFFFFF0u + twoTo31, 2147483632), V(twoTo31 + 0x10, 2147483664), A(twoTo31 + 0x20, 2147483680)}, 0, 0},
        // The join moves both streams by one offset: audio 10010 was the latest time, video's step is 40.
        {"a join moves every stream alike",
         {V(9960, 9960), A(9987, 9987), V(10000, 10000), A(10010, 10010), V(0, 10050), A(5, 10055), V(40, 10090),
          A(28, 10078)},
         1, 0},
        // Pictures presented after their frame's time: the next recording starts after the last of them.
        {"a join after the latest presentation",
         {V(0, 0), {Event::presented, 80}, V(40, 40), {Event::presented, 80}, V(3000, 3000), V(3040, 3040),
          {Event::presented, 120}, V(0, 3200), V(40, 3240)},
         1, 0},
        // After another file header, a step forward of more than a second is a join too.
        {"a forward join after a file header",
         {V(0, 0), A(10, 10), V(40, 40), A(33, 33), fileHeader, A(2500000, 63), V(2500000, 63), V(2500040, 103)}, 1, 0},
        {"a small step back after a file header is a join",
         {V(0, 0), V(40, 40), V(80, 80), fileHeader, V(0, 120), V(40, 160)}, 1, 0},
        {"a small step after a file header continues",
         {V(0, 0), V(40, 40), fileHeader, V(80, 80), V(120, 120)}, 0, 0},
        {"a forward join after metadata and sequence headers",
         {V(0, 0), V(40, 40), metadata, sequenceHeader, V(90000, 80), V(90040, 120)}, 1, 0},
        {"metadata alone announces nothing", {V(0, 0), V(40, 40), metadata, V(90000, 90000), V(90040, 90040)}, 0, 0},
        // Tags that deliver no frame neither move the clock nor start a join.
        {"a header stamped 0 moves nothing",
         {A(2000, 2000), A(2023, 2023), Header(0, 0), A(2046, 2046), A(2069, 2069)}, 0, 0},
        // A lone damaged stamp: taken at the time of the tag before; nothing else moves.
        {"a lone stamp far back", {A(2477, 2477), A(2500, 2500), {Event::audio, 0, 2500}, A(2523, 2523)}, 0, 1},
        {"a lone stamp far ahead",
         {V(1000, 1000), V(1040, 1040), {Event::video, 0x01000000u + 1080, 1040}, V(1120, 1120)}, 0, 1},
    };
    for (const auto& c : cases) {
        Timeline timeline;
        std::vector<std::string> got;
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            const Event& event = c.events[i];
            // The walk tells the clock the stamp of the next tag from its header.
            const bool hasNext = i + 1 < c.events.size() && c.events[i + 1].kind <= Event::audioHeader;
            timeline.SetNextStamp(hasNext, hasNext ? c.events[i + 1].stamp : 0);
            switch (event.kind) {
            case Event::audio:
            case Event::video:
                got.push_back(std::to_string(
                    timeline.Map(event.kind == Event::audio ? Timeline::audio : Timeline::video, event.stamp)));
                expected.push_back(std::to_string(event.time));
                break;
            case Event::audioHeader:
                got.push_back(std::to_string(timeline.Peek(Timeline::audio, event.stamp)));
                expected.push_back(std::to_string(event.time));
                break;
            case Event::fileHeader:
                timeline.FileHeaderSeen();
                break;
            case Event::metadata:
                timeline.MetadataSeen();
                break;
            case Event::sequenceHeader:
                timeline.SequenceHeaderSeen();
                break;
            case Event::presented: // the composition time of the frame before
                timeline.Presented(std::stoll(got.back()), static_cast<std::int32_t>(event.stamp));
                break;
            }
        }
        EXPECT_EQ(got, expected) << c.name;
        EXPECT_EQ(timeline.Joins(), c.joins) << c.name;
        EXPECT_EQ(timeline.LoneTags(), c.lone) << c.name;
    }
}

} // namespace
} // namespace Ravik
