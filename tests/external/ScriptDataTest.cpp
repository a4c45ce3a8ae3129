// Script data with -m: cue points as chapters and timed text as subtitles survive the
// README's mkvmerge line (read back by ffprobe), the metadata file parses as JSON, and
// the XMP packet is the tag's bytes.
#include "support/Amf0Builder.h"
#include "support/BuiltFlv.h"
#include "support/EnhancedFlv.h"
#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/FlvTags.h"
#include "support/MediaPackets.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace Ravik {
namespace {

using namespace Ravik::Test;

std::string ReadText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The README's remux line with the chapters and subtitles that exist.
std::string Remux(const std::string& base)
{
    std::string command = "mkvmerge -q -o " + ShellQuote(base + ".mkv");
    if (FileExists(base + ".chapters.txt")) {
        command += " --chapters " + ShellQuote(base + ".chapters.txt");
    }
    command += " --timestamps 0:" + ShellQuote(base + ".txt") + " " + ShellQuote(base + ".avi");
    if (FileExists(base + ".srt")) {
        command += " " + ShellQuote(base + ".srt");
    }
    const ProcessResult result = RunShell(command + " 2>&1");
    EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.output;
    return base + ".mkv";
}

// Lines of a Python program run on the .meta.json: an independent JSON reader.
std::string ReadJson(const std::string& path, const std::string& program)
{
    const ProcessResult result =
        RunShell("python3 -c " + ShellQuote("import json, sys\nd = json.load(open(sys.argv[1]))\n" + program) + " "
                 + ShellQuote(path) + " 2>&1");
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result.output;
}

// The metadata check's verdicts on width and height, with what the tags showed.
std::string SizeVerdicts(const std::string& metaJson)
{
    return ReadJson(metaJson, "c = d['metadataCheck']['fields']\n"
                              "print(*[k + ':' + c[k]['verdict'] + ':' + str(c[k].get('observed')) for k in "
                              "('width', 'height')])");
}

TEST(ScriptDataTest, NavigationCuePointsBecomeTheChaptersOfTheMkv)
{
    REQUIRE_SAMPLES(samples);
    TempDir out;
    const ProcessResult run =
        RunTessaravine({"-v", "-t", "-m", "-d", out.Path(), samples + "/vp6-navcuepoints-antmedia.flv"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string base = out.File("vp6-navcuepoints-antmedia");
    EXPECT_FALSE(FileExists(base + ".srt")); // cue points are no timed text
    const std::string mkv = Remux(base);
    // The navigation cues at their tags' times; the event cues are left out.
    EXPECT_EQ(RunShell("ffprobe -v error -show_entries chapter=start_time:chapter_tags=title -of csv=p=0 "
                       + ShellQuote(mkv))
                  .output,
              "0.010000,NavPoint_0\n0.186000,NavPoint_1\n0.358000,NavPoint_2\n0.540000,NavPoint_3\n"
              "0.661000,NavPoint_4\n");
    // Every script tag in file order, with its time and offset; the claims hold.
    EXPECT_EQ(ReadJson(base + ".meta.json",
                       "for t in d['scriptTags']: print(t['name'], t['time'], t['offset'], t['values'][0]['type'],"
                       " t['values'][0]['value']['name']['value'] if t['name'] == 'onCuePoint' else '')\n"
                       "c = d['metadataCheck']['fields']\n"
                       "print(*[k + ':' + c[k]['verdict'] for k in ('duration', 'width', 'height', 'videocodecid')])"),
              "onMetaData 0 13 ecmaArray \nonCuePoint 0 818 ecmaArray CuePoint_0\n"
              "onCuePoint 10 3185 ecmaArray NavPoint_0\nonCuePoint 178 11851 ecmaArray CuePoint_1\n"
              "onCuePoint 186 11935 ecmaArray NavPoint_1\nonCuePoint 356 21047 ecmaArray CuePoint_2\n"
              "onCuePoint 358 21131 ecmaArray NavPoint_2\nonCuePoint 531 30396 ecmaArray CuePoint_3\n"
              "onCuePoint 540 30480 ecmaArray NavPoint_3\nonCuePoint 661 37085 ecmaArray NavPoint_4\n"
              "onCuePoint 666 40801 ecmaArray CuePoint_4\n"
              "duration:agrees width:agrees height:agrees videocodecid:agrees\n");
}

TEST(ScriptDataTest, TimedTextBecomesSubtitlesThatEndWhereTheNextBegins)
{
    TempDir work;
    {
        std::ofstream srt(work.File("subs.srt"), std::ios::binary);
        srt << "1\n00:00:00,500 --> 00:00:01,500\nHello\n\n"
               "2\n00:00:02,000 --> 00:00:03,000\nW\xC3\xB6rld\nzweite Zeile\n\n"
               "3\n00:00:03,200 --> 00:00:03,400\nEnde\n\n";
    }
    const std::string flv = work.File("talk.flv");
    const ProcessResult made =
        RunShell("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10:duration=4 -i " + ShellQuote(work.File("subs.srt"))
                 + " -fflags +bitexact -c:v flv1 -c:s text -f flv " + ShellQuote(flv) + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const ProcessResult run = RunTessaravine({"-v", "-t", "-m", "-d", work.Path(), flv});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string mkv = Remux(work.File("talk"));
    // ffmpeg's FLV keeps only the starts: each cue lasts until the next, the last until
    // the last picture (3.9 s).
    EXPECT_EQ(RunShell("ffprobe -v error -select_streams s -show_entries packet=pts_time,duration_time -of csv=p=0 "
                       + ShellQuote(mkv))
                  .output,
              "0.500000,1.500000\n2.000000,1.200000\n3.200000,0.700000\n");
    // mkvextract writes the subtitle track back as SRT (after a byte-order mark).
    const std::string extracted = work.File("back.srt");
    ASSERT_EQ(RunShell("mkvextract " + ShellQuote(mkv) + " tracks 1:" + ShellQuote(extracted) + " >/dev/null").exitCode, 0);
    EXPECT_EQ(ReadText(extracted),
              "\xEF\xBB\xBF" "1\n00:00:00,500 --> 00:00:02,000\nHello\n\n"
              "2\n00:00:02,000 --> 00:00:03,200\nW\xC3\xB6rld\nzweite Zeile\n\n"
              "3\n00:00:03,200 --> 00:00:03,900\nEnde\n\n");
}

// The packet as the tag stores it: the "liveXML" string (2-byte length) or long string (4).
std::string LiveXml(const ByteVector& body)
{
    const std::string bytes(body.begin(), body.end());
    const std::string name = std::string("\x00\x07", 2) + "liveXML";
    const std::size_t at = bytes.find(name);
    if (at == std::string::npos) {
        return std::string();
    }
    std::size_t position = at + name.size();
    const bool longString = bytes.at(position) == 0x0C;
    std::size_t length = 0;
    for (int i = 0; i < (longString ? 4 : 2); ++i) {
        length = length << 8 | static_cast<std::uint8_t>(bytes.at(++position));
    }
    return bytes.substr(position + 1, length);
}

TEST(ScriptDataTest, TheXmpPacketIsWrittenByteForByte)
{
    REQUIRE_SAMPLES(samples);
    const std::string flv = samples + "/vp6alpha-mp3-22k-onxmp-talkingheads.flv";
    std::string packet;
    for (const FlvTag& tag : ReadFlvTags(flv)) {
        if (tag.type == 18 && packet.empty()) {
            packet = LiveXml(tag.body);
        }
    }
    ASSERT_GT(packet.size(), 10000u);
    TempDir out;
    const ProcessResult run = RunTessaravine({"-m", "-d", out.Path(), flv});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string xmp = ReadText(out.File("vp6alpha-mp3-22k-onxmp-talkingheads.xmp"));
    EXPECT_EQ(xmp.size(), packet.size());
    EXPECT_TRUE(xmp == packet);
    EXPECT_EQ(xmp.compare(0, 17, "<?xpacket begin=\""), 0);
    // The metadata check: the VP6 key frame's size with its cropping, the frame rate and
    // the codecs agree; the file claims nothing about the audio's rate and channels.
    EXPECT_EQ(ReadJson(out.File("vp6alpha-mp3-22k-onxmp-talkingheads.meta.json"),
                       "c = d['metadataCheck']['fields']\n"
                       "print(*[k + ':' + c[k]['verdict'] for k in sorted(c)])"),
              "audiochannels:not claimed audiocodecid:agrees audiosamplerate:not claimed duration:agrees "
              "framerate:agrees height:agrees videocodecid:agrees width:agrees\n");
}

// H.264 and HEVC state their size in the sequence parameter set of the configuration
// record, cropped to a size that is no multiple of the coding blocks: 4:2:0, 4:4:4 and
// interlaced H.264 (cropping in other units), HEVC in both FLV layouts.
TEST(ScriptDataTest, TheMetadataCheckReadsTheSizeOfH264AndHevc)
{
    const std::string source = "-f lavfi -i testsrc2=size=170x100:rate=25:duration=0.2 ";
    const std::string hevc =
        GeneratedFixture("size-hevc-170x100.mp4", source + "-pix_fmt yuv420p -c:v libx265 -x265-params log-level=error");
    const struct {
        const char* name;
        std::string clip;
        const char* layout; // "avc", "hevc" (codec 12) or "hvc1" (Enhanced FLV)
    } cases[] = {
        {"H.264 4:2:0", GeneratedFixture("size-h264-170x100.mp4", source + "-pix_fmt yuv420p -c:v libx264"), "avc"},
        {"H.264 4:4:4", GeneratedFixture("size-h264-444-170x100.mp4", source + "-pix_fmt yuv444p -c:v libx264"), "avc"},
        {"H.264 interlaced",
         GeneratedFixture("size-h264-tff-170x100.mp4", source + "-pix_fmt yuv420p -c:v libx264 -flags +ildct+ilme "
                                                               "-x264-params tff=1"),
         "avc"},
        {"HEVC, codec 12", hevc, "hevc"},
        {"HEVC, Enhanced FLV", hevc, "hvc1"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MediaStream stream = ProbeMediaPackets(c.clip);
        ASSERT_EQ(stream.width, 170);
        ASSERT_EQ(stream.height, 100);
        FlvBuilder flv;
        flv.Tag(18, 0, Amf0::ScriptBody("onMetaData", {Amf0::EcmaArray({{"width", Amf0::Number(170)},
                                                                         {"height", Amf0::Number(112)}})}));
        const std::string layout = c.layout;
        ByteVector header = {0x17, 0, 0, 0, 0};
        if (layout == "avc") {
            header.insert(header.end(), stream.extradata.begin(), stream.extradata.end());
            flv.Tag(9, 0, header);
        } else if (layout == "hevc") {
            flv.Tag(9, 0, EnhancedFlv::LegacyHevcTag(EnhancedFlv::KeyFrame, 0, 0, stream.extradata));
        } else {
            // An empty record first, as some encoders send it.
            flv.Tag(9, 0, EnhancedFlv::VideoTag(EnhancedFlv::KeyFrame, EnhancedFlv::SequenceStart, "hvc1", {}));
            flv.Tag(9, 0, EnhancedFlv::VideoTag(EnhancedFlv::KeyFrame, EnhancedFlv::SequenceStart, "hvc1",
                                                stream.extradata));
        }
        flv.WriteTo(dir.File("clip.flv"));
        const ProcessResult run = RunTessaravine({"-m", "-o", "-d", dir.Path(), dir.File("clip.flv")});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(SizeVerdicts(dir.File("clip.meta.json")),
                  "width:agrees:170 height:differs:100\n");
    }
}

// The shapes other muxers write: a sequence header of Annex B units (H.264, HEVC), and
// pictures that carry their own parameter sets where no sequence header came (Annex B
// H.264, length-prefixed HEVC): the size comes from the first SPS all the same.
TEST(ScriptDataTest, TheMetadataCheckReadsTheSizeOfAnnexBHeadersAndOfPictures)
{
    ASSERT_EQ(ProbeMediaPackets(EncodedVideoClip("hvc1")).width, 176);
    TempDir dir;
    const struct {
        const char* name;
        std::string flv;
        bool dropSequenceHeader;
    } cases[] = {
        {"H.264, Annex B sequence header", AnnexBHeaderAvcFlv(dir.File("a.flv")), false},
        {"HEVC, Annex B sequence header", AnnexBHeaderHevcFlv(dir.File("b.flv")), false},
        {"H.264, Annex B pictures without a sequence header", AnnexBAvcFlv(dir.File("c.flv")), true},
        {"HEVC, parameter sets in band without a sequence header", InBandHevcFlv(dir.File("d.flv")), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlvBuilder flv;
        flv.Tag(18, 0, Amf0::ScriptBody("onMetaData", {Amf0::EcmaArray({{"width", Amf0::Number(176)},
                                                                         {"height", Amf0::Number(120)}})}));
        std::size_t headers = 0;
        for (const FlvTag& tag : ReadFlvTags(c.flv)) {
            // Legacy H.264 and codec-12 HEVC: packet type 0 is the sequence header.
            const bool header = tag.type == 9 && tag.body.size() > 1 && tag.body[1] == 0;
            headers += header;
            if (!(header && c.dropSequenceHeader)) {
                flv.Tag(tag.type, tag.timestamp, tag.body);
            }
        }
        ASSERT_EQ(headers, 1u);
        flv.WriteTo(dir.File("clip.flv"));
        const ProcessResult run = RunTessaravine({"-m", "-o", "-d", dir.Path(), dir.File("clip.flv")});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(SizeVerdicts(dir.File("clip.meta.json")),
                  "width:agrees:176 height:differs:144\n");
    }
}

} // namespace
} // namespace Ravik
