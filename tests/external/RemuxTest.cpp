// Round trip through mkvmerge with both timecode files: every picture and every AAC frame
// of the Matroska file stands at its time in the FLV.
#include "support/BuiltFlv.h"
#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/FlvTags.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace Ravik {
namespace {

using namespace Ravik::Test;

const std::string bitexact = " -fflags +bitexact -flags:v +bitexact -flags:a +bitexact";

// ffprobe's packet times of one stream kind ("v" or "a") of the Matroska file, in ms.
std::vector<double> PacketTimes(const std::string& mkv, const std::string& stream)
{
    const ProcessResult result = RunShell("ffprobe -v error -select_streams " + stream
                                          + " -show_entries packet=pts_time -of csv=p=0 " + ShellQuote(mkv));
    std::vector<double> times;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty()) {
            times.push_back(std::stod(line) * 1000.0);
        }
    }
    return times;
}

// The times of the AAC frames (packet type 1) after the first configuration: the frames the .aac holds.
std::vector<double> AacFrameTimes(const std::vector<FlvTag>& tags)
{
    std::vector<double> times;
    bool configured = false;
    for (const FlvTag& tag : tags) {
        if (tag.type == 8 && tag.body.size() >= 2 && (tag.body[0] >> 4) == 10) {
            configured = configured || tag.body[1] == 0;
            if (configured && tag.body[1] == 1) {
                times.push_back(tag.timestamp);
            }
        }
    }
    return times;
}

void ExpectClose(const std::vector<double>& actual, const std::vector<double>& expected, double tolerance,
                 const std::string& what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    int wrong = 0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (std::fabs(actual[i] - expected[i]) > tolerance && ++wrong <= 5) {
            ADD_FAILURE() << what << " " << i << ": " << actual[i] << " ms, expected " << expected[i];
        }
    }
    EXPECT_EQ(wrong, 0) << what;
}

// Extracts the FLV, muxes the outputs with their timecode files and compares the times.
void CheckRoundTrip(const std::string& flv)
{
    const std::string stem = boost::filesystem::path(flv).stem().string();
    SCOPED_TRACE(stem);
    TempDir out;
    const ProcessResult run = RunTessaravine({"-v", "-a", "-t", "-d", out.Path(), flv});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string base = out.File(stem);
    std::string command = "mkvmerge -q -o " + ShellQuote(base + ".mkv");
    for (const char* extension : {".264", ".avi"}) {
        if (FileExists(base + extension)) {
            command += " --timestamps 0:" + ShellQuote(base + ".txt") + " " + ShellQuote(base + extension);
        }
    }
    for (const char* extension : {".aac", ".mp3"}) {
        if (FileExists(base + extension)) {
            command += " --timestamps 0:" + ShellQuote(base + ".audio.txt") + " " + ShellQuote(base + extension);
        }
    }
    const ProcessResult mux = RunShell(command + " 2>&1");
    ASSERT_EQ(mux.exitCode, 0) << command << "\n" << mux.output;

    const std::vector<FlvTag> tags = ReadFlvTags(flv);
    std::vector<double> pictures;
    for (const std::int64_t time : PicturePresentationTimes(tags)) {
        pictures.push_back(static_cast<double>(std::max<std::int64_t>(time, 0)));
    }
    std::vector<double> videoPackets = PacketTimes(base + ".mkv", "v");
    std::sort(videoPackets.begin(), videoPackets.end());
    ExpectClose(videoPackets, pictures, 1.0, "picture");
    if (FileExists(base + ".aac")) {
        ExpectClose(PacketTimes(base + ".mkv", "a"), AacFrameTimes(tags), 2.0, "AAC frame");
    }
    if (FileExists(base + ".mp3")) {
        const std::string lines = ReadText(base + ".audio.txt");
        EXPECT_EQ(PacketTimes(base + ".mkv", "a").size(),
                  static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n') - 1));
    }
}

TEST(RemuxTest, MkvmergePutsEveryPictureAndFrameAtItsTime)
{
    const std::string video = "-f lavfi -i testsrc=size=64x48:rate=25:duration=3 ";
    const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 ";
    const std::string h264 = "-c:v libx264 -preset ultrafast -bf 2 -g 12 -x264-params bframes=2:b-adapt=0 ";
    const std::vector<std::string> sources = {
        GeneratedFixture("remux-h264-aac.flv", video + tone + h264 + "-c:a aac -b:a 64k" + bitexact),
        GeneratedFixture("remux-h264-mp3.flv", video + tone + h264 + "-c:a libmp3lame -b:a 64k" + bitexact),
        GeneratedFixture("remux-h263-mp3.flv", video + tone + "-c:v flv -c:a libmp3lame -b:a 64k" + bitexact),
    };
    for (const std::string& source : sources) {
        CheckRoundTrip(source);
    }
}

// An AAC stream whose first frame comes at 5108 s and which has a gap of 700 ms: the
// ffmpeg-made tags re-timed.
TEST(RemuxTest, AudioKeepsItsStartAndItsGaps)
{
    const std::string made = GeneratedFixture(
        "remux-aac-only.flv", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 -c:a aac -b:a 64k" + bitexact);
    TempDir dir;
    FlvBuilder flv;
    int frames = 0;
    for (const FlvTag& tag : ReadFlvTags(made)) {
        if (tag.type == 8) {
            const std::uint32_t gap = frames > 40 ? 700 : 0;
            flv.Tag(8, 5108000 + tag.timestamp + gap, tag.body);
            ++frames;
        }
    }
    ASSERT_GT(frames, 80);
    const std::string source = dir.File("late.flv");
    flv.WriteTo(source);
    CheckRoundTrip(source);
}

// The times of a timecode file's lines.
std::vector<double> TimecodeLines(const std::string& path)
{
    std::vector<double> times;
    std::istringstream lines(ReadText(path));
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line[0] != '#') {
            times.push_back(std::stod(line));
        }
    }
    return times;
}

// Enhanced FLV audio of every format with a timecode file, starting 80 ms after the
// video: mkvmerge puts each packet at its line's time (Opus packets show their pre-skip
// earlier: ffprobe gives the time of the first sample played). Without the file the
// audio would start at 0.
TEST(RemuxTest, LateAudioOfEveryTimedEnhancedFormatKeepsItsTimes)
{
    const struct {
        const char* fourCC;
        const char* extension;
    } cases[] = {{"Opus", ".opus"}, {"fLaC", ".flac"}, {"ac-3", ".ac3"}, {"ec-3", ".eac3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fourCC);
        TempDir dir;
        const std::string flv = EnhancedClipFlv(dir.File("clip.flv"), "avc1", c.fourCC, 80);
        const ProcessResult run = RunTessaravine({"-v", "-a", "-t", flv});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::string audio = dir.File(std::string("clip") + c.extension);
        const std::string mkv = dir.File("clip.mkv");
        const ProcessResult mux = RunShell("mkvmerge -q -o " + ShellQuote(mkv) + " --timestamps 0:"
                                           + ShellQuote(dir.File("clip.txt")) + " " + ShellQuote(dir.File("clip.264"))
                                           + " --timestamps 0:" + ShellQuote(dir.File("clip.audio.txt")) + " "
                                           + ShellQuote(audio) + " 2>&1");
        ASSERT_EQ(mux.exitCode, 0) << mux.output;
        std::vector<double> expected = TimecodeLines(dir.File("clip.audio.txt"));
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(expected.front(), 80.0);
        if (std::string(c.fourCC) == "Opus") {
            const ByteVector head = ReadFile(audio); // OpusHead: pre-skip (LE16) at byte 38 of the file
            const double preSkip = (head.at(38) | head.at(39) << 8) / 48.0;
            for (double& time : expected) {
                time -= preSkip;
            }
        }
        std::vector<double> packets = PacketTimes(mkv, "a");
        // mkvmerge leaves out Opus's last packet when its end trimming empties it.
        if (packets.size() + 1 == expected.size()) {
            expected.pop_back();
        }
        // mkvmerge may smooth the millisecond jitter of the tag times by a millisecond or two.
        ExpectClose(packets, expected, 2.0, "audio packet");
    }
}

TEST(RemuxTest, SharedAvcSamples)
{
    REQUIRE_SAMPLES(samples);
    for (const char* name : {"avc-aac-avatar-srs.flv", "avc-multinalu-ruffle.flv", "avc-speex-flashcontent-red5.flv"}) {
        CheckRoundTrip(samples + "/" + name);
    }
}

} // namespace
} // namespace Ravik
