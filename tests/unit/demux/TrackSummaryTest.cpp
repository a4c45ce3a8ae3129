#include "demux/TrackSummary.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace Ravik {
namespace {

using Gaps = TrackSummary::AudioGaps;

const std::int64_t ms = 1000000; // in nanoseconds

// Packets of (time in ms, length in ns) in order.
Gaps Fed(const std::vector<std::pair<std::int64_t, std::int64_t>>& packets)
{
    Gaps gaps;
    for (const auto& packet : packets) {
        gaps.Packet(packet.first, packet.second);
    }
    return gaps;
}

TEST(TrackSummaryTest, AudioGapsAreSilencesOfAPacketOrMore)
{
    const struct {
        const char* name;
        std::vector<std::pair<std::int64_t, std::int64_t>> packets;
        bool known;
        std::uint64_t count;
        std::int64_t totalMs;
        std::vector<std::pair<std::int64_t, std::int64_t>> list; // atMs, ms
    } cases[] = {
        {"back to back, stamps rounded to ms", {{0, 23220 * 1000}, {23, 23220 * 1000}, {46, 23220 * 1000}}, true, 0, 0, {}},
        {"one 20 ms Speex frame dropped", {{0, 20 * ms}, {20, 20 * ms}, {60, 20 * ms}}, true, 1, 20, {{40, 20}}},
        {"less than a packet late", {{0, 20 * ms}, {39, 20 * ms}}, true, 0, 0, {}},
        {"overlap", {{0, 40 * ms}, {20, 40 * ms}}, true, 0, 0, {}},
        {"a short packet, then a long silence", {{0, 2 * ms}, {60, 2 * ms}, {62, 2 * ms}}, true, 1, 58, {{2, 58}}},
        {"packets the writer dropped are no audio", {{0, 20 * ms}, {20, 0}, {40, 20 * ms}}, true, 1, 20, {{20, 20}}},
        {"lengths unknown", {{0, -1}, {500, -1}}, false, 0, 0, {}},
    };
    for (const auto& c : cases) {
        const Gaps gaps = Fed(c.packets);
        EXPECT_EQ(gaps.Known(), c.known) << c.name;
        EXPECT_EQ(gaps.count, c.count) << c.name;
        EXPECT_EQ((gaps.totalNanoseconds + ms / 2) / ms, c.totalMs) << c.name;
        std::vector<std::pair<std::int64_t, std::int64_t>> list;
        for (const Gaps::Gap& gap : gaps.list) {
            list.emplace_back(gap.atMs, gap.ms);
        }
        EXPECT_EQ(list, c.list) << c.name;
    }
}

TEST(TrackSummaryTest, TheListKeepsTheFirstGapsAndTheCountAllOfThem)
{
    Gaps gaps;
    for (std::int64_t i = 0; i < 2500; ++i) {
        gaps.Packet(i * 100, 50 * ms);
    }
    EXPECT_EQ(gaps.count, 2499u);
    EXPECT_EQ(gaps.totalNanoseconds, 2499 * 50 * ms);
    ASSERT_EQ(gaps.list.size(), Gaps::listed);
    EXPECT_EQ(gaps.list.back().atMs, 999 * 100 + 50);
}

} // namespace
} // namespace Ravik
