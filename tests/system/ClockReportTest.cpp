// The report's clock figures on recordings built with a known clock: VP6 pictures and
// AAC frames (1024 samples at 48 kHz) whose stamps follow a formula.
#include "support/ClockRecording.h"
#include "support/FlvBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "util/JsonReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace Ravik {
namespace {

using namespace Ravik::Test;

// About 21.33 ms, not a whole number: stamps made from it have to be rounded, so the steps between
// them vary between 21 and 22 ms.
const double aacFrameMs = aacFrameMs48k;

const auto Recording = ClockRecording;

// Writes the bytes as clip.flv, runs the program on it with --report and hands back the "clock"
// part of clip.report.json. The result is a value, not a reference, because the parsed document is
// a temporary that ends with the return statement.
JsonValue Clock(const ByteVector& file, std::string* console = nullptr)
{
    TempDir dir;
    WriteFile(dir.File("clip.flv"), file);
    const ProcessResult run = RunTessaravine({"--report", dir.File("clip.flv")});
    // EXPECT, since ASSERT cannot be used in a function that returns a value; after a failed run
    // the report is still looked for below.
    EXPECT_EQ(run.exitCode, 0) << run.output;
    if (console) {
        *console = run.output;
    }
    return ParseJson(ReadText(dir.File("clip.report.json"))).At("clock");
}

// For figures that may have a fraction, taken from the value's text; std::stod throws when the
// text is no number.
double Number(const JsonValue& value)
{
    return std::stod(value.Text());
}

// The result refers into clock, so clock must be a named value that outlives it. In these
// recordings index 0 is the video and 1 the audio.
const JsonValue& Track(const JsonValue& clock, int index)
{
    return clock.At("tracks").items.at(static_cast<std::size_t>(index));
}

// Rounds to the nearest millisecond: audio frames 1, 2 and 3, at 21.33, 42.67 and 64 ms, get 21,
// 43 and 64. The result is unsigned, so ms must not be negative.
std::uint32_t Exact(double ms)
{
    return static_cast<std::uint32_t>(std::llround(ms));
}

TEST(ClockReportTest, SteadyClock)
{
    std::string console;
    const JsonValue clock = Clock(Recording(250, [](int i) { return 40u * i; }, 469,
                                            [](int k) { return Exact(k * aacFrameMs); }),
                                  &console);
    const JsonValue& video = Track(clock, 0);
    EXPECT_EQ(video.At("type").Text(), "video");
    ASSERT_EQ(video.At("intervals").items.size(), 1u);
    EXPECT_EQ(video.At("intervals").items[0].At("ms").Integer(), 40);
    // 250 pictures have 249 steps between them.
    EXPECT_EQ(video.At("intervals").items[0].At("count").Integer(), 249);
    const JsonValue& audio = Track(clock, 1);
    ASSERT_EQ(audio.At("intervals").items.size(), 2u);
    EXPECT_EQ(audio.At("intervals").items[0].At("ms").Integer(), 21); // 21.33 ms: 21 twice as often as 22
    EXPECT_EQ(audio.At("intervals").items[1].At("ms").Integer(), 22);
    // 469 frames have 468 steps, which repeat as 21, 22, 21: 468 / 3 = 156 rounds give 312 steps
    // of 21 ms and 156 of 22 ms.
    EXPECT_EQ(audio.At("intervals").items[0].At("count").Integer(), 312);
    EXPECT_EQ(audio.At("intervals").items[1].At("count").Integer(), 156);
    for (const JsonValue* track : {&video, &audio}) {
        EXPECT_EQ(track->At("jumpCount").Integer(), 0);
        EXPECT_EQ(track->At("gapCount").Integer(), 0);
    }
    EXPECT_LE(std::fabs(Number(audio.At("samples.stampMs")) - Number(audio.At("samples.sampleMs"))), 1.0);
    EXPECT_FALSE(audio.At("samples.suspicious").boolean);
    EXPECT_EQ(clock.At("avOffset.startMs").Integer(), 0);
    // 250 pictures end at 10000 ms, 469 audio frames at 10005.
    EXPECT_NEAR(clock.At("avOffset.endMs").Integer(), 10000 - 469 * aacFrameMs, 1);
    EXPECT_EQ(console.find("Warning"), std::string::npos) << console;
    EXPECT_EQ(console.find("timestamps of the audio"), std::string::npos) << console;
}

TEST(ClockReportTest, JumpBackAndGap)
{
    // Pictures 40 ms apart; at picture 125 (5 s) the stamps go back 10 s (a new recording
    // appended) or on 3 s (a pause); the audio does the same at 5 s.
    for (const bool jump : {true, false}) {
        SCOPED_TRACE(jump ? "jump" : "gap");
        const std::int64_t shift = jump ? -10000 : 3000;
        // The base of 10000 ms keeps the stamps from going below zero when the jump takes 10 s
        // off: picture 124 has 14960, and picture 125 has 5000 after a jump or 18000 after a gap.
        const auto stamp = [shift](double ms) { return Exact(ms >= 5000 ? ms + shift + 10000 : ms + 10000); };
        const JsonValue clock = Clock(Recording(250, [&](int i) { return stamp(40.0 * i); }, 469,
                                                [&](int k) { return stamp(k * aacFrameMs); }));
        for (int index = 0; index < 2; ++index) {
            const JsonValue& track = Track(clock, index);
            const JsonValue& events = track.At(jump ? "jumps" : "gaps");
            // ASSERT, because items[0] is read below and must exist.
            ASSERT_EQ(track.At("jumpCount").Integer(), jump ? 1 : 0);
            ASSERT_EQ(track.At("gapCount").Integer(), jump ? 0 : 1);
            // An event's size includes the ordinary step. Audio frame 234 (4992 ms) is the last
            // before 5 s and frame 235 (5013 ms) the first after it, a step of 21; the sizes are
            // thus -9960 or 3040 for the video and -9979 or 3021 for the audio.
            const std::int64_t step = index == 0 ? 40 : Exact(235 * aacFrameMs) - Exact(234 * aacFrameMs);
            EXPECT_EQ(events.items[0].At("sizeMs").Integer(), shift + step);
            EXPECT_GT(events.items[0].At("offset").Integer(), 0);
            // The clock takes the jump out: the recording goes on one step after its latest time.
            const std::int64_t time = events.items[0].At("timeMs").Integer();
            // After a jump the video goes on at 14960 + 40 = 15000; a gap stays in the clock,
            // hence 18000. The audio's first frame past 5 s lies 13 ms later, within the two
            // picture steps allowed.
            EXPECT_GE(time, jump ? 15000 : 18000);
            EXPECT_LE(time, (jump ? 15000 : 18000) + 2 * 40);
        }
    }
}

TEST(ClockReportTest, AudioStampedTenPercentSlow)
{
    std::string console;
    const JsonValue clock = Clock(Recording(250, [](int i) { return 40u * i; }, 469,
                                            [](int k) { return Exact(k * aacFrameMs * 0.9); }),
                                  &console);
    const JsonValue& audio = Track(clock, 1);
    EXPECT_TRUE(audio.At("samples.suspicious").boolean);
    // An hour of samples is 3600000 ms but gets stamps for 0.9 of that, so the stamps fall 360000
    // ms behind; the tolerance is 1 %.
    EXPECT_NEAR(Number(audio.At("samples.driftMsPerHour")), -360000, 3600);
    EXPECT_NE(console.find("The timestamps of the audio run 10 % slow against its sample count"), std::string::npos)
        << console;
}

TEST(ClockReportTest, AudioAndVideoDriftingThirtyMsPerMinute)
{
    // Ten minutes: the pictures' stamps run 0.05 % long, 300 ms over the recording.
    std::string console;
    const JsonValue clock = Clock(Recording(15000, [](int i) { return Exact(i * 40 * 1.0005); }, 28125,
                                            [](int k) { return Exact(k * aacFrameMs); }),
                                  &console);
    EXPECT_EQ(clock.At("avOffset.startMs").Integer(), 0);
    // Positive when the video ends after the audio. Both tracks last 600000 ms (15000 * 40 and
    // 28125 * 21.33), and 0.0005 of that is 300 ms; six times as much in an hour gives the 1800
    // below.
    EXPECT_NEAR(clock.At("avOffset.endMs").Integer(), 300, 1);
    EXPECT_NEAR(Number(clock.At("avOffset.driftMsPerHour")), 1800, 18);
    // The audio's stamps agree with its own sample count; the drift lies between the tracks and
    // must not be blamed on the audio.
    EXPECT_FALSE(Track(clock, 1).At("samples.suspicious").boolean);
    EXPECT_EQ(console.find("timestamps of the audio"), std::string::npos) << console;
}

} // namespace
} // namespace Ravik
