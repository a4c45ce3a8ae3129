// Every output of the real samples, of ffmpeg-made FLV files of each legacy codec, of
// Enhanced FLV files made from ffmpeg clips and of the shapes other FLV writers produce
// (support/BuiltFlv.h), and their MP4 files (--mp4), opened and decoded by VLC, GStreamer and mpv: no player may turn
// a stream down or report an error. One test per source, so that CTest runs them side by side.
#include "support/BuiltFlv.h"
#include "support/Fixtures.h"
#include "support/ByteReads.h"
#include "support/FlvBuilder.h"
#include "support/FlvTags.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/VideoProbe.h"
#include "codec/MpegAudioHeader.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Ravik {
namespace {

using namespace Ravik::Test;

const std::string bitexact = " -fflags +bitexact -flags:v +bitexact -flags:a +bitexact";
const std::string picture = "-f lavfi -i testsrc2=size=176x144:rate=25:duration=2 ";
const std::string sine = "-f lavfi -i sine=frequency=440:duration=2:sample_rate=";

// ffmpeg's FLV muxer, one file per legacy codec it can write.
const struct {
    const char* name;
    std::string arguments;
} legacyFiles[] = {
    {"players-h263-mp3.flv", picture + sine + "44100 -c:v flv -c:a libmp3lame -b:a 64k"},
    {"players-h264-aac.flv", picture + sine + "44100 -c:v libx264 -bf 2 -g 15 -c:a aac -b:a 64k"},
    {"players-mp3-vbr.flv", sine + "44100 -c:a libmp3lame -q:a 2"},
    {"players-aac-mono.flv", sine + "22050 -ac 1 -c:a aac -b:a 32k"},
    {"players-pcm-s16.flv", sine + "22050 -ac 2 -c:a pcm_s16le"},
    {"players-pcm-u8.flv", sine + "11025 -ac 1 -c:a pcm_u8"},
    {"players-alaw.flv", sine + "8000 -c:a pcm_alaw"},
    {"players-mulaw.flv", sine + "8000 -c:a pcm_mulaw"},
    {"players-speex.flv", sine + "16000 -c:a libspeex"},
};

// Enhanced FLV: every video FourCC once, each with one of the audio FourCCs.
const struct {
    const char* video;
    const char* audio;
} enhancedFiles[] = {
    {"avc1", "mp4a"}, {"hvc1", "Opus"}, {"av01", "fLaC"}, {"vp09", "ac-3"}, {"vp08", "ec-3"},
};

struct Source {
    std::string name;
    // Makes (or finds) the FLV file; dir is the test's own directory.
    std::function<std::string(const TempDir& dir)> make;
    // Shapes only: what ffmpeg decodes the pictures of the video from (the FLV itself
    // where it reads the FLV), and words the console must print.
    std::function<std::string(const std::string& flv)> reference = nullptr;
    std::vector<std::string> warningWords = {};
};

// The shapes other writers give (support/BuiltFlv.h) that the README route and the players
// must take whole: Red5's delimiters with and without a start mid-GOP (repeated sequence
// headers) and an end of sequence, Annex B sequence headers, an encoder restarted without
// an IDR picture, VBR MP3, Speex and PCM that lost packets.
std::vector<Source> Shapes()
{
    const auto hevcClip = [](const std::string&) { return EncodedVideoClip("hvc1"); };
    return {
        {"shape-aud-first-avc", [](const TempDir& dir) { return AudFirstAvcFlv(dir.File("aud.flv")); }},
        {"shape-aud-first-avc-mid-gop-eos",
         [](const TempDir& dir) { return AudFirstAvcMidGopFlv(dir.File("aud.flv")); }, nullptr, {"first key frame"}},
        {"shape-annex-b-header-avc", [](const TempDir& dir) { return AnnexBHeaderAvcFlv(dir.File("annexb.flv")); },
         nullptr, {"sequence header"}},
        {"shape-annex-b-header-hevc", [](const TempDir& dir) { return AnnexBHeaderHevcFlv(dir.File("annexb.flv")); },
         hevcClip, {"sequence header"}},
        {"shape-restarted-avc", [](const TempDir& dir) { return RestartedAvcFlv(dir.File("restarted.flv")); }},
        // From 0 there is no room for the VBR header frame's line before the first frame:
        // the console says how late players then play it.
        {"shape-mp3-vbr", [](const TempDir&) { return GeneratedFixture("players-mp3-vbr.flv", legacyFiles[2].arguments + bitexact); },
         nullptr, {"VBR header frame", "--mkv"}},
        {"shape-mp3-vbr-late-start",
         [](const TempDir&) {
             return GeneratedFixture("players-mp3-vbr-late.flv", legacyFiles[2].arguments + " -output_ts_offset 0.1" + bitexact);
         }},
        {"shape-speex-dropped",
         [](const TempDir& dir) {
             return DroppedAudioFlv(dir.File("speex.flv"), "players-speex.flv", legacyFiles[8].arguments + bitexact);
         },
         nullptr, {"gap", "--mkv"}},
        {"shape-pcm-dropped",
         [](const TempDir& dir) {
             return DroppedAudioFlv(dir.File("pcm.flv"), "players-pcm-s16.flv", legacyFiles[4].arguments + bitexact);
         },
         nullptr, {"gap", "--mkv"}},
    };
}

std::vector<Source> Sources()
{
    std::vector<Source> sources;
    for (const std::string& sample : SampleFiles()) {
        sources.push_back({boost::filesystem::path(sample).stem().string(), [sample](const TempDir&) { return sample; }});
    }
    if (sources.empty()) {
        sources.push_back({"samples", [](const TempDir&) { return std::string(); }});
    }
    for (const auto& file : legacyFiles) {
        const std::string name = file.name;
        const std::string arguments = file.arguments + bitexact;
        sources.push_back({boost::filesystem::path(name).stem().string(),
                           [name, arguments](const TempDir&) { return GeneratedFixture(name, arguments); }});
    }
    for (const auto& file : enhancedFiles) {
        const std::string video = file.video;
        const std::string audio = file.audio;
        sources.push_back({"enhanced-" + video + "-" + (audio == "ac-3" ? "ac3" : audio == "ec-3" ? "ec3" : audio),
                           [video, audio](const TempDir& dir) {
                               return EnhancedClipFlv(dir.File("enhanced.flv"), video, audio);
                           }});
    }
    sources.push_back({"aud-first-avc", [](const TempDir& dir) { return AudFirstAvcFlv(dir.File("aud.flv")); }});
    sources.push_back({"in-band-hevc", [](const TempDir& dir) { return InBandHevcFlv(dir.File("hevc.flv")); }});
    sources.push_back({"annex-b-avc", [](const TempDir& dir) { return AnnexBAvcFlv(dir.File("annexb.flv")); }});
    for (const Source& shape : Shapes()) {
        sources.push_back(shape);
    }
    return sources;
}

// The lines of text that contain one of the words and none of the exceptions, joined;
// "" when there is none.
std::string LinesWith(const std::string& text, const std::vector<std::string>& words,
                      const std::vector<std::string>& exceptions = {})
{
    const auto contains = [](const std::string& line, const std::vector<std::string>& any) {
        return std::any_of(any.begin(), any.end(),
                           [&](const std::string& word) { return line.find(word) != std::string::npos; });
    };
    std::istringstream lines(text);
    std::string line;
    std::string found;
    while (std::getline(lines, line)) {
        if (contains(line, words) && !contains(line, exceptions)) {
            found += line + "\n";
        }
    }
    return found;
}

// VLC refuses to run as root: it runs as nobody then, with a home of its own in dir.
std::string VlcProblems(const std::string& file, const TempDir& dir)
{
    const std::string home = dir.File("vlc-home");
    boost::filesystem::create_directories(home);
    ::chmod(home.c_str(), 0777);
    const std::string user = ::geteuid() == 0 ? "runuser -u nobody -- " : "";
    // --rate plays the stream faster than real time; -v prints the warnings.
    const ProcessResult run = RunShell("timeout 60 " + user + "env HOME=" + ShellQuote(home)
                                       + " cvlc -I dummy --no-dbus --play-and-exit --vout=dummy --aout=dummy"
                                         " --rate=30 -v " + ShellQuote(file) + " 2>&1");
    // The desktop interfaces it cannot load are no fault of the file, nor is the "buffer
    // deadlock prevented" of a one-picture stream on a busy machine (it comes and goes
    // from run to run of the same file).
    const std::string problems = LinesWith(run.output, {"discarded", "no suitable", "decoder error"},
                                           {"interface", "buffer deadlock prevented"});
    return run.exitCode != 0 ? "exit code " + std::to_string(run.exitCode) + "\n" + problems : problems;
}

std::string GStreamerProblems(const std::string& file)
{
    const ProcessResult discover = RunShell("timeout 30 gst-discoverer-1.0 -t 10 " + ShellQuote(file) + " 2>&1");
    if (LinesWith(discover.output, {"audio #", "video #"}).empty() || !LinesWith(discover.output, {"Missing"}).empty()) {
        return "gst-discoverer finds no stream:\n" + discover.output;
    }
    // playbin takes every stream of the file: decodebin ! fakesink leaves all but one
    // unlinked, and the demuxer of a file of two streams (an MP4 of video and audio) then
    // waits on the other now and then, until the time limit.
    const std::string uri = "uri=file://" + boost::filesystem::absolute(file).string();
    const ProcessResult decode = RunShell("timeout 60 gst-launch-1.0 -q playbin " + ShellQuote(uri)
                                          + " video-sink=fakesink audio-sink=fakesink 2>&1");
    if (decode.exitCode != 0 || !LinesWith(decode.output, {"ERROR", "WARNING"}).empty()) {
        return "playbin with fake sinks: exit code " + std::to_string(decode.exitCode) + "\n" + decode.output;
    }
    return "";
}

std::string MpvProblems(const std::string& file)
{
    const ProcessResult run = RunShell("timeout 60 mpv --no-config --vo=null --ao=null --untimed --ao-null-untimed "
                                       "--msg-level=all=error " + ShellQuote(file) + " 2>&1");
    if (run.exitCode != 0 || !run.output.empty()) {
        return "exit code " + std::to_string(run.exitCode) + "\n" + run.output;
    }
    return "";
}

// What a player cannot do with any file of a kind, ffmpeg's own included: no fault of the
// output. The player must still fail there, so that an entry does not outlive its reason.
const struct {
    const char* player;
    const char* aviCodec; // the AVI stream's handler FourCC
    const char* reason;
} playerLimits[] = {
    {"GStreamer", "FSV1", "GStreamer maps no decoder to Screen Video in AVI (ffmpeg's own AVI of it fails the same)"},
};

// The handler FourCC of an AVI file's first stream header, or "".
std::string AviCodec(const std::string& path)
{
    const ByteVector bytes = ReadFile(path);
    const std::string head(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(bytes.size(), 4096)));
    const std::size_t strh = head.find("strh");
    return strh == std::string::npos || strh + 16 > head.size() ? "" : head.substr(strh + 12, 4);
}

const char* PlayerLimit(const std::string& player, const std::string& output)
{
    if (boost::filesystem::extension(output) != ".avi") {
        return nullptr;
    }
    for (const auto& limit : playerLimits) {
        if (player == limit.player && AviCodec(output) == limit.aviCodec) {
            return limit.reason;
        }
    }
    return nullptr;
}

class PlayersTest : public ::testing::TestWithParam<Source> {};

TEST_P(PlayersTest, EveryOutputOpensAndDecodes)
{
    const Source& source = GetParam();
    if (source.name == "samples") {
        REQUIRE_SAMPLES(samples);
    }
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    const std::string flv = source.make(dir);
    const std::string out = dir.File("out");
    boost::filesystem::create_directory(out);
    ::chmod(out.c_str(), 0755);
    // With --mp4: the MP4 of every track it carries is played too.
    const ProcessResult run = RunTessaravine({"-v", "-a", "--mp4", "-d", out, flv});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::vector<std::string> outputs;
    for (const std::string& name : ListDirectory(out)) {
        if (boost::filesystem::extension(name) != ".txt") {
            outputs.push_back(out + "/" + name);
        }
    }
    // Only a source whose codecs the program does not extract may give nothing.
    if (run.output.find("unsupported") == std::string::npos) {
        EXPECT_FALSE(outputs.empty()) << run.output;
    }
    int vlc = 0;
    int gstreamer = 0;
    int mpv = 0;
    int limits = 0; // outputs a player cannot take whoever made them
    for (const std::string& output : outputs) {
        const std::string name = boost::filesystem::path(output).filename().string();
        const std::string vlcProblems = VlcProblems(output, dir);
        std::string gstProblems = GStreamerProblems(output);
        const std::string mpvProblems = MpvProblems(output);
        EXPECT_EQ("", vlcProblems) << "VLC on " << name;
        gstreamer += gstProblems.empty();
        if (const char* limit = PlayerLimit("GStreamer", output)) {
            EXPECT_NE("", gstProblems) << "GStreamer on " << name << " now works: drop the limit: " << limit;
            gstProblems.clear();
            ++limits;
        }
        EXPECT_EQ("", gstProblems) << "GStreamer on " << name;
        EXPECT_EQ("", mpvProblems) << "mpv on " << name;
        vlc += vlcProblems.empty();
        mpv += mpvProblems.empty();
    }
    std::cout << source.name << ": " << outputs.size() << " outputs; clean in VLC " << vlc << ", GStreamer "
              << gstreamer << ", mpv " << mpv << "; known player limits " << limits << "\n";
}

// The pictures VLC decodes from a file (as the user nobody when run as root), transcoded
// to raw I420 of the given size: the count, not only that it opens.
int VlcPictures(const std::string& file, int width, int height, const TempDir& dir)
{
    const std::string home = dir.File("vlc-home");
    boost::filesystem::create_directories(home);
    ::chmod(home.c_str(), 0777);
    const std::string raw = dir.File("vlc-home/pictures.yuv");
    boost::filesystem::remove(raw);
    const std::string user = ::geteuid() == 0 ? "runuser -u nobody -- " : "";
    RunShell("timeout 60 " + user + "env HOME=" + ShellQuote(home) + " cvlc -I dummy --no-dbus --play-and-exit "
             + ShellQuote(file) + " --no-sout-transcode-hurry-up --sout " + ShellQuote("#transcode{vcodec=I420,acodec=none}:std{access=file,"
                                                          "mux=raw,dst=" + raw + "}") + " 2>&1");
    const std::size_t picture = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3 / 2;
    return FileExists(raw) ? static_cast<int>(ReadFile(raw).size() / picture) : 0;
}

// The times (ms) at which a player that plays the decoded audio back to back (ffmpeg, mpv)
// plays each decoded frame of a file's first audio stream: the first frame's time, then
// the samples decoded before each one.
std::vector<double> PlayedAudioTimes(const std::string& file)
{
    const ProcessResult rate = RunShell("ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate -of csv=p=0 "
                                        + ShellQuote(file));
    const ProcessResult probe = RunShell("ffprobe -v error -select_streams a:0 -show_entries frame=pts_time,nb_samples "
                                         "-of csv=p=0 " + ShellQuote(file));
    std::vector<double> times;
    if (rate.exitCode != 0 || probe.exitCode != 0 || std::atoi(rate.output.c_str()) <= 0) {
        return times;
    }
    const double sampleRate = std::atoi(rate.output.c_str());
    double samples = 0;
    double first = 0;
    std::istringstream lines(probe.output);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t comma = line.find(',');
        if (comma == std::string::npos) {
            continue;
        }
        if (times.empty()) {
            first = 1000 * std::stod(line.substr(0, comma));
        }
        times.push_back(first + 1000 * samples / sampleRate);
        samples += std::stod(line.substr(comma + 1));
    }
    return times;
}

// The delay (ms) the console's warning about the VBR header frame names, 0 without one.
double NamedMp3Delay(const std::string& console)
{
    const std::string words = "play it ";
    const std::size_t at = console.find(words, console.find("VBR header frame"));
    return at == std::string::npos || console.find("VBR header frame") == std::string::npos
               ? 0
               : std::stod(console.substr(at + words.size()));
}

// One stream's packet times (ms) in a Matroska file, in file order.
std::vector<std::int64_t> MkvTimes(const std::string& mkv, const std::string& stream)
{
    const ProcessResult probe = RunShell("ffprobe -v error -select_streams " + stream
                                         + " -show_entries packet=pts_time -of csv=p=0 " + ShellQuote(mkv));
    std::vector<std::int64_t> times;
    std::istringstream lines(probe.output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) {
            times.push_back(std::llround(std::stod(line) * 1000));
        }
    }
    return times;
}

// The FLV's time of every picture (H.264, HEVC: with its composition time) in file order,
// and of every MP3 frame (its tag's time and the frames before it in the tag).
std::vector<double> FlvVideoTimes(const std::vector<FlvTag>& tags)
{
    std::vector<double> times;
    for (const FlvTag& tag : tags) {
        const int codec = tag.body.empty() ? 0 : tag.body[0] & 0x0F;
        if (tag.type == 9 && (codec == 7 || codec == 12) && tag.body.size() > 5 && tag.body[1] == 1) {
            const std::int32_t cts = static_cast<std::int32_t>(ReadBE(tag.body, 2, 3) << 8) >> 8;
            times.push_back(static_cast<double>(tag.timestamp) + cts);
        }
    }
    return times;
}

std::vector<double> FlvMp3Times(const std::vector<FlvTag>& tags)
{
    std::vector<double> times;
    for (const FlvTag& tag : tags) {
        if (tag.type != 8 || tag.body.empty() || tag.body[0] >> 4 != 2) {
            continue;
        }
        double time = tag.timestamp;
        for (std::size_t pos = 1; pos + 4 <= tag.body.size();) {
            MpegAudioHeader frame;
            if (!MpegAudioHeader::Parse(static_cast<std::uint32_t>(ReadBE(tag.body, pos, 4)), frame)) {
                break;
            }
            times.push_back(time);
            time += 1000.0 * frame.SamplesPerFrame() / frame.sampleRate;
            pos += frame.frameLength;
        }
    }
    return times;
}

// The times of the MKV's last packets against those of as many FLV frames at the end
// (a stream that starts at its first key frame leaves the ones before out): how many are
// more than 1 ms off.
std::size_t Moved(const std::vector<std::int64_t>& mkv, const std::vector<double>& flv)
{
    std::size_t moved = 0;
    const std::size_t n = std::min(mkv.size(), flv.size());
    for (std::size_t i = 0; i < n; ++i) {
        moved += std::abs(static_cast<double>(mkv[mkv.size() - n + i]) - flv[flv.size() - n + i]) > 1.0;
    }
    return moved;
}

// The number in the console's warning about the picture order ("... for 84 pictures"), 0 without one.
std::size_t PicturesOrderedOtherwise(const std::string& console)
{
    const std::size_t at = console.find("composition times for ");
    return at == std::string::npos ? 0 : std::stoul(console.substr(at + 22));
}

class ShapesTest : public ::testing::TestWithParam<Source> {};

// Each output of the shape: VLC decodes its pictures, GStreamer decodes it to the end,
// ffmpeg decodes the same pictures from it as from the FLV, and the README route (mkvmerge
// with the timecode files) puts every picture and MP3 frame at its FLV time, or the
// warning about the picture order counts the pictures it moves.
TEST_P(ShapesTest, PicturesAndTimesSurviveThePlayersAndTheRemux)
{
    const Source& shape = GetParam();
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    const std::string flv = shape.make(dir);
    const std::string out = dir.File("out");
    boost::filesystem::create_directory(out);
    ::chmod(out.c_str(), 0755);
    const ProcessResult run = RunTessaravine({"-v", "-a", "-t", "-d", out, flv});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const std::string& word : shape.warningWords) {
        EXPECT_NE(run.output.find(word), std::string::npos) << word << " in\n" << run.output;
    }
    const std::vector<FlvTag> tags = ReadFlvTags(flv);
    std::string mux = "mkvmerge -q -o " + ShellQuote(dir.File("route.mkv"));
    std::string video;
    std::string mp3;
    for (const std::string& name : ListDirectory(out)) {
        const std::string file = out + "/" + name;
        const std::string extension = boost::filesystem::extension(name);
        if (extension == ".txt") {
            continue;
        }
        EXPECT_EQ(GStreamerProblems(file), "") << name;
        if (extension == ".264" || extension == ".265") {
            video = file;
            const std::vector<std::string> reference = DecodedFrameMd5s(shape.reference ? shape.reference(flv) : flv);
            const std::vector<std::string> decoded = DecodedFrameMd5s(file);
            ASSERT_FALSE(decoded.empty()) << name;
            ASSERT_LE(decoded.size(), reference.size()) << name;
            // The file starts at the first key frame: the same pictures as the FLV's last ones.
            EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), reference.end() - static_cast<std::ptrdiff_t>(decoded.size())))
                << name;
            const VideoStreamInfo info = ProbeVideo(file);
            const int vlc = VlcPictures(file, info.width, info.height, dir);
            // VLC's transcode to raw pictures loses some while its converter chain starts
            // (15 of 25 from ffmpeg's own Annex B of a clip, too): a file VLC turns down gives 0.
            EXPECT_GE(2 * vlc, static_cast<int>(decoded.size())) << name << ": VLC decoded " << vlc;
            std::cout << shape.name << ": " << name << " " << decoded.size() << " pictures (ffmpeg), " << vlc << " (VLC)\n";
            mux += " --timestamps 0:" + ShellQuote(out + "/" + boost::filesystem::path(name).stem().string() + ".txt")
                   + " " + ShellQuote(file);
        } else if (extension == ".mp3") {
            mp3 = file;
            mux += " --timestamps 0:" + ShellQuote(out + "/" + boost::filesystem::path(name).stem().string() + ".audio.txt")
                   + " " + ShellQuote(file);
        }
    }
    if (video.empty() && mp3.empty()) {
        return; // .wav and .spx carry no times: the warning above names their gaps
    }
    const ProcessResult muxed = RunShell(mux + " 2>&1");
    ASSERT_LE(muxed.exitCode, 1) << mux << "\n" << muxed.output; // 1: warnings only
    if (!video.empty()) {
        const std::vector<std::int64_t> mkv = MkvTimes(dir.File("route.mkv"), "v:0");
        EXPECT_EQ(Moved(mkv, FlvVideoTimes(tags)), PicturesOrderedOtherwise(run.output)) << run.output;
    }
    if (!mp3.empty()) {
        std::vector<std::int64_t> mkv = MkvTimes(dir.File("route.mkv"), "a:0");
        const ByteVector bytes = ReadFile(mp3);
        const std::string head(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(bytes.size(), 64)));
        const std::vector<double> flvFrames = FlvMp3Times(tags);
        // The VBR header frame the writer put in front is a packet of its own, before the first frame.
        if (head.find("Xing") != std::string::npos) {
            ASSERT_EQ(mkv.size(), flvFrames.size() + 1);
            EXPECT_LE(static_cast<double>(mkv.front()), flvFrames.front());
            mkv.erase(mkv.begin());
        }
        ASSERT_EQ(mkv.size(), flvFrames.size());
        EXPECT_EQ(Moved(mkv, flvFrames), 0u);
        // Played back to back, the header frame's silence comes first: every frame is heard
        // at its FLV time, or as late as the console said.
        std::vector<double> played = PlayedAudioTimes(dir.File("route.mkv"));
        ASSERT_EQ(played.size(), mkv.size() + (head.find("Xing") != std::string::npos));
        played.erase(played.begin(), played.end() - static_cast<std::ptrdiff_t>(flvFrames.size()));
        const double delay = NamedMp3Delay(run.output);
        std::size_t off = 0;
        for (std::size_t i = 0; i < played.size(); ++i) {
            off += std::abs(played[i] - flvFrames[i] - delay) > 1;
        }
        EXPECT_EQ(off, 0u) << "first frame heard at " << played.front() << " ms, its FLV time " << flvFrames.front()
                           << " ms; the console named " << delay << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ShapesTest, ::testing::ValuesIn(Shapes()),
                         [](const ::testing::TestParamInfo<Source>& info) {
                             std::string name;
                             for (char c : info.param.name) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

INSTANTIATE_TEST_SUITE_P(Sources, PlayersTest, ::testing::ValuesIn(Sources()),
                         [](const ::testing::TestParamInfo<Source>& info) {
                             std::string name;
                             for (char c : info.param.name) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

} // namespace
} // namespace Ravik
