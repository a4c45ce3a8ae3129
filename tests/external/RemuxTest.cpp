// Round trip through mkvmerge with both timecode files: every picture and every AAC frame
// of the Matroska file stands at its time in the FLV.
#include "support/BuiltFlv.h"
#include "support/EnhancedFlv.h"
#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/FlvTags.h"
#include "support/MediaPackets.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/VideoProbe.h"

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

// The packet times of the Matroska file that mkvmerge makes of the outputs with their
// timecode files, pictures sorted; empty when a step failed.
struct MuxedTimes {
    std::vector<double> pictures;
    std::vector<double> audio;
    bool aac = false;
    bool mp3 = false;
    std::size_t audioLines = 0; // of the .audio.txt
};

MuxedTimes Remux(const std::string& flv)
{
    const std::string stem = boost::filesystem::path(flv).stem().string();
    MuxedTimes times;
    TempDir out;
    const ProcessResult run = RunTessaravine({"-v", "-a", "-t", "-d", out.Path(), flv});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    const std::string base = out.File(stem);
    std::string command = "mkvmerge -q -o " + ShellQuote(base + ".mkv");
    for (const char* extension : {".264", ".265", ".avi"}) {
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
    EXPECT_EQ(mux.exitCode, 0) << command << "\n" << mux.output;
    if (mux.exitCode != 0) {
        return times;
    }
    times.pictures = PacketTimes(base + ".mkv", "v");
    std::sort(times.pictures.begin(), times.pictures.end());
    times.audio = PacketTimes(base + ".mkv", "a");
    times.aac = FileExists(base + ".aac");
    times.mp3 = FileExists(base + ".mp3");
    if (times.mp3) {
        const std::string lines = ReadText(base + ".audio.txt");
        times.audioLines = static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n') - 1);
    }
    return times;
}

// Extracts the FLV, muxes the outputs with their timecode files and compares the times
// with the FLV's own.
void CheckRoundTrip(const std::string& flv)
{
    SCOPED_TRACE(flv);
    const MuxedTimes muxed = Remux(flv);
    const std::vector<FlvTag> tags = ReadFlvTags(flv);
    std::vector<double> pictures;
    for (const std::int64_t time : PicturePresentationTimes(tags)) {
        pictures.push_back(static_cast<double>(std::max<std::int64_t>(time, 0)));
    }
    ExpectClose(muxed.pictures, pictures, 1.0, "picture");
    if (muxed.mp3) {
        EXPECT_EQ(muxed.audio.size(), muxed.audioLines);
    } else if (muxed.aac) {
        ExpectClose(muxed.audio, AacFrameTimes(tags), 2.0, "AAC frame");
    }
}

// Audio frames within tolerance of their times (NaN: any time); mkvmerge spreads a short
// gap over the frames around it, so a frame may also come early, but not before the
// frame ahead of it.
void ExpectAudioClose(const std::vector<double>& actual, const std::vector<double>& expected, double tolerance)
{
    ASSERT_EQ(actual.size(), expected.size()) << "AAC frames";
    int wrong = 0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        const bool inGap = actual[i] < expected[i] && i > 0 && actual[i] > expected[i - 1];
        if (!std::isnan(expected[i]) && std::fabs(actual[i] - expected[i]) > tolerance && !inGap && ++wrong <= 5) {
            ADD_FAILURE() << "AAC frame " << i << ": " << actual[i] << " ms, expected " << expected[i];
        }
    }
    EXPECT_EQ(wrong, 0) << "AAC frames";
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

// Tags that deliver a frame: AAC and H.264 packets of type 1 with data, H.263 pictures.
bool IsFrame(const FlvTag& tag)
{
    if (tag.body.size() < 2 || (tag.type != 8 && tag.type != 9)) {
        return false;
    }
    if (tag.type == 8) {
        return (tag.body[0] >> 4) != 10 || tag.body[1] == 1;
    }
    return (tag.body[0] & 0x0F) != 7 || (tag.body[1] == 1 && tag.body.size() > 5);
}

std::int32_t CompositionTimeOf(const FlvTag& tag)
{
    const std::uint32_t raw = (std::uint32_t{tag.body[2]} << 16) | (std::uint32_t{tag.body[3]} << 8) | tag.body[4];
    return static_cast<std::int32_t>(raw << 8) >> 8;
}

// The pictures' presentation times, moved by offset, not before 0, and the AAC frames' times.
void AddTimes(const std::vector<FlvTag>& tags, std::int64_t offset, std::vector<double>& pictures,
              std::vector<double>& audio)
{
    for (const std::int64_t time : PicturePresentationTimes(tags)) {
        pictures.push_back(static_cast<double>(std::max<std::int64_t>(time + offset, 0)));
    }
    // A v2 file writes an audio frame before 0 at 0, and mkvmerge spreads such frames out:
    // they have no time to check (NaN).
    for (const double time : AacFrameTimes(tags)) {
        const double moved = time + static_cast<double>(offset);
        audio.push_back(moved < 0 ? std::nan("") : moved);
    }
}

// Where the second of two joined recordings starts: one step of the stream of its first
// frame after the latest time the first reached (its frames, and its pictures' presentation).
std::int64_t JoinOffset(const std::vector<FlvTag>& first, const std::vector<FlvTag>& second)
{
    const auto start = std::find_if(second.begin(), second.end(), IsFrame);
    std::int64_t latest = 0;
    std::int64_t step = 0;
    std::int64_t previous = -1;
    for (const FlvTag& tag : first) {
        if (!IsFrame(tag)) {
            continue;
        }
        latest = std::max<std::int64_t>(latest, tag.timestamp);
        if (tag.type == 9 && (tag.body[0] & 0x0F) == 7) {
            latest = std::max<std::int64_t>(latest, tag.timestamp + CompositionTimeOf(tag));
        }
        if (tag.type == start->type) {
            if (previous >= 0 && tag.timestamp > previous && tag.timestamp - previous <= 1000) {
                step = tag.timestamp - previous;
            }
            previous = tag.timestamp;
        }
    }
    return latest + step - start->timestamp;
}

// Re-timed, damaged and joined copies of ffmpeg recordings through the README's mkvmerge
// recipe: every picture within 1 ms of its time on the file's one clock, every AAC frame
// within one frame, and mkvmerge takes every timecode file.
TEST(RemuxTest, TheClockOfLiveRecordings)
{
    const std::string video = "-f lavfi -i testsrc=size=64x48:rate=25:duration=3 ";
    const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 ";
    const std::string h264 = "-c:v libx264 -preset ultrafast -bf 2 -g 12 -x264-params bframes=2:b-adapt=0 ";
    const std::vector<FlvTag> avc =
        ReadFlvTags(GeneratedFixture("remux-h264-aac.flv", video + tone + h264 + "-c:a aac -b:a 64k" + bitexact));
    const std::vector<FlvTag> avcLater = ReadFlvTags(GeneratedFixture(
        "remux-h264-aac-2500s.flv", video + tone + h264 + "-c:a aac -b:a 64k -output_ts_offset 2500" + bitexact));
    const std::vector<FlvTag> h263 =
        ReadFlvTags(GeneratedFixture("remux-h263-mp3.flv", video + tone + "-c:v flv -c:a libmp3lame -b:a 64k" + bitexact));
    ASSERT_EQ(avcLater.size(), avc.size());

    struct Case {
        std::string name;
        ByteVector flv;
        std::vector<double> pictures;
        std::vector<double> audio;
    };
    std::vector<Case> cases;
    {
        // A muxer that stamps the start negative: -500 ms as 0xFFFFFE0C.
        Case c{"negative start", FlvBytes(ShiftedTags(avc, 0u - 500u)), {}, {}};
        AddTimes(avc, -500, c.pictures, c.audio);
        cases.push_back(c);
    }
    {
        // From 2,147,483,000 ms in steps of 10^9 ms, past 2^31 and 2^32.
        Case c{"past 2^31 and 2^32", {}, {}, {}};
        std::vector<FlvTag> tags;
        for (const FlvTag& tag : h263) {
            if (tag.type == 9 && tags.size() < 5) {
                tags.push_back(tag);
                tags.back().timestamp = static_cast<std::uint32_t>(2147483000u + 1000000000ull * (tags.size() - 1));
                c.pictures.push_back(2147483000.0 + 1e9 * static_cast<double>(tags.size() - 1));
            }
        }
        c.flv = FlvBytes(tags);
        cases.push_back(c);
    }
    {
        // An audio tag header with its stamp and format byte zeroed, at 1.5 s: skipped, it moves nothing.
        Case c{"zeroed tag header in the audio", {}, {}, {}};
        std::vector<FlvTag> tags = avc;
        const auto damaged = std::find_if(tags.begin(), tags.end(), [](const FlvTag& tag) {
            return tag.type == 8 && tag.timestamp >= 1500 && IsFrame(tag);
        });
        damaged->timestamp = 0;
        damaged->body[0] = 0;
        AddTimes(tags, 0, c.pictures, c.audio);
        c.flv = FlvBytes(tags);
        cases.push_back(c);
    }
    {
        // An end of sequence stamped 0 in the middle, as OBS writes at the end.
        Case c{"end of sequence at 0", {}, {}, {}};
        std::vector<FlvTag> tags = avc;
        tags.insert(tags.begin() + static_cast<std::ptrdiff_t>(tags.size() / 2), FlvTag{9, 0, {0x17, 2, 0, 0, 0}});
        AddTimes(tags, 0, c.pictures, c.audio);
        c.flv = FlvBytes(tags);
        cases.push_back(c);
    }
    for (const auto& second : {std::make_pair("joined, back to 0", &avc), std::make_pair("joined, 2,500 s ahead", &avcLater)}) {
        Case c{second.first, FlvBytes(avc), {}, {}};
        const ByteVector tail = FlvBytes(*second.second);
        c.flv.insert(c.flv.end(), tail.begin(), tail.end());
        AddTimes(avc, 0, c.pictures, c.audio);
        AddTimes(*second.second, JoinOffset(avc, *second.second), c.pictures, c.audio);
        std::sort(c.pictures.begin(), c.pictures.end());
        cases.push_back(c);
    }
    {
        // An H.263 picture stamped 60 ms before the one ahead of it: it takes that one's time.
        Case c{"H.263 picture stamped back", {}, {}, {}};
        std::vector<FlvTag> tags = h263;
        std::vector<std::int64_t> stamps;
        for (FlvTag& tag : tags) {
            if (tag.type == 9 && IsFrame(tag)) {
                if (stamps.size() == 30) {
                    tag.timestamp -= 60;
                }
                stamps.push_back(std::max<std::int64_t>(tag.timestamp, stamps.empty() ? 0 : stamps.back()));
            }
        }
        c.pictures.assign(stamps.begin(), stamps.end());
        c.flv = FlvBytes(tags);
        cases.push_back(c);
    }
    {
        // A writer that stores composition time = -decoding time: the decoding times are used.
        Case c{"composition time = -decoding time", {}, {}, {}};
        std::vector<FlvTag> tags = avc;
        for (FlvTag& tag : tags) {
            if (tag.type == 9 && IsFrame(tag)) {
                const std::uint32_t cts = 0u - tag.timestamp;
                tag.body[2] = static_cast<std::uint8_t>(cts >> 16);
                tag.body[3] = static_cast<std::uint8_t>(cts >> 8);
                tag.body[4] = static_cast<std::uint8_t>(cts);
                c.pictures.push_back(tag.timestamp);
            }
        }
        std::vector<double> unused;
        AddTimes(tags, 0, unused, c.audio);
        c.flv = FlvBytes(tags);
        cases.push_back(c);
    }

    {
        // A live recording that starts mid-GOP: the first five pictures are cut away; the
        // .264 and its timecodes start at the next key frame, where mkvmerge starts too.
        Case c{"cut mid-GOP", {}, {}, {}};
        std::vector<FlvTag> tags;
        int pictures = 0;
        bool key = false;
        std::vector<FlvTag> shown;
        for (const FlvTag& tag : avc) {
            const bool picture = tag.type == 9 && IsFrame(tag);
            if (picture && ++pictures <= 5) {
                continue;
            }
            key = key || (picture && (tag.body[0] >> 4) == 1);
            tags.push_back(tag);
            if (tag.type != 9 || key) {
                shown.push_back(tag);
            }
        }
        std::vector<double> unused;
        AddTimes(shown, 0, c.pictures, unused);
        AddTimes(tags, 0, unused, c.audio);
        c.flv = FlvBytes(tags);
        cases.push_back(c);
    }

    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("clip.flv");
        WriteFile(path, c.flv);
        const MuxedTimes muxed = Remux(path);
        ExpectClose(muxed.pictures, c.pictures, 1.0, "picture");
        if (muxed.aac) {
            ExpectAudioClose(muxed.audio, c.audio, 24.0);
        } else if (muxed.mp3) {
            EXPECT_EQ(muxed.audio.size(), muxed.audioLines);
        }
    }
}

// The README's recipe for one video file and its timecode file: the pictures' times, sorted.
std::vector<double> MuxedPictures(const std::string& video, const std::string& timecodes)
{
    const std::string mkv = video + ".mkv";
    const std::string command = "mkvmerge -q -o " + ShellQuote(mkv) + " --timestamps 0:" + ShellQuote(timecodes) + " "
                                + ShellQuote(video) + " 2>&1";
    const ProcessResult mux = RunShell(command);
    EXPECT_EQ(mux.exitCode, 0) << command << "\n" << mux.output;
    std::vector<double> times = PacketTimes(mkv, "v");
    std::sort(times.begin(), times.end());
    return times;
}

// A live recording that reconnects with another codec, or another picture size: each
// part is a segment of its own, with its own timecode file, and mkvmerge puts every
// picture of each at its time.
TEST(RemuxTest, ACodecOrSizeChangeStartsASegment)
{
    using namespace EnhancedFlv;
    const std::string video = "-f lavfi -i testsrc=size=64x48:rate=25:duration=3 ";
    const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 ";
    const std::string h264 = "-c:v libx264 -preset ultrafast -bf 2 -g 12 -x264-params bframes=2:b-adapt=0 ";
    const std::vector<FlvTag> avc =
        ReadFlvTags(GeneratedFixture("remux-h264-aac.flv", video + tone + h264 + "-c:a aac -b:a 64k" + bitexact));
    const MediaStream hevc = ProbeMediaPackets(GeneratedFixture(
        "remux-hevc.mp4", "-f lavfi -i testsrc=size=64x48:rate=25:duration=2 -pix_fmt yuv420p -c:v libx265 -tag:v "
                          "hvc1 -x265-params bframes=3:keyint=15:log-level=error" + bitexact));
    const std::string smallH263 =
        GeneratedFixture("remux-h263-mp3.flv", video + tone + "-c:v flv -c:a libmp3lame -b:a 64k" + bitexact);
    const std::string largeH263 = GeneratedFixture(
        "remux-h263-96x64.flv", "-f lavfi -i testsrc=size=96x64:rate=25:duration=2 -c:v flv" + bitexact);
    TempDir dir;

    // H.264 and AAC, then codec-12 HEVC from 3.2 s on, as a reconnect gives it: new
    // metadata, a new sequence header.
    FlvBuilder reconnect;
    std::vector<double> firstPictures;
    std::vector<double> unused;
    for (const FlvTag& tag : avc) {
        reconnect.Tag(tag.type, tag.timestamp, tag.body);
    }
    AddTimes(avc, 0, firstPictures, unused);
    const std::int64_t start = 3200;
    reconnect.Tag(18, static_cast<std::uint32_t>(start), avc.front().body);
    reconnect.Tag(9, static_cast<std::uint32_t>(start), LegacyHevcTag(1, 0, 0, hevc.extradata));
    std::vector<double> secondPictures;
    for (const MediaPacket& packet : hevc.packets) {
        reconnect.Tag(9, static_cast<std::uint32_t>(start + packet.dts),
                      LegacyHevcTag(packet.key ? 1 : 2, 1, static_cast<std::int32_t>(packet.pts - packet.dts), packet.data));
        secondPictures.push_back(static_cast<double>(start + packet.pts));
    }
    std::sort(secondPictures.begin(), secondPictures.end());
    reconnect.WriteTo(dir.File("reconnect.flv"));
    ProcessResult run = RunTessaravine({"-v", "-a", "-t", "-o", dir.File("reconnect.flv")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Warning: Segment 2 of the video (HEVC) from 3.2 s, at offset "), std::string::npos)
        << run.output;
    ExpectClose(MuxedPictures(dir.File("reconnect.264"), dir.File("reconnect.txt")), firstPictures, 1.0, "H.264");
    ExpectClose(MuxedPictures(dir.File("reconnect.part2.265"), dir.File("reconnect.part2.txt")), secondPictures, 1.0,
                "HEVC");
    EXPECT_EQ(ProbeVideo(dir.File("reconnect.part2.265")).codec, "hevc");

    // 64x48, then 96x64: an AVI has one frame size. Sorenson H.263 and Screen Video (whose
    // every frame states its size) alike.
    const struct {
        const char* codec; // as the warnings name it
        std::string small;
        std::string large;
    } resizes[] = {
        {"Sorenson H.263", smallH263, largeH263},
        {"Screen",
         GeneratedFixture("remux-flashsv-64x48.flv",
                          "-f lavfi -i testsrc=size=64x48:rate=10:duration=2 -c:v flashsv -g 5" + bitexact),
         GeneratedFixture("remux-flashsv-96x64.flv",
                          "-f lavfi -i testsrc=size=96x64:rate=10:duration=2 -c:v flashsv -g 5" + bitexact)},
    };
    for (const auto& resize : resizes) {
        SCOPED_TRACE(resize.codec);
        FlvBuilder resized;
        std::vector<double> smallPictures;
        std::vector<double> largePictures;
        std::int64_t last = 0;
        for (const FlvTag& tag : ReadFlvTags(resize.small)) {
            if (tag.type == 9) {
                resized.Tag(9, tag.timestamp, tag.body);
                smallPictures.push_back(tag.timestamp);
                last = tag.timestamp;
            }
        }
        for (const FlvTag& tag : ReadFlvTags(resize.large)) {
            if (tag.type == 9) {
                resized.Tag(9, static_cast<std::uint32_t>(last + 40 + tag.timestamp), tag.body);
                largePictures.push_back(static_cast<double>(last + 40 + tag.timestamp));
            }
        }
        resized.WriteTo(dir.File("resized.flv"));
        run = RunTessaravine({"-v", "-t", "-o", dir.File("resized.flv")});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        ExpectClose(MuxedPictures(dir.File("resized.avi"), dir.File("resized.txt")), smallPictures, 1.0, "64x48");
        ExpectClose(MuxedPictures(dir.File("resized.part2.avi"), dir.File("resized.part2.txt")), largePictures, 1.0,
                    "96x64");
        EXPECT_EQ(ProbeVideo(dir.File("resized.avi")).width, 64);
        EXPECT_EQ(ProbeVideo(dir.File("resized.part2.avi")).width, 96);
        // Every picture of both parts decodes as the source's.
        EXPECT_EQ(DecodedFrameMd5s(dir.File("resized.avi")), DecodedFrameMd5s(resize.small));
        EXPECT_EQ(DecodedFrameMd5s(dir.File("resized.part2.avi")), DecodedFrameMd5s(resize.large));
        EXPECT_NE(run.output.find(std::string("Warning: Segment 2 of the video (") + resize.codec + ") from "),
                  std::string::npos)
            << run.output;
    }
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
