#include "timing/ClockHealth.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Ravik;

namespace {

// MPEG-1 layer III, 128 kbit/s, 44.1 kHz, no padding: 417 bytes, 1152 samples (26.12 ms).
const std::size_t mp3FrameBytes = 417;
const double mp3FrameMs = 1152 * 1000.0 / 44100;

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
        const double ms = static_cast<double>(start) / mp3FrameBytes * mp3FrameMs;
        const auto stamp = static_cast<std::uint32_t>(std::llround(ms));
        clock.AudioFrame(0, stamp, stamp, start, ClockHealth::AudioKind::mp3, payload);
    }
    clock.Finish();
    const ClockHealth::Track& track = clock.Tracks().at(0);
    ASSERT_TRUE(track.sampled);
    EXPECT_FALSE(track.Suspicious());
    EXPECT_NEAR(track.stampMilliseconds, track.sampleMilliseconds, 30);
}

TEST(ClockHealthTest, StampsOfTheVideosClockAgainstAac)
{
    // AAC at 48 kHz (21.3 ms) stamped on a 30 fps clock: 0 or 33 ms steps, right on average.
    ClockHealth clock;
    clock.AudioConfig(0, ByteVector{0x11, 0x90});
    const double frameMs = 1024 * 1000.0 / 48000;
    for (int k = 0; k < 1000; ++k) {
        const double ms = std::floor(k * frameMs / (1000.0 / 30)) * (1000.0 / 30);
        const auto stamp = static_cast<std::uint32_t>(std::llround(ms));
        clock.AudioFrame(0, stamp, stamp, static_cast<std::uint64_t>(k), ClockHealth::AudioKind::aac, ByteSpan());
    }
    clock.Finish();
    EXPECT_FALSE(clock.Tracks().at(0).Suspicious());
    EXPECT_EQ(clock.Tracks().at(0).jumpCount, 0u);
}

} // namespace
