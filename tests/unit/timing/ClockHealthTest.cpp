/*
 * Feeds made-up audio frames and pictures to a ClockHealth and checks what its tracks tell about
 * stamps against samples. The input follows one order: the AAC configuration first, then the
 * frames by rising tag, then Finish, and only after that the tracks are read. Two tests use stamps
 * that are uneven but right on average, which must not count as suspicious. The last one feeds two
 * clocks the same frames, one by one and as repeats, and compares their tracks field by field.
 */
#include "timing/ClockHealth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Ravik;

namespace {

// MPEG-1 layer III, 128 kbit/s, 44.1 kHz, no padding: 417 bytes, 1152 samples (26.12 ms).
const std::size_t mp3FrameBytes = 417;
const double mp3FrameMs = 1152 * 1000.0 / 44100;

// The frames lie back to back, so frame n starts at byte 417 * n. The filler 0x55 can't be taken
// for the 0xFF that begins a header, which leaves no false frame starts inside a frame.
ByteVector Mp3Stream(int frames)
{
    ByteVector stream;
    for (int i = 0; i < frames; ++i) {
        ByteVector frame(mp3FrameBytes, 0x55);
        frame[0] = 0xFF;
        frame[1] = 0xFB;
        frame[2] = 0x90;
        frame[3] = 0x00;
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    return stream;
}

TEST(ClockHealthTest, Mp3TagsCutAnywhereCountEveryFrameOnce)
{
    // 200 frames in tags of 500 bytes: a tag holds one or two frame starts; each tag is
    // stamped where its first byte plays.
    const ByteVector stream = Mp3Stream(200);
    ClockHealth clock;
    for (std::size_t start = 0, tag = 0; start < stream.size(); start += 500, ++tag) {
        const ByteSpan payload = ByteSpan(stream).Subspan(start, 500);
        // The stamp follows the byte position, not a frame start: tag 1 begins at byte 500, which
        // is 1.199 frames or 31.32 ms, and is stamped 31.
        const double ms = static_cast<double>(start) / mp3FrameBytes * mp3FrameMs;
        const auto stamp = static_cast<std::uint32_t>(std::llround(ms));
        clock.AudioFrame(0, stamp, stamp, start, ClockHealth::AudioKind::mp3, payload);
    }
    clock.Finish();
    const ClockHealth::Track& track = clock.Tracks().at(0);
    ASSERT_TRUE(track.sampled);
    EXPECT_FALSE(track.Suspicious());
    // Tags do not begin on frame starts, so the two sums may differ by part of a frame; 30 ms
    // leaves room for one frame of 26.12 ms and the rounding of the stamps.
    EXPECT_NEAR(track.stampMilliseconds, track.sampleMilliseconds, 30);
}

TEST(ClockHealthTest, StampsOfTheVideosClockAgainstAac)
{
    // AAC at 48 kHz (21.3 ms) stamped on a 30 fps clock: 0 or 33 ms steps, right on average.
    ClockHealth clock;
    // The frames below have empty payloads, so the sample rate can only come from this
    // configuration, given before them.
    clock.AudioConfig(0, ByteVector{0x11, 0x90});
    const double frameMs = 1024 * 1000.0 / 48000;
    for (int k = 0; k < 1000; ++k) {
        // Rounds each frame's time down to the last picture's time: frames 0 to 5 play at 0, 21.3,
        // 42.7, 64, 85.3 and 106.7 ms and are stamped 0, 0, 33, 33, 67 and 100.
        const double ms = std::floor(k * frameMs / (1000.0 / 30)) * (1000.0 / 30);
        const auto stamp = static_cast<std::uint32_t>(std::llround(ms));
        clock.AudioFrame(0, stamp, stamp, static_cast<std::uint64_t>(k), ClockHealth::AudioKind::aac, ByteSpan());
    }
    clock.Finish();
    EXPECT_FALSE(clock.Tracks().at(0).Suspicious());
    EXPECT_EQ(clock.Tracks().at(0).jumpCount, 0u);
}

// Frames given again (a run of empty packets of one track) tell what the frames given one
// by one tell: counts, steps, sums and the chart's steps.
TEST(ClockHealthTest, FramesGivenAgainTellWhatFramesGivenOneByOneTell)
{
    for (const bool steps : {false, true}) {
        ClockHealth single;
        ClockHealth again;
        if (steps) {
            single.KeepSteps();
            again.KeepSteps();
        }
        for (ClockHealth* clock : {&single, &again}) {
            clock->AudioConfig(1, ByteVector{0x11, 0x90});
        }
        const ByteVector mp3 = Mp3Stream(1);
        for (std::uint32_t tag = 0; tag < 50; ++tag) {
            // Tag 30 is stamped 6200 instead of 1200 and tag 31 is back at 1240, so both clocks
            // meet a jump forward and one back amid the repeats.
            const std::uint32_t stamp = tag * 40 + (tag == 30 ? 5000 : 0);
            // Every fourth tag has a count of 1, so the calls below are also made with 0 repeats,
            // which must change nothing. Other tags grow from 8 frames at tag 1 to 344 at tag 49.
            const std::uint64_t count = tag % 4 == 0 ? 1 : 1 + tag * 7;
            for (ClockHealth* clock : {&single, &again}) {
                clock->Picture(0, stamp, stamp, stamp + 80, tag);
                clock->AudioFrame(1, stamp, stamp, tag, ClockHealth::AudioKind::aac, ByteSpan());
                // The MP3 track gets no configuration; a whole frame goes first, then an empty
                // one, so that the repeats follow a frame just like themselves.
                clock->AudioFrame(2, stamp, stamp, tag, ClockHealth::AudioKind::mp3, mp3);
                clock->AudioFrame(2, stamp, stamp, tag, ClockHealth::AudioKind::mp3, ByteSpan());
            }
            // Starts at 1 because both clocks already have the first frame of this tag; the other
            // clock gets the same count - 1 frames in one call.
            for (std::uint64_t i = 1; i < count; ++i) {
                single.Picture(0, stamp, stamp, stamp + 80, tag);
                single.AudioFrame(1, stamp, stamp, tag, ClockHealth::AudioKind::aac, ByteSpan());
                single.AudioFrame(2, stamp, stamp, tag, ClockHealth::AudioKind::mp3, ByteSpan());
            }
            again.PicturesAgain(0, stamp, stamp, stamp + 80, tag, count - 1);
            again.AudioFramesAgain(1, stamp, stamp, tag, ClockHealth::AudioKind::aac, ByteSpan(), count - 1);
            again.AudioFramesAgain(2, stamp, stamp, tag, ClockHealth::AudioKind::mp3, ByteSpan(), count - 1);
        }
        single.Finish();
        again.Finish();
        ASSERT_EQ(again.Tracks().size(), single.Tracks().size());
        for (std::size_t i = 0; i < single.Tracks().size(); ++i) {
            const ClockHealth::Track& a = again.Tracks()[i];
            const ClockHealth::Track& b = single.Tracks()[i];
            const std::string name = "track " + std::to_string(i) + (steps ? ", steps kept" : "");
            EXPECT_EQ(a.frames, b.frames) << name;
            EXPECT_EQ(a.firstTime, b.firstTime) << name;
            EXPECT_EQ(a.lastTime, b.lastTime) << name;
            EXPECT_EQ(a.lastEnd, b.lastEnd) << name;
            EXPECT_EQ(a.jumpCount, b.jumpCount) << name;
            EXPECT_EQ(a.gapCount, b.gapCount) << name;
            EXPECT_EQ(a.sampled, b.sampled) << name;
            EXPECT_EQ(a.stampMilliseconds, b.stampMilliseconds) << name;
            EXPECT_EQ(a.sampleMilliseconds, b.sampleMilliseconds) << name;
            ASSERT_EQ(a.intervals.size(), b.intervals.size()) << name;
            for (std::size_t k = 0; k < a.intervals.size(); ++k) {
                EXPECT_EQ(a.intervals[k].milliseconds, b.intervals[k].milliseconds) << name;
                EXPECT_EQ(a.intervals[k].count, b.intervals[k].count) << name;
            }
            ASSERT_EQ(a.steps.size(), b.steps.size()) << name;
            for (std::size_t k = 0; k < a.steps.size(); ++k) {
                EXPECT_EQ(a.steps[k].time, b.steps[k].time) << name;
                EXPECT_EQ(a.steps[k].size, b.steps[k].size) << name;
            }
        }
        // Guards against a comparison of nearly empty tracks: the counts add up to 6441 pictures,
        // where 50 tags without repeats would give 50.
        EXPECT_GT(single.Tracks().at(0).frames, 5000u);
    }
}

} // namespace
