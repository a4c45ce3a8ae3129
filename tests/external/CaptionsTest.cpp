// The .cc.srt files hold what ffmpeg's own caption decoder shows on the same stream
// (movie=...[out+subcc], which decodes the pictures and hands on their A/53 user data):
// the same texts, each cue within a frame of ffmpeg's times.
#include "support/CaptionStream.h"
#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "util/JsonReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using namespace Ravik::Test;
using Ravik::ByteVector;

namespace {

const int frameMs = 34; // one picture at 30 fps, rounded up
const int pictures = 360;

struct Cue {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::string text;
};

std::int64_t SrtTime(const std::string& text)
{
    int h = 0, m = 0, s = 0, ms = 0;
    if (std::sscanf(text.c_str(), "%d:%d:%d,%d", &h, &m, &s, &ms) != 4) {
        ADD_FAILURE() << "not an SRT time: " << text;
    }
    return ((h * 60 + m) * 60 + s) * 1000LL + ms;
}

// ffmpeg's SRT keeps the decoder's styling: <font ...> tags, {\\an7} and CR LF.
std::string PlainText(const std::string& text)
{
    std::string plain;
    char skipUntil = 0;
    for (const char c : text) {
        if (skipUntil) {
            skipUntil = c == skipUntil ? 0 : skipUntil;
        } else if (c == '<' || c == '{') {
            skipUntil = c == '<' ? '>' : '}';
        } else if (c != '\r') {
            plain += c;
        }
    }
    return plain;
}

std::vector<Cue> ParseSrt(const std::string& srt)
{
    std::vector<Cue> cues;
    std::istringstream in(srt);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find(" --> ") == std::string::npos) {
            continue;
        }
        Cue cue;
        cue.start = SrtTime(line.substr(0, line.find(" --> ")));
        cue.end = SrtTime(line.substr(line.find(" --> ") + 5));
        while (std::getline(in, line) && !line.empty()) {
            cue.text += (cue.text.empty() ? "" : "\n") + line;
        }
        cue.text = PlainText(cue.text);
        cues.push_back(cue);
    }
    return cues;
}

std::string Dump(const std::vector<Cue>& cues)
{
    std::string text;
    for (const Cue& cue : cues) {
        text += std::to_string(cue.start) + "-" + std::to_string(cue.end) + " [" + cue.text + "]\n";
    }
    return text;
}

// ffmpeg's caption decoder on the file's first video stream, times on the file's clock.
std::vector<Cue> FfmpegCues(const std::string& path, const std::string& srtPath)
{
    const ProcessResult result = RunShell("ffmpeg -v error -y -copyts -f lavfi -i "
                                          + ShellQuote("movie=" + path + "[out+subcc]") + " -map 0:1 "
                                          + ShellQuote(srtPath) + " && echo ok");
    EXPECT_NE(result.output.find("ok"), std::string::npos) << "ffmpeg failed on " << path;
    return ParseSrt(ReadText(srtPath));
}

// Same texts; the same times within a frame, but for a roll-up or paint-on screen begun
// on an empty one, which ffmpeg starts at the erase before it and the program at its
// first character (a few pairs later).
void ExpectSameCues(const std::vector<Cue>& expected, const std::vector<Cue>& actual, std::int64_t shift = 0)
{
    ASSERT_EQ(expected.size(), actual.size()) << "expected:\n" << Dump(expected) << "actual:\n" << Dump(actual);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].text, actual[i].text) << "cue " << i;
        const std::int64_t start = actual[i].start - shift - expected[i].start;
        EXPECT_TRUE(start >= -frameMs && start <= 4 * frameMs) << "cue " << i << ": " << start << " ms";
        EXPECT_LE(std::llabs(actual[i].end - shift - expected[i].end), frameMs) << "cue " << i;
    }
}

std::string H264Clip()
{
    return GeneratedFixture("captions-h264-bframes.flv",
                            "-f lavfi -i color=c=gray:size=64x48:rate=30:duration=12 -c:v libx264 -preset veryfast"
                            " -bf 3 -g 60 -threads 1 -pix_fmt yuv420p -fflags +bitexact -flags +bitexact");
}

// CC1: pop-on with special and extended characters, roll-up, paint-on; CC3 (field 2):
// pop-on in channel 1 of field 2.
CaptionScript FullScript(bool field1, bool field2)
{
    CaptionScript script;
    if (field1) {
        script.Control(0, miscControl, RCL).Control(0, miscControl, ENM).Row(0, 14).Text(0, "HELLO");
        script.Row(0, 15).Text(0, "WORLD ").Pair(0, 0x11, 0x37).Text(0, " 1").Pair(0, 0x11, 0x32);
        script.Control(0, miscControl, EOC);
        script.At(0, 45).Control(0, miscControl, RCL).Row(0, 15).Text(0, "CAFE").Pair(0, 0x12, 0x21);
        script.Text(0, " A").Pair(0, 0x12, 0x20).Text(0, " n~").Control(0, miscControl, EOC);
        script.At(0, 80).Control(0, miscControl, EDM);
        script.At(0, 100).Control(0, miscControl, RU2).Control(0, miscControl, EDM).Text(0, "ROLL ONE");
        script.At(0, 130).Control(0, miscControl, CR).Text(0, "ROLL TWO");
        script.At(0, 160).Control(0, miscControl, CR).Text(0, "ROLL THREE");
        script.At(0, 190).Control(0, miscControl, CR);
        script.At(0, 210).Control(0, miscControl, EDM);
        script.At(0, 230).Control(0, miscControl, RDC).Row(0, 3).Control(0, miscControl, EDM).Text(0, "PAINT");
        script.At(0, 250).Text(0, " ON");
        script.At(0, 280).Control(0, miscControl, EDM);
    }
    if (field2) {
        script.At(1, 20).Control(1, miscControl, RCL).Row(1, 15).Text(1, "FIELD TWO").Control(1, miscControl, EOC);
        script.At(1, 150).Control(1, miscControl, EDM);
    }
    return script;
}

struct Layout {
    const char* name;
    NalLayout layout;
};

class CaptionsH264Test : public ::testing::TestWithParam<Layout> {};

TEST_P(CaptionsH264Test, SrtHasWhatFfmpegDecodes)
{
    TempDir dir;
    const NalLayout layout = GetParam().layout;
    // ffmpeg reads no Annex B picture behind a length-prefixed record: its judge is the same
    // stream with 4-byte lengths.
    const NalLayout judged = layout.annexB ? NalLayout{4, false} : layout;
    WriteFile(dir.File("judge.flv"), CaptionedAvcFlv(H264Clip(), FullScript(true, true), judged));
    WriteFile(dir.File("clip.flv"), CaptionedAvcFlv(H264Clip(), FullScript(true, true), layout));
    const std::vector<Cue> cc1 = FfmpegCues(dir.File("judge.flv"), dir.File("ffmpeg.srt"));
    ASSERT_EQ(cc1.size(), 7u) << Dump(cc1);
    WriteFile(dir.File("field2.flv"), CaptionedAvcFlv(H264Clip(), FullScript(false, true), judged));
    const std::vector<Cue> cc3 = FfmpegCues(dir.File("field2.flv"), dir.File("ffmpeg3.srt"));
    ASSERT_EQ(cc3.size(), 1u) << Dump(cc3);

    const ProcessResult run = RunTessaravine({"-c", dir.File("clip.flv")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    ExpectSameCues(cc1, ParseSrt(ReadText(dir.File("clip.cc.srt"))));
    ExpectSameCues(cc3, ParseSrt(ReadText(dir.File("clip.cc3.srt"))));
    EXPECT_FALSE(FileExists(dir.File("clip.cc2.srt")));
}

INSTANTIATE_TEST_SUITE_P(NalLayouts, CaptionsH264Test,
                         ::testing::Values(Layout{"Length4", {4, false}}, Layout{"Length2", {2, false}},
                                           Layout{"Length1", {1, false}}, Layout{"AnnexB", {4, true}}),
                         [](const ::testing::TestParamInfo<Layout>& info) { return info.param.name; });

// ffmpeg 5.1 reads no HEVC in FLV: the judge is the same stream in Matroska.
TEST(CaptionsTest, HevcSrtHasWhatFfmpegDecodesFromTheSameStream)
{
    TempDir dir;
    const std::string mp4 = GeneratedFixture("captions-hevc-bframes.mp4",
                                             "-f lavfi -i color=c=gray:size=64x48:rate=30:duration=12 -c:v libx265"
                                             " -preset veryfast -x265-params bframes=3:keyint=60:log-level=0"
                                             " -threads 1 -pix_fmt yuv420p -fflags +bitexact -flags +bitexact");
    const MediaStream stream = CaptionedHevc(mp4, FullScript(true, false));
    ASSERT_TRUE(std::any_of(stream.packets.begin(), stream.packets.end(),
                            [](const MediaPacket& packet) { return packet.pts != packet.dts; }))
        << "no B-frames";
    WriteFile(dir.File("judge.mkv"), HevcMatroska(stream));
    const std::vector<Cue> expected = FfmpegCues(dir.File("judge.mkv"), dir.File("ffmpeg.srt"));
    ASSERT_EQ(expected.size(), 7u) << Dump(expected);
    for (const NalLayout layout : {NalLayout{4, false}, NalLayout{2, false}, NalLayout{4, true}}) {
        SCOPED_TRACE(layout.annexB ? "Annex B" : std::to_string(layout.lengthSize) + "-byte lengths");
        WriteFile(dir.File("clip.flv"), HevcFlv(stream, layout));
        const ProcessResult run = RunTessaravine({"-c", "-o", dir.File("clip.flv")});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        ExpectSameCues(expected, ParseSrt(ReadText(dir.File("clip.cc.srt"))));
    }
}

TEST(CaptionsTest, StreamWithoutCaptionsWritesNoFile)
{
    TempDir dir;
    WriteFile(dir.File("clip.flv"), CaptionedAvcFlv(H264Clip(), CaptionScript(), NalLayout{}));
    const ProcessResult run = RunTessaravine({"-c", dir.File("clip.flv")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ListDirectory(dir.Path()), std::vector<std::string>{"clip.flv"});
}

} // namespace

namespace {

// A recording three times as long as the clusters are held for captions, its cues spread
// over it: one shown for 10 s, one that begins long after the clusters of its start could
// have gone, a roll-up, and CC3.
CaptionScript LongScript()
{
    CaptionScript script;
    script.Control(0, miscControl, RCL).Row(0, 15).Text(0, "FIRST").Control(0, miscControl, EOC);
    script.At(0, 60).Control(0, miscControl, EDM);
    script.At(0, 600).Control(0, miscControl, RCL).Row(0, 14).Text(0, "SHOWN FOR").Row(0, 15).Text(0, "TEN SECONDS");
    script.Control(0, miscControl, EOC);
    script.At(0, 900).Control(0, miscControl, EDM);
    script.At(0, 1200).Control(0, miscControl, RU2).Control(0, miscControl, EDM).Text(0, "ROLLING");
    script.At(0, 1260).Control(0, miscControl, CR).Text(0, "ON");
    script.At(0, 1320).Control(0, miscControl, CR);
    script.At(0, 1350).Control(0, miscControl, EDM);
    script.At(1, 300).Control(1, miscControl, RCL).Row(1, 15).Text(1, "OTHER FIELD").Control(1, miscControl, EOC);
    script.At(1, 420).Control(1, miscControl, EDM);
    return script;
}

// The subtitle streams of a Matroska file by their titles, as ffprobe reads them.
std::vector<std::string> SubtitleTitles(const std::string& mkv)
{
    const ProcessResult probe =
        RunShell("ffprobe -v error -select_streams s -show_entries stream_tags=title -of csv=p=0 " + ShellQuote(mkv));
    std::vector<std::string> titles;
    std::istringstream in(probe.output);
    std::string line;
    while (std::getline(in, line)) {
        titles.push_back(line);
    }
    return titles;
}

std::vector<Cue> MatroskaCues(const std::string& mkv, std::size_t stream, const std::string& srtPath)
{
    const ProcessResult result = RunShell("ffmpeg -v error -y -copyts -i " + ShellQuote(mkv) + " -map 0:s:"
                                          + std::to_string(stream) + " " + ShellQuote(srtPath) + " && echo ok");
    EXPECT_NE(result.output.find("ok"), std::string::npos) << result.output;
    return ParseSrt(ReadText(srtPath));
}

// What mpv shows of its first subtitle track while it plays: each new text with the playing
// position when it appeared and the start and end mpv gives the cue, rows joined by "|".
// The position is taken when the observer runs, which lags on a busy machine.
struct Shown {
    double position, start, end;
    std::string text;
};

std::vector<Shown> MpvShows(const std::string& mkv, const std::string& scriptPath)
{
    WriteFile(scriptPath,
              Ravik::StringToBytes(
                  "mp.observe_property('sub-text', 'string', function(_, v)\n"
                  "  if v and v ~= '' then\n"
                  "    io.stdout:write(string.format('%.3f %.3f %.3f %s\\n', mp.get_property_number('time-pos') or -1,\n"
                  "                                  mp.get_property_number('sub-start') or -1,\n"
                  "                                  mp.get_property_number('sub-end') or -1, (v:gsub('\\n', '|'))))\n"
                  "  end\n"
                  "end)\n"));
    const ProcessResult mpv =
        RunShell("timeout 120 mpv --no-config --vo=null --ao=null --untimed --rebase-start-time=no --sid=1 "
                 "--msg-level=all=error --script="
                 + ShellQuote(scriptPath) + " " + ShellQuote(mkv) + " 2>&1");
    EXPECT_EQ(mpv.exitCode, 0) << mpv.output;
    std::vector<Shown> shown;
    std::istringstream in(mpv.output);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Shown cue;
        if (!(fields >> cue.position >> cue.start >> cue.end) || fields.get() != ' ') {
            ADD_FAILURE() << "mpv said: " << line;
            continue;
        }
        std::getline(fields, cue.text);
        shown.push_back(cue);
    }
    return shown;
}

} // namespace

// With --mkv, each channel with text is a subtitle track named after it, its cues those of
// the .cc.srt (on the file's clock), and mpv shows them as it plays; without -c the .mkv
// has them all the same, and no .cc.srt is written.
TEST(CaptionsTest, MkvCarriesEachChannelAsSubtitleTrack)
{
    TempDir dir;
    const std::string clip = GeneratedFixture("captions-h264-long.flv",
                                              "-f lavfi -i color=c=gray:size=64x48:rate=30:duration=48 -c:v libx264"
                                              " -preset veryfast -bf 3 -g 60 -threads 1 -pix_fmt yuv420p"
                                              " -fflags +bitexact -flags +bitexact");
    WriteFile(dir.File("clip.flv"), CaptionedAvcFlv(clip, LongScript(), NalLayout{}));
    const ProcessResult run = RunTessaravine({"-c", "--mkv", "--report", dir.File("clip.flv")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<Cue> cc1 = ParseSrt(ReadText(dir.File("clip.cc.srt")));
    const std::vector<Cue> cc3 = ParseSrt(ReadText(dir.File("clip.cc3.srt")));
    ASSERT_EQ(cc1.size(), 5u) << Dump(cc1);
    ASSERT_EQ(cc3.size(), 1u) << Dump(cc3);

    const std::string mkv = dir.File("clip.mkv");
    const std::vector<std::string> titles = SubtitleTitles(mkv);
    ASSERT_EQ(titles.size(), 2u) << run.output;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        SCOPED_TRACE(titles[i]);
        ASSERT_TRUE(titles[i] == "CC1" || titles[i] == "CC3");
        const std::vector<Cue>& expected = titles[i] == "CC1" ? cc1 : cc3;
        const std::vector<Cue> actual = MatroskaCues(mkv, i, dir.File("track" + std::to_string(i) + ".srt"));
        EXPECT_EQ(Dump(expected), Dump(actual));
    }

    // mpv's first subtitle track: the first to begin, which is CC1's.
    ASSERT_EQ(titles[0], "CC1");
    const auto shown = MpvShows(mkv, dir.File("subtitles.lua"));
    ASSERT_EQ(shown.size(), cc1.size());
    for (std::size_t i = 0; i < cc1.size(); ++i) {
        std::string text = cc1[i].text;
        std::replace(text.begin(), text.end(), '\n', '|');
        EXPECT_EQ(shown[i].text, text);
        EXPECT_NEAR(shown[i].start * 1000, static_cast<double>(cc1[i].start), 1.0) << text;
        EXPECT_NEAR(shown[i].end * 1000, static_cast<double>(cc1[i].end), 1.0) << text;
        // Shown while its time lasts, not only when the file's end flushes it out.
        EXPECT_GE(shown[i].position * 1000, static_cast<double>(cc1[i].start) - 2.0 * frameMs) << text;
        EXPECT_LT(shown[i].position * 1000, static_cast<double>(cc1[i].end)) << text;
    }

    // The report names the .cc.srt files and the container's caption tracks, as its schema has them.
    const Ravik::JsonValue report = Ravik::ParseJson(ReadText(dir.File("clip.report.json")));
    const auto& captions = report.At("captions").items;
    ASSERT_EQ(captions.size(), 2u);
    EXPECT_EQ(captions[0].At("channel").Text(), "CC1");
    EXPECT_EQ(captions[0].At("cues").Unsigned(), cc1.size());
    EXPECT_EQ(captions[0].At("file.path").Text(), dir.File("clip.cc.srt"));
    EXPECT_EQ(captions[0].At("file.bytes").Unsigned(), ReadText(dir.File("clip.cc.srt")).size());
    EXPECT_EQ(captions[1].At("channel").Text(), "CC3");
    EXPECT_EQ(captions[1].At("file.path").Text(), dir.File("clip.cc3.srt"));
    std::vector<std::string> named;
    for (const Ravik::JsonValue& track : report.At("containers").items.at(0).At("tracks").items) {
        named.push_back(track.At("kind").Text() + ":" + track.At("codec").Text() + ":" + track.At("name").Text());
    }
    EXPECT_EQ(named, (std::vector<std::string>{"video:h264:", "subtitles:subrip:CC1", "subtitles:subrip:CC3"}));
    const ProcessResult validation =
        RunShell("python3 -c 'import json, sys, jsonschema\n"
                 "jsonschema.validate(json.load(open(sys.argv[2])), json.load(open(sys.argv[1])), "
                 "cls=jsonschema.Draft202012Validator)\n"
                 "print(\"valid\")' "
                 + ShellQuote(std::string(TESSARAVINE_SOURCE_DIR) + "/doc/report.schema.json") + " "
                 + ShellQuote(dir.File("clip.report.json")) + " 2>&1");
    EXPECT_EQ(validation.output, "valid\n");

    TempDir plain;
    WriteFile(plain.File("clip.flv"), Ravik::StringToBytes(ReadText(dir.File("clip.flv"))));
    const ProcessResult mkvOnly = RunTessaravine({"--mkv", "--report", plain.File("clip.flv")});
    ASSERT_EQ(mkvOnly.exitCode, 0) << mkvOnly.output;
    EXPECT_EQ(ListDirectory(plain.Path()), (std::vector<std::string>{"clip.flv", "clip.mkv", "clip.report.json"}));
    const Ravik::JsonValue plainReport = Ravik::ParseJson(ReadText(plain.File("clip.report.json")));
    ASSERT_EQ(plainReport.At("captions").items.size(), 2u);
    EXPECT_TRUE(plainReport.At("captions").items[0].At("file").IsNull());
    EXPECT_EQ(SubtitleTitles(plain.File("clip.mkv")), titles);
    EXPECT_EQ(Dump(MatroskaCues(plain.File("clip.mkv"), 0, plain.File("track0.srt"))), Dump(cc1));
}

namespace {

// The pictures' presentation times in order, as ffprobe reads the file's packets.
std::vector<std::int64_t> PresentationTimes(const std::string& flv)
{
    const ProcessResult probe =
        RunShell("ffprobe -v error -select_streams v -show_entries packet=pts -of csv=p=0 " + ShellQuote(flv));
    std::vector<std::int64_t> times;
    std::istringstream in(probe.output);
    std::string line;
    while (std::getline(in, line)) {
        times.push_back(std::atoll(line.c_str()));
    }
    std::sort(times.begin(), times.end());
    return times;
}

Ravik::ByteVector Bytes(std::initializer_list<std::uint8_t> bytes, const std::string& text = std::string())
{
    Ravik::ByteVector all(bytes);
    all.insert(all.end(), text.begin(), text.end());
    return all;
}

} // namespace

// CEA-708 services carried in the pictures (B-frames, beside CC1): <stem>.svc1.srt and
// <stem>.svc2.srt with each cue at the presentation time of the picture whose cc_data
// completes the command (ffprobe's packet times), and the services as tracks of the .mkv.
// No decoder of CEA-708 text is at hand to judge the texts: they are those the commands write.
TEST(CaptionsTest, DtvccServicesInPicturesBecomeServiceFiles)
{
    TempDir dir;
    CaptionScript script;
    script.Control(0, miscControl, RCL).Row(0, 15).Text(0, "SIX OH EIGHT").Control(0, miscControl, EOC);
    script.At(0, 90).Control(0, miscControl, EDM);
    // Service 1: a hidden window written at picture 30 (its packet spans two pictures),
    // shown at 60, deleted at 120. Service 2: a visible window written at 45 (done at 46),
    // cleared at 150.
    const std::uint8_t df1Hidden[] = {0x99, 0x00, 0x00, 0x00, 0x01, 0x1F, 0x09};
    const std::uint8_t df0Visible[] = {0x98, 0x20, 0x00, 0x00, 0x00, 0x1F, 0x09};
    Ravik::ByteVector window1(std::begin(df1Hidden), std::end(df1Hidden));
    const std::string hello = "HELLO 708";
    window1.insert(window1.end(), hello.begin(), hello.end());
    window1.push_back(0x0D);
    const std::string second = "ROW TWO";
    window1.insert(window1.end(), second.begin(), second.end());
    script.Dtvcc(30, {{1, window1}});
    script.Dtvcc(60, {{1, Bytes({0x8B, 0x02})}});
    script.Dtvcc(120, {{1, Bytes({0x8C, 0x02})}});
    Ravik::ByteVector window2(std::begin(df0Visible), std::end(df0Visible));
    const std::string other = "SERVICE TWO";
    window2.insert(window2.end(), other.begin(), other.end());
    script.Dtvcc(45, {{2, window2}});
    script.Dtvcc(150, {{2, Bytes({0x88, 0x01})}});
    WriteFile(dir.File("clip.flv"), CaptionedAvcFlv(H264Clip(), script, NalLayout{}));

    const std::vector<std::int64_t> times = PresentationTimes(dir.File("clip.flv"));
    ASSERT_EQ(times.size(), static_cast<std::size_t>(pictures));
    const ProcessResult run = RunTessaravine({"-c", "--mkv", dir.File("clip.flv")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<Cue> service1 = ParseSrt(ReadText(dir.File("clip.svc1.srt")));
    const std::vector<Cue> service2 = ParseSrt(ReadText(dir.File("clip.svc2.srt")));
    EXPECT_EQ(Dump(service1), Dump({Cue{times[60], times[120], "HELLO 708\nROW TWO"}}));
    EXPECT_EQ(Dump(service2), Dump({Cue{times[46], times[150], "SERVICE TWO"}}));
    EXPECT_EQ(ParseSrt(ReadText(dir.File("clip.cc.srt"))).at(0).text, "SIX OH EIGHT");
    EXPECT_FALSE(FileExists(dir.File("clip.svc3.srt")));

    const std::vector<std::string> titles = SubtitleTitles(dir.File("clip.mkv"));
    ASSERT_EQ(titles, (std::vector<std::string>{"CC1", "SVC1", "SVC2"})) << run.output;
    EXPECT_EQ(Dump(MatroskaCues(dir.File("clip.mkv"), 1, dir.File("svc1.srt"))), Dump(service1));
    EXPECT_EQ(Dump(MatroskaCues(dir.File("clip.mkv"), 2, dir.File("svc2.srt"))), Dump(service2));
}
