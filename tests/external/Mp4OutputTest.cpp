// --mp4, judged by ffprobe and ffmpeg: every packet at the program's own time (its
// timecode files), every track decoding to the frames of the FLV, the index in front for
// a file and fragments from a pipe, chapters and subtitles, the tracks MP4 cannot carry.
#include "support/Amf0Builder.h"
#include "support/BuiltFlv.h"
#include "support/EnhancedFlv.h"
#include "support/Fixtures.h"
#include "support/MatroskaCheck.h"
#include "support/MediaPackets.h"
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
const std::string testVideo = "-f lavfi -i testsrc=size=64x48:rate=25:duration=2 ";
const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 ";
const std::string h264 = "-c:v libx264 -preset ultrafast -bf 2 -g 12 -x264-params bframes=2:b-adapt=0 ";

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

// ffprobe's presentation times (ms) of one stream's packets, sorted.
std::vector<double> PacketTimes(const std::string& path, const std::string& stream)
{
    const ProcessResult probe = RunShell("ffprobe -v error -select_streams " + stream
                                         + " -show_entries packet=pts_time -of csv=p=0 " + ShellQuote(path));
    std::vector<double> times;
    for (const std::string& line : Lines(probe.output)) {
        times.push_back(std::stod(line) * 1000.0);
    }
    std::sort(times.begin(), times.end());
    return times;
}

// A timecode file's times (ms), sorted; empty without the file.
std::vector<double> TimecodeTimes(const std::string& path)
{
    std::vector<double> times;
    if (!FileExists(path)) {
        return times;
    }
    for (const std::string& line : Lines(ReadText(path))) {
        if (line[0] != '#') {
            times.push_back(std::stod(line));
        }
    }
    std::sort(times.begin(), times.end());
    return times;
}

void ExpectSameTimes(const std::vector<double>& actual, const std::vector<double>& expected, double shift,
                     const std::string& what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    int wrong = 0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (std::fabs(actual[i] - (expected[i] + shift)) > 0.5 && ++wrong <= 5) {
            ADD_FAILURE() << what << " " << i << ": " << actual[i] << " ms, expected " << expected[i] + shift;
        }
    }
    EXPECT_EQ(wrong, 0) << what;
}

// The codec names of a file's streams (ffprobe), in order.
std::vector<std::string> StreamCodecs(const std::string& path)
{
    return Lines(
        RunShell("ffprobe -v error -show_entries stream=codec_name -of default=nw=1:nk=1 " + ShellQuote(path)).output);
}

bool Before(const std::vector<std::string>& boxes, const std::string& first, const std::string& second)
{
    const auto a = std::find(boxes.begin(), boxes.end(), first);
    const auto b = std::find(boxes.begin(), boxes.end(), second);
    return a != boxes.end() && b != boxes.end() && a < b;
}

struct Mp4Run {
    ProcessResult result;
    std::string base; // the outputs' path without extension
    std::string Mp4() const { return base + ".mp4"; }
};

Mp4Run RunMp4(const TempDir& out, const std::string& flv, const std::vector<std::string>& more = {})
{
    std::vector<std::string> arguments = {"-v", "-a", "-t", "-m", "--mp4", "-o", "-d", out.Path()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    arguments.push_back(flv);
    Mp4Run run;
    run.result = RunTessaravine(arguments);
    run.base = out.File(boost::filesystem::path(flv).stem().string());
    return run;
}

// Every picture and audio frame at the time of the program's timecode files; the index
// before the media; and, where ffmpeg reads the FLV, the same decoded frames.
void CheckAgainstTheFlv(const std::string& flv, const std::vector<std::string>& codecs)
{
    SCOPED_TRACE(flv);
    TempDir out;
    const Mp4Run run = RunMp4(out, flv);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    const std::string mp4 = run.Mp4();
    std::vector<std::string> written = StreamCodecs(mp4);
    written.erase(std::remove_if(written.begin(), written.end(),
                                 [](const std::string& codec) { return codec == "mov_text" || codec == "bin_data"; }),
                  written.end());
    EXPECT_EQ(written, codecs) << run.result.output;
    const std::vector<std::string> boxes = TopLevelBoxes(mp4);
    EXPECT_TRUE(Before(boxes, "moov", "mdat")) << "the index is not in front";
    // Two readers of their own find nothing to complain of.
    const MatroskaProbe probe = ProbeMatroska(mp4);
    EXPECT_EQ(probe.mkvmergeProblems, std::vector<std::string>{});
    EXPECT_EQ(probe.probeErrors, "");
    const std::vector<double> pictures = TimecodeTimes(run.base + ".txt");
    if (!pictures.empty()) {
        ExpectSameTimes(PacketTimes(mp4, "v:0"), pictures, 0, "picture");
    }
    const std::vector<double> audio = TimecodeTimes(run.base + ".audio.txt");
    if (!audio.empty()) {
        ExpectSameTimes(PacketTimes(mp4, "a:0"), audio, 0, "audio frame");
    }
    // Debian's ffmpeg reads no Enhanced FLV: only the legacy files are decoded both ways.
    if (!HasEnhancedTags(ReadFlvTags(flv))) {
        for (const std::string stream : {"v:0", "a:0"}) {
            const std::string wanted = DecodedMd5(flv, stream); // nor codec-12 HEVC
            if (!PacketTimes(mp4, stream).empty() && wanted.find("decode failed") == std::string::npos) {
                EXPECT_EQ(DecodedMd5(mp4, stream), wanted) << stream;
            }
        }
    }
}

// The H.264 and AAC tags, then from 2.1 s on the pictures of an encode at 96x64.
std::string ResizedAvcFlv(const std::string& path)
{
    std::vector<FlvTag> tags =
        ReadFlvTags(GeneratedFixture("mp4-h264-aac.flv", testVideo + tone + h264 + "-c:a aac -b:a 64k" + bitexact));
    const std::string large = GeneratedFixture(
        "mp4-h264-96x64.flv", "-f lavfi -i testsrc=size=96x64:rate=25:duration=2 " + h264 + bitexact);
    for (const FlvTag& tag : ShiftedTags(ReadFlvTags(large), 2100)) {
        if (tag.type == 9) {
            tags.push_back(tag);
        }
    }
    WriteFile(path, FlvBytes(tags));
    return path;
}

TEST(Mp4OutputTest, BuiltRecordingsKeepTheirTimesAndFrames)
{
    TempDir dir;
    const struct {
        const char* name;
        std::string flv;
        std::vector<std::string> codecs;
    } cases[] = {
        {"H.264 with B-frames and AAC",
         GeneratedFixture("mp4-h264-aac.flv", testVideo + tone + h264 + "-c:a aac -b:a 64k" + bitexact),
         {"h264", "aac"}},
        {"H.264 and MP3", GeneratedFixture("mp4-h264-mp3.flv", testVideo + tone + h264 + "-c:a libmp3lame -b:a 64k" + bitexact),
         {"h264", "mp3"}},
        {"HEVC and Opus", EnhancedClipFlv(dir.File("hevc-opus.flv"), "hvc1", "Opus"), {"hevc", "opus"}},
        {"AV1 and FLAC", EnhancedClipFlv(dir.File("av1-flac.flv"), "av01", "fLaC", 80), {"av1", "flac"}},
        {"VP9 and AC-3", EnhancedClipFlv(dir.File("vp9-ac3.flv"), "vp09", "ac-3"), {"vp9", "ac3"}},
        {"H.264 and E-AC-3", EnhancedClipFlv(dir.File("avc-eac3.flv"), "avc1", "ec-3", 40), {"h264", "eac3"}},
        {"codec-12 HEVC", InBandHevcFlv(dir.File("codec12.flv")), {"hevc"}},
        {"H.264 pictures stored as Annex B", AnnexBAvcFlv(dir.File("annexb.flv")), {"h264"}},
        // The sample entry's record is built from the parameter sets of the header.
        {"H.264 with an Annex B sequence header", AnnexBHeaderAvcFlv(dir.File("annexb-header.flv")), {"h264"}},
        {"codec-12 HEVC with an Annex B sequence header", AnnexBHeaderHevcFlv(dir.File("annexb-header-hevc.flv")),
         {"hevc"}},
        // A new sequence header, a new size: its parameter sets go in band (ffmpeg decodes
        // the same pictures from the MP4 as from the FLV).
        {"H.264 64x48, then 96x64", ResizedAvcFlv(dir.File("resized.flv")), {"h264", "aac"}},
        {"HEVC 176x144, then 96x64", ResizedEnhancedFlv(dir.File("resized-hevc.flv"), "hvc1"), {"hevc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CheckAgainstTheFlv(c.flv, c.codecs);
    }
}

TEST(Mp4OutputTest, SharedSamplesWithMp4CodecsKeepTheirTimesAndFrames)
{
    REQUIRE_SAMPLES(samples);
    const struct {
        const char* file;
        std::vector<std::string> codecs;
    } cases[] = {
        {"avc-aac-avatar-srs.flv", {"h264", "aac"}},
        {"avc-multinalu-ruffle.flv", {"h264"}},
        {"aac-mono22k-tone-ruffle.flv", {"aac"}},
        {"mp3-audioonly-xgplayer.flv", {"mp3"}},
        {"exav01-exopus-testsrc-ertmp.flv", {"av1", "opus"}},
    };
    for (const auto& c : cases) {
        const std::string path = samples + "/" + c.file;
        if (!FileExists(path)) {
            ADD_FAILURE() << path << " is missing from the samples";
            continue;
        }
        CheckAgainstTheFlv(path, c.codecs);
    }
}

// Enhanced FLV multitrack: the clip's Opus again as audio track 1, in OneTrack messages.
TEST(Mp4OutputTest, EveryTrackOfAMultitrackFileIsATrackOfTheMp4)
{
    TempDir dir;
    const std::string clip = EnhancedClipFlv(dir.File("clip-source.flv"), "hvc1", "Opus");
    FlvBuilder flv;
    for (const FlvTag& tag : ReadFlvTags(clip)) {
        flv.Tag(tag.type, tag.timestamp, tag.body);
        // sound format 9 | packet type, FourCC, data
        if (tag.type == 8 && tag.body.size() > 5 && (tag.body[0] >> 4) == 9) {
            const std::uint8_t packetType = tag.body[0] & 0x0F;
            const std::string fourCC(tag.body.begin() + 1, tag.body.begin() + 5);
            const ByteVector data(tag.body.begin() + 5, tag.body.end());
            flv.Tag(8, tag.timestamp,
                    EnhancedFlv::AudioMultitrackTag(EnhancedFlv::OneTrack, packetType, fourCC, {{"", 1, data}}));
        }
    }
    const std::string source = dir.File("clip.flv");
    flv.WriteTo(source);
    TempDir out;
    const Mp4Run run = RunMp4(out, source);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    EXPECT_EQ(StreamCodecs(run.Mp4()), (std::vector<std::string>{"hevc", "opus", "opus"}));
    ExpectSameTimes(PacketTimes(run.Mp4(), "v:0"), TimecodeTimes(run.base + ".txt"), 0, "picture");
    ExpectSameTimes(PacketTimes(run.Mp4(), "a:0"), TimecodeTimes(run.base + ".audio.txt"), 0, "track 0");
    ExpectSameTimes(PacketTimes(run.Mp4(), "a:1"), TimecodeTimes(run.base + ".track1.audio.txt"), 0, "track 1");
}

// Two video tracks of Enhanced FLV multitrack (HEVC, then H.264 as track 1): both in the MP4.
TEST(Mp4OutputTest, EveryVideoTrackOfAMultitrackFileIsATrackOfTheMp4)
{
    TempDir dir;
    const std::string source = TwoVideoTracksFlv(dir.File("two.flv"));
    TempDir out;
    const Mp4Run run = RunMp4(out, source);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    // The tracks in the order they begin: track 1's first message comes after the audio's.
    EXPECT_EQ(StreamCodecs(run.Mp4()), (std::vector<std::string>{"hevc", "opus", "h264"}));
    ExpectSameTimes(PacketTimes(run.Mp4(), "v:0"), TimecodeTimes(run.base + ".txt"), 0, "track 0");
    ExpectSameTimes(PacketTimes(run.Mp4(), "v:1"), TimecodeTimes(run.base + ".track1.txt"), 0, "track 1");
    ExpectSameTimes(PacketTimes(run.Mp4(), "a:0"), TimecodeTimes(run.base + ".audio.txt"), 0, "audio");
    const MatroskaProbe probe = ProbeMatroska(run.Mp4());
    EXPECT_EQ(probe.mkvmergeProblems, std::vector<std::string>{});
    EXPECT_EQ(probe.probeErrors, "");
}

// The ffmpeg-made H.264 and AAC tags, re-timed: the audio 300 ms before the clock's 0.
std::string EarlyAudioFlv(const std::string& path)
{
    const std::string made = GeneratedFixture("mp4-h264-aac.flv", testVideo + tone + h264 + "-c:a aac -b:a 64k" + bitexact);
    FlvBuilder flv;
    for (const FlvTag& tag : ReadFlvTags(made)) {
        if (tag.type == 8) {
            flv.Tag(8, tag.timestamp - 300, tag.body); // wraps below 0: the clock runs from -300
        } else if (tag.type == 9) {
            flv.Tag(9, tag.timestamp, tag.body);
        }
    }
    flv.WriteTo(path);
    return path;
}

TEST(Mp4OutputTest, ANegativeFirstTimeMovesEveryTrackAlike)
{
    TempDir dir;
    const std::string flv = EarlyAudioFlv(dir.File("early.flv"));
    // The earliest frame: the first AAC frame (packet type 1), before 0.
    const std::vector<FlvTag> tags = ReadFlvTags(flv);
    const auto firstFrame = std::find_if(tags.begin(), tags.end(), [](const FlvTag& tag) {
        return tag.type == 8 && tag.body.size() > 2 && tag.body[1] == 1;
    });
    ASSERT_NE(firstFrame, tags.end());
    const std::int64_t shift = -static_cast<std::int32_t>(firstFrame->timestamp);
    ASSERT_GT(shift, 0);
    TempDir out;
    const Mp4Run run = RunMp4(out, flv);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    EXPECT_NE(run.result.output.find("starts " + std::to_string(shift) + " ms later than in the FLV"), std::string::npos)
        << run.result.output;
    std::vector<double> pictures;
    for (const std::int64_t time : PicturePresentationTimes(tags)) {
        pictures.push_back(static_cast<double>(time));
    }
    ExpectSameTimes(PacketTimes(run.Mp4(), "v:0"), pictures, static_cast<double>(shift), "picture");
    const std::vector<double> audio = PacketTimes(run.Mp4(), "a:0");
    ASSERT_FALSE(audio.empty());
    EXPECT_NEAR(audio.front(), 0.0, 0.5);
}

TEST(Mp4OutputTest, APipeGivesFragmentsWithTheFilesTimes)
{
    const std::string flv = GeneratedFixture("mp4-h264-aac.flv", testVideo + tone + h264 + "-c:a aac -b:a 64k" + bitexact);
    TempDir fromFile;
    const Mp4Run file = RunMp4(fromFile, flv);
    ASSERT_EQ(file.result.exitCode, 0) << file.result.output;
    TempDir fromPipe;
    const ByteVector bytes = ReadFile(flv);
    const ProcessResult piped = RunTessaravine({"-v", "-a", "--mp4", "-o", "--name", "live", "-d", fromPipe.Path(), "-"},
                                               std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(piped.exitCode, 0) << piped.output;
    const std::string mp4 = fromPipe.File("live.mp4");
    const std::vector<std::string> boxes = TopLevelBoxes(mp4);
    EXPECT_TRUE(Before(boxes, "moov", "moof")) << "no fragments";
    EXPECT_GE(std::count(boxes.begin(), boxes.end(), "moof"), 2);
    const MatroskaProbe probe = ProbeMatroska(mp4);
    EXPECT_EQ(probe.mkvmergeProblems, std::vector<std::string>{});
    EXPECT_EQ(probe.probeErrors, "");
    for (const std::string stream : {"v:0", "a:0"}) {
        ExpectSameTimes(PacketTimes(mp4, stream), PacketTimes(file.Mp4(), stream), 0, stream);
        EXPECT_EQ(DecodedMd5(mp4, stream), DecodedMd5(flv, stream)) << stream;
    }
}

namespace {

// The H.264 + AAC fixture with script tags put among its tags by their times, as cues.flv.
std::string WithScriptTags(const TempDir& dir, const std::vector<FlvTag>& scripts)
{
    const std::string made = GeneratedFixture("mp4-h264-aac.flv", testVideo + tone + h264 + "-c:a aac -b:a 64k" + bitexact);
    std::vector<FlvTag> tags = ReadFlvTags(made);
    tags.insert(tags.end(), scripts.begin(), scripts.end());
    std::stable_sort(tags.begin(), tags.end(), [](const FlvTag& a, const FlvTag& b) { return a.timestamp < b.timestamp; });
    FlvBuilder flv;
    for (const FlvTag& tag : tags) {
        flv.Tag(tag.type, tag.timestamp, tag.body);
    }
    const std::string source = dir.File("cues.flv");
    flv.WriteTo(source);
    return source;
}

ByteVector NavigationCue(const std::string& name)
{
    return Amf0::ScriptBody("onCuePoint",
                            {Amf0::Object({{"name", Amf0::String(name)}, {"type", Amf0::String("navigation")}})});
}

} // namespace

// The chapter list holds 255 chapters: those of the first cue points, however many come
// (the list kept meanwhile is cut to them again and again).
TEST(Mp4OutputTest, ManyCuePointsGiveTheFirstChaptersInTimeOrder)
{
    TempDir dir;
    const std::uint32_t count = 5000;
    std::vector<FlvTag> cues;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t time = (i * 7919) % count; // every time of 0 .. count - 1 ms once
        cues.push_back({18, time, NavigationCue("c" + std::to_string(time))});
    }
    const std::string source = WithScriptTags(dir, cues);
    TempDir out;
    const Mp4Run run = RunMp4(out, source);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    const ProcessResult chapters = RunShell("ffprobe -v error -show_chapters -show_entries chapter=start_time:chapter_tags=title"
                                            " -of csv=p=0 " + ShellQuote(run.Mp4()));
    std::vector<std::string> expected;
    for (int time = 0; time < 255; ++time) {
        char line[64];
        std::snprintf(line, sizeof line, "%d.%03d000,c%d", time / 1000, time % 1000, time);
        expected.push_back(line);
    }
    EXPECT_EQ(Lines(chapters.output), expected);
}

TEST(Mp4OutputTest, ChaptersAndSubtitlesArriveAtTheirTimes)
{
    TempDir dir;
    const auto text = [](const std::string& words) {
        return Amf0::ScriptBody("onTextData", {Amf0::Object({{"type", Amf0::String("Text")},
                                                             {"text", Amf0::String(words)}})});
    };
    const std::string source = WithScriptTags(dir, {{18, 0, NavigationCue("Opening")},
                                                    {18, 1200, NavigationCue("Second part")},
                                                    {18, 400, text("Hello")},
                                                    {18, 1000, text("World")}});
    TempDir out;
    const Mp4Run run = RunMp4(out, source);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
    const ProcessResult chapters = RunShell("ffprobe -v error -show_chapters -show_entries chapter=start_time:chapter_tags=title"
                                            " -of csv=p=0 " + ShellQuote(run.Mp4()));
    EXPECT_EQ(Lines(chapters.output), (std::vector<std::string>{"0.000000,Opening", "1.200000,Second part"}));
    // The cues as the .srt has them, from the timed text track.
    const ProcessResult srt = RunShell("ffmpeg -v error -i " + ShellQuote(run.Mp4()) + " -map 0:s:0 -f srt -");
    EXPECT_EQ(srt.output, ReadText(run.base + ".srt"));
}

TEST(Mp4OutputTest, ATrackMp4CannotCarryIsLeftOutWithOneWarning)
{
    const std::string flv = GeneratedFixture(
        "mp4-h263-mp3.flv", testVideo + tone + "-c:v flv -c:a libmp3lame -b:a 64k" + bitexact);
    TempDir out;
    const Mp4Run run = RunMp4(out, flv, {"--strict"});
    EXPECT_EQ(run.result.exitCode, 3) << run.result.output;
    const std::string& output = run.result.output;
    const std::size_t warning = output.find("is left out of " + run.Mp4());
    ASSERT_NE(warning, std::string::npos) << output;
    EXPECT_NE(output.find("H.263", output.rfind('\n', warning)), std::string::npos) << output;
    EXPECT_NE(output.find("--mkv", warning), std::string::npos) << output;
    EXPECT_EQ(output.find("is left out of", warning + 1), std::string::npos) << "more than one warning";
    EXPECT_EQ(StreamCodecs(run.Mp4()), std::vector<std::string>{"mp3"});
    EXPECT_EQ(DecodedMd5(run.Mp4(), "a:0"), DecodedMd5(flv, "a:0"));
    EXPECT_TRUE(FileExists(run.base + ".avi")) << "-v still writes its file";
}

// A track whose first packet comes after the first seconds, when the MP4's tracks are set:
// a file's MP4 takes it from its first picture on, at its time; a pipe's fragments, whose
// tracks are set with the first one, leave it out with a warning.
TEST(Mp4OutputTest, ATrackThatStartsLateJoinsAFilesMp4AtItsTime)
{
    const std::string made = GeneratedFixture(
        "mp4-h264-aac-4s.flv", "-f lavfi -i testsrc=size=64x48:rate=25:duration=4 "
                               "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=4 " + h264 + "-c:a aac -b:a 64k" + bitexact);
    // The video from its first key frame after 3 s on, its sequence header just before it.
    const std::vector<FlvTag> tags = ReadFlvTags(made);
    const auto header = std::find_if(tags.begin(), tags.end(), [](const FlvTag& tag) {
        return tag.type == 9 && tag.body.size() > 1 && tag.body[1] == 0;
    });
    ASSERT_NE(header, tags.end());
    TempDir dir;
    FlvBuilder flv;
    bool videoStarted = false;
    for (const FlvTag& tag : tags) {
        if (tag.type == 9 && !videoStarted) {
            if (tag.timestamp < 3000 || (tag.body[0] >> 4) != 1 || tag.body[1] != 1) {
                continue;
            }
            videoStarted = true;
            flv.Tag(9, tag.timestamp, header->body);
        }
        if (tag.type == 8 || tag.type == 9) {
            flv.Tag(tag.type, tag.timestamp, tag.body);
        }
    }
    ASSERT_TRUE(videoStarted);
    const std::string source = dir.File("late.flv");
    flv.WriteTo(source);
    TempDir out;
    const Mp4Run run = RunMp4(out, source, {"--strict"});
    EXPECT_EQ(run.result.exitCode, 0) << run.result.output;
    EXPECT_EQ(StreamCodecs(run.Mp4()), (std::vector<std::string>{"aac", "h264"}));
    const std::vector<double> pictures = TimecodeTimes(run.base + ".txt");
    ASSERT_FALSE(pictures.empty());
    EXPECT_GE(pictures.front(), 3000.0);
    ExpectSameTimes(PacketTimes(run.Mp4(), "v:0"), pictures, 0, "picture");
    ExpectSameTimes(PacketTimes(run.Mp4(), "a:0"), TimecodeTimes(run.base + ".audio.txt"), 0, "audio frame");
    EXPECT_EQ(RunShell("ffprobe -v error -show_packets " + ShellQuote(run.Mp4()) + " 2>&1 >/dev/null").output, "");

    TempDir fromPipe;
    const ByteVector bytes = ReadFile(source);
    const ProcessResult piped = RunTessaravine({"--mp4", "--strict", "-o", "--name", "live", "-d", fromPipe.Path(), "-"},
                                               std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(piped.exitCode, 3) << piped.output;
    EXPECT_NE(piped.output.find("The video began after the tracks of " + fromPipe.File("live.mp4") + " were set"),
              std::string::npos) << piped.output;
    EXPECT_EQ(StreamCodecs(fromPipe.File("live.mp4")), std::vector<std::string>{"aac"});
}

// ffprobe's duration of a stream's decoded audio, in ms, from its sample count.
double DecodedAudioLength(const std::string& path)
{
    const ProcessResult probe = RunShell("ffmpeg -v error -i " + ShellQuote(path)
                                         + " -map 0:a:0 -f s16le -ac 1 -ar 8000 - | wc -c");
    return std::stod(probe.output) / 2 / 8.0;
}

// PCM and G.711 go into the QuickTime flavour of the file (no ISO sample entry carries
// them); Nellymoser and ADPCM go in as the PCM of their .wav; a gap left by dropped
// packets is silence, so that the samples after it keep their times.
TEST(Mp4OutputTest, PcmAndDecodedAudioKeepTheirSamplesAndGaps)
{
    const std::string voice = "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=2 ";
    const std::string eight = "-f lavfi -i sine=frequency=440:sample_rate=8000:duration=2 ";
    const struct {
        const char* name;
        std::string made;
        std::string codec;
        bool decoded; // the mp4's samples are those of the .wav
    } cases[] = {
        {"PCM", GeneratedFixture("mp4-pcm.flv", voice + "-c:a pcm_s16le" + bitexact), "pcm_s16le", false},
        {"G.711 A-law", GeneratedFixture("mp4-alaw.flv", eight + "-c:a pcm_alaw" + bitexact), "pcm_alaw", false},
        {"ADPCM", GeneratedFixture("mp4-adpcm.flv", voice + "-c:a adpcm_swf" + bitexact), "pcm_s16le", true},
        {"Nellymoser", GeneratedFixture("mp4-nellymoser.flv", voice + "-c:a nellymoser" + bitexact), "pcm_s16le", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir out;
        const Mp4Run run = RunMp4(out, c.made);
        ASSERT_EQ(run.result.exitCode, 0) << run.result.output;
        EXPECT_EQ(StreamCodecs(run.Mp4()), std::vector<std::string>{c.codec});
        const std::string reference = c.decoded ? run.base + ".wav" : c.made;
        EXPECT_EQ(DecodedMd5(run.Mp4(), "a:0"), DecodedMd5(reference, "a:0"));

        // The same tags with 300 ms of them dropped from the middle.
        TempDir dir;
        FlvBuilder gapped;
        std::uint32_t last = 0;
        for (const FlvTag& tag : ReadFlvTags(c.made)) {
            if (tag.type == 8 && (tag.timestamp < 800 || tag.timestamp >= 1100)) {
                gapped.Tag(8, tag.timestamp, tag.body);
                last = tag.timestamp;
            }
        }
        const std::string source = dir.File("gap.flv");
        gapped.WriteTo(source);
        TempDir gapOut;
        const Mp4Run gap = RunMp4(gapOut, source);
        ASSERT_EQ(gap.result.exitCode, 0) << gap.result.output;
        EXPECT_NE(gap.result.output.find("with silence, so that the samples after them keep their times"),
                  std::string::npos) << gap.result.output;
        // Every sample up to the last tag's is there, silence included: about 2 s.
        EXPECT_GT(DecodedAudioLength(gap.Mp4()), last);
        EXPECT_NEAR(DecodedAudioLength(gap.Mp4()), DecodedAudioLength(run.Mp4()), 60.0);
    }
}

// The program writes the MP4 itself, a file's and a pipe's: --mp4 maps no media library,
// and a run without it none either.
TEST(Mp4OutputTest, AnMp4NeedsNoMediaLibrary)
{
    const std::string flv = GeneratedFixture("mp4-h264-aac.flv", testVideo + tone + h264 + "-c:a aac -b:a 64k" + bitexact);
    TempDir out;
    const std::string program = ShellQuote(TESSARAVINE_EXECUTABLE);
    const std::string tail = " -o -d " + ShellQuote(out.Path()) + " " + ShellQuote(flv) + " 2>&1";
    const ProcessResult without = RunShell("LD_DEBUG=libs " + program + " -a" + tail);
    EXPECT_NE(without.output.find("calling init"), std::string::npos) << "LD_DEBUG shows the libraries";
    EXPECT_EQ(without.output.find("libav"), std::string::npos) << "a run without --mp4 maps no media library";
    const ProcessResult file = RunShell("LD_DEBUG=libs " + program + " -a --mp4" + tail);
    EXPECT_EQ(file.output.find("libav"), std::string::npos);
    EXPECT_TRUE(FileExists(out.File("mp4-h264-aac.mp4")));
    const std::string pipeTail = " -o --name live -d " + ShellQuote(out.Path()) + " - < " + ShellQuote(flv) + " 2>&1";
    const ProcessResult piped = RunShell("LD_DEBUG=libs " + program + " -a --mp4" + pipeTail);
    EXPECT_EQ(piped.output.find("libav"), std::string::npos);
    EXPECT_EQ(StreamCodecs(out.File("live.mp4")), (std::vector<std::string>{"h264", "aac"}));
}

} // namespace
} // namespace Ravik
