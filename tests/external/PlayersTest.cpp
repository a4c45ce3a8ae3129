// Every output of the real samples, of ffmpeg-made FLV files of each legacy codec, of
// Enhanced FLV files made from ffmpeg clips and of the shapes other FLV writers produce
// (support/BuiltFlv.h), and their MP4 files (--mp4), opened and decoded by VLC, GStreamer and mpv: no player may turn
// a stream down or report an error. One test per source, so that CTest runs them side by side.
#include "support/BuiltFlv.h"
#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cctype>
#include <cstddef>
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
};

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
    const ProcessResult decode = RunShell("timeout 60 gst-launch-1.0 -q filesrc " + ShellQuote("location=" + file)
                                          + " ! decodebin ! fakesink 2>&1");
    if (decode.exitCode != 0 || !LinesWith(decode.output, {"ERROR", "WARNING"}).empty()) {
        return "decodebin ! fakesink: exit code " + std::to_string(decode.exitCode) + "\n" + decode.output;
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
