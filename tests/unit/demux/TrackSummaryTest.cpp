/*
 * Checks how a track's summary finds silences in audio and that its quick way of counting audio
 * frames agrees with the slow one. The gap tests feed packets of a time and a length straight into
 * the gap counter and compare count, total and list. The run test builds sequences of steps and
 * applies each step to two summaries, one taking raw frames through AudioFrame, the other through
 * Count and then AudioPacket. Both are turned into text, from a copy so that reading does not
 * disturb them, and the texts must match during the sequence, at its end and after one further
 * step.
 */
#include "demux/TrackSummary.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace Ravik {
namespace {

using Gaps = TrackSummary::AudioGaps;

// 64 bits wide because products such as 5000 * ms pass the range of a 32-bit integer.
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
    // A gap runs from the end of one packet to the start of the next and counts from one packet's
    // length up. With 20 ms packets, one ending at 40 and the next at 60 give {40, 20}; ending at
    // 20 with the next at 39 leaves 19 ms, which is no gap. A packet of length 0 does not move the
    // end, and a length of -1 makes the gaps unknown.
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
        // Adding half a millisecond before the division rounds the total to the nearest
        // millisecond.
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
    // Packets of 50 ms every 100 ms leave 50 ms of silence between neighbours, so 2500 packets
    // make 2499 gaps.
    for (std::int64_t i = 0; i < 2500; ++i) {
        gaps.Packet(i * 100, 50 * ms);
    }
    EXPECT_EQ(gaps.count, 2499u);
    EXPECT_EQ(gaps.totalNanoseconds, 2499 * 50 * ms);
    ASSERT_EQ(gaps.list.size(), Gaps::listed);
    // The last gap listed is the thousandth: it follows packet 999, which starts at 99900 and ends
    // at 99950. Later gaps show in the count and total alone.
    EXPECT_EQ(gaps.list.back().atMs, 999 * 100 + 50);
}

// One step of a track's summary: an AudioFrame of the legacy AAC path, a frame the long
// way (Count and AudioPacket) or a message without a frame (a configuration).
struct Op {
    enum Kind { raw, frame, message } kind;
    std::int64_t timeMs;
    // The packet's length: -1 for unknown, 0 for nothing written. Messages do not use it.
    std::int64_t nanoseconds;
};

std::vector<Op> Steady(std::int64_t fromMs, int count, double stepMs, std::int64_t nanoseconds)
{
    std::vector<Op> ops;
    for (int i = 0; i < count; ++i) {
        // Rounds each offset from the start, not the step, so errors do not add up: 23.22 gives 0,
        // 23, 46, 70. The start is added after the cast, which keeps the rounding right for
        // negative times.
        ops.push_back({Op::raw, fromMs + static_cast<std::int64_t>(i * stepMs + 0.5), nanoseconds});
    }
    return ops;
}

// Keeps the order given and does not sort, so a later part may start at an earlier time.
std::vector<Op> Joined(std::vector<std::vector<Op>> parts)
{
    std::vector<Op> ops;
    for (const auto& part : parts) {
        ops.insert(ops.end(), part.begin(), part.end());
    }
    return ops;
}

void Apply(TrackSummary& summary, const Op& op, bool oneByOne)
{
    // Messages and long-way frames take the same calls in both summaries; oneByOne changes the
    // path of raw frames alone.
    if (op.kind == Op::message) {
        summary.Count(false, op.timeMs, op.timeMs);
    } else if (op.kind == Op::frame || oneByOne) {
        summary.Count(true, op.timeMs, op.timeMs);
        summary.AudioPacket(op.timeMs, op.nanoseconds);
    } else {
        summary.AudioFrame(op.timeMs, op.nanoseconds);
    }
}

// Takes the summary by value, so EndRun closes the run in the copy and the caller's run goes on as
// if nobody had looked.
std::string Figures(TrackSummary summary)
{
    summary.EndRun();
    std::string text = std::to_string(summary.messages) + " messages, " + std::to_string(summary.frames) + " frames, "
                       + std::to_string(summary.firstTime) + "-" + std::to_string(summary.lastTime) + " ms, "
                       + std::to_string(summary.gaps) + " gaps; audio gaps " + (summary.audioGaps.Known() ? "" : "un")
                       + "known, " + std::to_string(summary.audioGaps.count) + ", "
                       + std::to_string(summary.audioGaps.totalNanoseconds) + " ns:";
    for (const Gaps::Gap& gap : summary.audioGaps.list) {
        text += " " + std::to_string(gap.atMs) + "+" + std::to_string(gap.ms);
    }
    return text;
}

// Runs of the legacy AAC path's frames are counted in as their frames one by one would
// be: the same figures whenever the summary is read, and the same after what comes next.
TEST(TrackSummaryTest, RunsOfAudioFramesCountAsTheirFramesOneByOne)
{
    const std::int64_t aac44 = 23219955; // 1024 samples at 44.1 kHz
    const struct {
        const char* name;
        std::vector<Op> ops;
    } cases[] = {
        {"steady 44.1 kHz", Steady(0, 3000, 23.22, aac44)},
        {"a frame dropped", Joined({Steady(0, 50, 23.22, aac44), Steady(1185, 50, 23.22, aac44)})},
        {"two frames late, short of a gap", Joined({Steady(0, 50, 20, 20 * ms), Steady(1019, 5, 20, 20 * ms)})},
        {"steps of more than a second", Joined({Steady(0, 20, 1000, 5000 * ms), Steady(20001, 20, 1001, 5000 * ms)})},
        {"stamped back", Joined({Steady(5000, 100, 23.22, aac44), Steady(0, 100, 23.22, aac44)})},
        {"the rate changes", Joined({Steady(0, 100, 23.22, aac44), Steady(2322, 100, 21.33, 21333333)})},
        {"lengths unknown, then none written", Joined({Steady(0, 30, 64, -1), Steady(1920, 30, 64, 0),
                                                      Steady(3840, 30, 64, 64 * ms)})},
        {"configurations and frames the long way between",
         Joined({{{Op::message, 0, 0}}, Steady(0, 40, 23.22, aac44), {{Op::message, 928, 0}},
                 Steady(929, 40, 23.22, aac44), {{Op::frame, 1858, aac44}, {Op::frame, 3000, aac44}},
                 Steady(3023, 40, 23.22, aac44)})},
        {"negative times", Steady(-2000, 200, 23.22, aac44)},
    };
    // 100000 ms lies after the last time of every case, and there is one probe for each kind of
    // step.
    const Op probes[] = {{Op::raw, 100000, aac44}, {Op::frame, 100000, 20 * ms}, {Op::message, 100000, 0}};
    for (const auto& c : cases) {
        TrackSummary inRuns;
        TrackSummary oneByOne;
        for (std::size_t i = 0; i < c.ops.size(); ++i) {
            Apply(inRuns, c.ops[i], false);
            Apply(oneByOne, c.ops[i], true);
            // Reading at every seventh step looks into the middle of runs, and the second
            // condition makes sure the final state is compared too.
            if (i % 7 == 0 || i + 1 == c.ops.size()) {
                ASSERT_EQ(Figures(inRuns), Figures(oneByOne)) << c.name << ", after step " << i;
            }
        }
        for (const Op& probe : probes) {
            // Each probe starts from fresh copies, so none sees the effect of the one before.
            TrackSummary a = inRuns;
            TrackSummary b = oneByOne;
            Apply(a, probe, false);
            Apply(b, probe, true);
            EXPECT_EQ(Figures(a), Figures(b)) << c.name << ", then a probe";
        }
    }
}

} // namespace
} // namespace Ravik
