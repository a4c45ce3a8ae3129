#include "demux/StreamDetails.h"

#include "support/Amf0Builder.h"
#include "support/FlvBuilder.h"

#include <gtest/gtest.h>

namespace Ravik {
namespace {

using namespace Ravik::Test;

TrackDetails WithSteps(const std::vector<std::pair<std::int64_t, std::uint64_t>>& steps)
{
    TrackDetails details;
    details.video = true;
    for (const auto& step : steps) {
        details.steps[step.first] = step.second;
    }
    return details;
}

TEST(StreamDetailsTest, MedianStepAndWhetherTheRateVaries)
{
    const struct {
        std::vector<std::pair<std::int64_t, std::uint64_t>> steps;
        std::int64_t median;
        bool variable;
    } cases[] = {
        {{{40, 100}}, 40, false},
        {{{33, 60}, {34, 30}}, 33, false},                      // 29.97 fps in whole milliseconds
        {{{40, 95}, {80, 4}, {120, 1}}, 40, false},             // a few dropped frames
        {{{33, 20}, {66, 20}, {100, 20}, {250, 20}}, 66, true}, // a webcam
        {{{40, 5}}, 40, false},                                 // too few steps to tell
        {{}, 0, false},
    };
    for (const auto& c : cases) {
        const TrackDetails details = WithSteps(c.steps);
        EXPECT_EQ(details.StepQuantile(0.5), c.median);
        EXPECT_EQ(details.VariableRate(), c.variable) << c.median;
    }
}

// The first packets tell the codec's facts; the pictures' steps come from every picture,
// those of a legacy AVC stream after its configuration too.
TEST(StreamDetailsTest, FactsOfLegacyTracksAndTheirSteps)
{
    StreamDetails details;
    // Legacy PCM, 16-bit stereo at 44.1 kHz; then H.263 with a picture header of 176x144.
    const ByteVector pcm(16, 0);
    for (int i = 0; i < 3; ++i) {
        details.Observe(8, 0x3F, ByteSpan(pcm.data(), pcm.size()), static_cast<std::uint32_t>(i * 40), i * 40);
    }
    // H.263 picture start code (17 bits), version 0 (5), temporal reference (8), picture
    // size 3 (3 bits): QCIF, 176x144.
    const ByteVector qcif = {0x00, 0x00, 0x80, 0x01, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00};
    for (std::int64_t time : {0, 40, 80, 120}) {
        details.Observe(9, 0x22, ByteSpan(qcif.data(), qcif.size()), static_cast<std::uint32_t>(time), time);
    }
    const std::vector<TrackDetails> tracks = details.Tracks();
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_TRUE(tracks[0].video);
    EXPECT_EQ(tracks[0].width, 176u); // the later pictures are only timed
    EXPECT_EQ(tracks[0].height, 144u);
    EXPECT_EQ(tracks[0].steps, (std::map<std::int64_t, std::uint64_t>{{40, 3}}));
    EXPECT_FALSE(tracks[1].video);
    EXPECT_EQ(tracks[1].sampleRate, 44100u);
    EXPECT_EQ(tracks[1].channels, 2u);
}

TEST(StreamDetailsTest, ScriptDataInAFewFacts)
{
    using namespace Amf0;
    StreamDetails details;
    const ByteVector metadata = ScriptBody("onMetaData", {EcmaArray({{"duration", Number(1)}, {"width", Number(2)}})});
    const ByteVector cue = ScriptBody("onCuePoint", {Object({{"name", String("a")}})});
    const ByteVector text = ScriptBody("onTextData", {Object({{"text", String("hi")}})});
    const ByteVector other = ScriptBody("onXMPData", {Object({})});
    for (const ByteVector* body : {&metadata, &cue, &cue, &text, &other, &metadata}) {
        details.ObserveScript(ByteSpan(body->data(), body->size()));
    }
    const ScriptDetails& script = details.Script();
    EXPECT_EQ(script.metadataTags, 2u);
    EXPECT_EQ(script.metadataKeys, (std::vector<std::string>{"duration", "width"}));
    EXPECT_EQ(script.cuePoints, 2u);
    EXPECT_EQ(script.texts, 1u);
    EXPECT_EQ(script.others, 1u);
    EXPECT_EQ(script.otherNames, std::vector<std::string>{"onXMPData"});
}

} // namespace
} // namespace Ravik
