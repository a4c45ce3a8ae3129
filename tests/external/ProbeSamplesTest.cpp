// --probe on every real sample against ffprobe: the streams, their codecs, sizes, rates
// and channels, the packet counts and the first and last times.
#include "support/Fixtures.h"
#include "support/Process.h"
#include "util/JsonReader.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <map>

namespace Ravik {
namespace {

using namespace Ravik::Test;
namespace fs = boost::filesystem;

// The numeric properties stay as text and are later compared as text with the report's fields, so
// no conversion can hide a difference.
struct Stream {
    std::string codec;
    std::string width, height, sampleRate, channels;
    std::uint64_t packets = 0;
    // The extremes make the first timed packet replace both bounds. They survive when no packet is
    // counted, and last minus first would then overflow, so a reader must check packets first.
    std::int64_t firstTime = INT64_MAX;
    std::int64_t lastTime = INT64_MIN;
};

// ffprobe's audio and video streams by kind; FLV packet times are milliseconds.
std::map<std::string, Stream> Probe(const std::string& path)
{
    const ProcessResult result =
        RunShell("ffprobe -v error -of json -show_entries "
                 "stream=index,codec_type,codec_name,width,height,sample_rate,channels:packet=stream_index,pts "
                 + ShellQuote(path) + " 2>/dev/null");
    const JsonValue probe = ParseJson(result.output);
    std::map<std::string, std::string> kinds; // by stream index
    std::map<std::string, Stream> streams;
    for (const JsonValue& entry : probe.At("streams").items) {
        const std::string kind = entry.At("codec_type").Text();
        kinds[entry.At("index").Text()] = kind;
        // Entries are keyed by kind, not index: a second stream of the same kind would overwrite
        // this description and add its packets to the same count.
        Stream& stream = streams[kind];
        stream.codec = entry.At("codec_name").Text();
        stream.width = entry.At("width").Text();
        stream.height = entry.At("height").Text();
        stream.sampleRate = entry.At("sample_rate").Text();
        stream.channels = entry.At("channels").Text();
    }
    for (const JsonValue& packet : probe.At("packets").items) {
        const auto kind = kinds.find(packet.At("stream_index").Text());
        // A packet without a pts is left out of the count as well as the times, as is one whose
        // stream was not listed.
        if (kind == kinds.end() || packet.At("pts").IsNull()) {
            continue;
        }
        Stream& stream = streams[kind->second];
        const std::int64_t time = packet.At("pts").Integer();
        ++stream.packets;
        // With B-frames, packets come in decoding order, so pts can run 0, 80, 40; minimum and
        // maximum give 0 and 80 where the first and last packet would give 0 and 40.
        stream.firstTime = std::min(stream.firstTime, time);
        stream.lastTime = std::max(stream.lastTime, time);
    }
    return streams;
}

TEST(ProbeSamplesTest, TracksAgreeWithFfprobe)
{
    REQUIRE_SAMPLES(samples);
    std::size_t compared = 0;
    for (const std::string& sample : SampleFiles()) {
        SCOPED_TRACE(fs::path(sample).filename().string());
        const ProcessResult run = RunTessaravine({"--probe", "--json", sample});
        ASSERT_EQ(run.exitCode, 0);
        const JsonValue report = ParseJson(run.output);
        const std::map<std::string, Stream> probed = Probe(sample);
        for (const JsonValue& track : report.At("tracks").items) {
            const std::string kind = track.At("kind").Text();
            SCOPED_TRACE(kind);
            const auto stream = probed.find(kind);
            // The end test must come before the dereference, and the zero count keeps the
            // untouched bounds out of the subtraction below.
            if (track.At("enhanced").boolean || stream == probed.end() || stream->second.packets == 0) {
                continue; // ffprobe reads no Enhanced FLV
            }
            ++compared;
            const Stream& expected = stream->second;
            EXPECT_EQ(track.At("codec").Text(), expected.codec);
            EXPECT_EQ(track.At("frames").Unsigned(), expected.packets);
            EXPECT_EQ(track.At("firstTimeMs").Integer(), expected.firstTime);
            EXPECT_EQ(track.At("lastTimeMs").Integer(), expected.lastTime);
            // The duration runs from first to last timestamp, without the last frame's own length:
            // 25 frames at 40 ms steps from 0 give 960, not 1000.
            EXPECT_EQ(track.At("durationMs").Integer(), expected.lastTime - expected.firstTime);
            if (kind == "video") {
                EXPECT_EQ(track.At("details.width").Text(), expected.width);
                EXPECT_EQ(track.At("details.height").Text(), expected.height);
            } else {
                EXPECT_EQ(track.At("details.sampleRate").Text(), expected.sampleRate);
                EXPECT_EQ(track.At("details.channels").Text(), expected.channels);
            }
        }
        // The console says the same in words.
        const ProcessResult text = RunTessaravine({"--probe", sample});
        // This loop covers the tracks skipped above too, since it needs only the program's two
        // outputs and not ffprobe.
        for (const JsonValue& track : report.At("tracks").items) {
            const std::string line = std::string(track.At("kind").Text() == "video" ? "Video" : "Audio") + " track "
                                     + track.At("trackId").Text() + ": " + track.At("codec").Text();
            EXPECT_NE(text.output.find(line), std::string::npos) << line;
            // The two leading spaces make the number match whole: "  5 frame" is not found in "
            // 15 frames". Leaving off the plural lets a count of 1 match too.
            EXPECT_NE(text.output.find("  " + track.At("frames").Text() + " frame"), std::string::npos);
        }
    }
    // Skipped tracks fail nothing, so this floor stops the test from passing when too few were
    // really compared.
    EXPECT_GE(compared, 20u);
}

} // namespace
} // namespace Ravik
