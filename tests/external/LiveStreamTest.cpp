// Real-time streams from ffmpeg (-re): through a pipe they give the outputs of the same
// bytes read as a file; stopped by SIGINT mid-stream, through a pipe or while following
// a file that ffmpeg is still writing, the outputs are finished and play. A followed file
// gives the --mkv and --mp4 of the finished file, and plays while it is written.
#include "support/AviFile.h"
#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/MatroskaCheck.h"
#include "support/MediaPackets.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "writer/Messages.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <csignal>
#include <map>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace Ravik {
namespace {

using namespace Ravik::Test;

struct Pair {
    std::string name;
    std::string codecs; // ffmpeg's encoder arguments
    std::string video;  // the outputs
    std::string audio;
};

const std::vector<Pair> pairs = {
    {"h264-aac", "-c:v libx264 -preset ultrafast -bf 2 -g 25 -c:a aac -b:a 64k", ".264", ".aac"},
    // MP3 at a variable bit rate: the VBR header is written in front at the end.
    {"h263-mp3", "-c:v flv -q:v 5 -c:a libmp3lame -q:a 4", ".avi", ".mp3"},
};

// ffmpeg -re: seconds of a test picture and a tone, as fast as they play.
std::string Producer(const Pair& pair, int seconds, const std::string& output)
{
    return "ffmpeg -nostdin -v error -re -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i "
           "sine=frequency=440:sample_rate=44100 -t "
           + std::to_string(seconds) + " -pix_fmt yuv420p " + pair.codecs + " -flvflags no_duration_filesize -f flv "
           + output;
}

// The outputs by name; an AVI as it would be without the room for OpenDML that a pipe's
// AVI keeps (support/AviFile.h), so that a pipe's outputs compare with its file's.
std::map<std::string, ByteVector> Files(const std::string& directory)
{
    std::map<std::string, ByteVector> files;
    for (const std::string& name : ListDirectory(directory)) {
        files[name] = AviWithoutRoom(ReadFile(directory + "/" + name));
    }
    return files;
}

int Packets(const std::string& path, const std::string& stream)
{
    const ProcessResult probe = RunShell("ffprobe -v error -count_packets -select_streams " + stream
                                         + " -show_entries stream=nb_read_packets -of csv=p=0 '" + path + "'");
    return probe.output.empty() ? 0 : std::stoi(probe.output);
}

// Both outputs read with ffprobe, and mkvmerge muxes them with their timecodes.
void ExpectPlayable(const std::string& dir, const Pair& pair)
{
    const std::string video = dir + "/live" + pair.video;
    const std::string audio = dir + "/live" + pair.audio;
    EXPECT_GT(Packets(video, "v:0"), 10) << pair.name;
    EXPECT_GT(Packets(audio, "a:0"), 10) << pair.name;
    const ProcessResult mux = RunShell("mkvmerge -q -o '" + dir + "/live.mkv' --timestamps 0:'" + dir + "/live.txt' '"
                                       + video + "' --timestamps 0:'" + dir + "/live.audio.txt' '" + audio + "' 2>&1");
    EXPECT_LE(mux.exitCode, 1) << pair.name << ": " << mux.output; // 1: warnings only
    EXPECT_GT(Packets(dir + "/live.mkv", "v:0"), 10) << pair.name;
    EXPECT_GT(Packets(dir + "/live.mkv", "a:0"), 10) << pair.name;
}

void ExpectStoppedBySigint(const ProcessResult& result)
{
    EXPECT_EQ(result.exitCode, 128 + SIGINT) << result.output;
    const std::string last = Messages::StoppedBySignal("SIGINT") + "\n";
    ASSERT_GE(result.output.size(), last.size());
    EXPECT_EQ(result.output.substr(result.output.size() - last.size()), last) << result.output;
}

ProcessResult WaitFor(pid_t pid, int fromChild)
{
    ProcessResult result;
    result.output = ReadToEnd(fromChild);
    close(fromChild);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
}

TEST(LiveStreamTest, ARealTimePipeGivesTheOutputsOfItsFile)
{
    const std::string program = TESSARAVINE_EXECUTABLE;
    for (const Pair& pair : pairs) {
        TempDir dir;
        const ProcessResult piped =
            RunShell("cd '" + dir.Path() + "' && mkdir pipe file && " + Producer(pair, 3, "pipe:1")
                     + " | tee live.flv | '" + program + "' -a -v -t -o --name live -d pipe -");
        ASSERT_EQ(piped.exitCode, 0) << pair.name << ": " << piped.output;
        const ProcessResult file =
            RunTessaravine({"-a", "-v", "-t", "-o", "-d", dir.File("file"), dir.File("live.flv")});
        ASSERT_EQ(file.exitCode, 0) << pair.name << ": " << file.output;
        EXPECT_EQ(piped.output, file.output) << pair.name;
        const auto pipeFiles = Files(dir.File("pipe"));
        EXPECT_EQ(pipeFiles.size(), 4u) << pair.name; // video, audio and their timecodes
        EXPECT_TRUE(pipeFiles == Files(dir.File("file"))) << pair.name;
        ExpectPlayable(dir.File("pipe"), pair);
    }
}

// ffmpeg's real-time stream relayed into the program's standard input; SIGINT once a
// second or so of it has gone through.
TEST(LiveStreamTest, SigintMidPipeLeavesPlayableOutputs)
{
    for (const Pair& pair : pairs) {
        TempDir dir;
        const StartedChild producer = StartChild("sh", {"-c", "exec " + Producer(pair, 20, "pipe:1")});
        close(producer.toChild);
        const StartedChild program =
            StartChild(TESSARAVINE_EXECUTABLE, {"-a", "-v", "-t", "-o", "--name", "live", "-d", dir.Path(), "-"},
                       [] { std::signal(SIGINT, SIG_DFL); });
        std::atomic<std::size_t> relayed{0};
        std::atomic<bool> stop{false};
        std::thread relay([&] {
            char buffer[65536];
            while (!stop) {
                const ssize_t got = read(producer.fromChild, buffer, sizeof buffer);
                if (got <= 0 || write(program.toChild, buffer, static_cast<std::size_t>(got)) != got) {
                    break;
                }
                relayed += static_cast<std::size_t>(got);
            }
        });
        const auto start = std::chrono::steady_clock::now();
        while ((relayed < 100000 || std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500))
               && std::chrono::steady_clock::now() - start < std::chrono::seconds(15)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(program.pid, SIGINT);
        const ProcessResult result = WaitFor(program.pid, program.fromChild);
        stop = true;
        kill(producer.pid, SIGKILL);
        relay.join();
        close(program.toChild);
        WaitFor(producer.pid, producer.fromChild);
        ExpectStoppedBySigint(result);
        ExpectPlayable(dir.Path(), pair);
    }
}

// ffmpeg writing a file in real time, read with --follow; SIGINT while it still grows.
TEST(LiveStreamTest, SigintWhileFollowingLeavesPlayableOutputs)
{
    for (const Pair& pair : pairs) {
        TempDir dir;
        const std::string recording = dir.File("rec.flv");
        // Every packet written as it comes, as recorders do.
        const StartedChild producer =
            StartChild("sh", {"-c", "exec " + Producer(pair, 20, "-flush_packets 1 '" + recording + "'")});
        close(producer.toChild);
        const auto start = std::chrono::steady_clock::now();
        while (!FileExists(recording) && std::chrono::steady_clock::now() - start < std::chrono::seconds(15)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const StartedChild program =
            StartChild(TESSARAVINE_EXECUTABLE,
                       {"-a", "-v", "-t", "-o", "--follow=5", "--name", "live", "-d", dir.Path(), recording},
                       [] { std::signal(SIGINT, SIG_DFL); });
        close(program.toChild);
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        kill(program.pid, SIGINT);
        const ProcessResult result = WaitFor(program.pid, program.fromChild);
        kill(producer.pid, SIGKILL);
        WaitFor(producer.pid, producer.fromChild);
        ExpectStoppedBySigint(result);
        ExpectPlayable(dir.Path(), pair);
    }
}

// The file's container of the given extension that is still being written (its temporary
// name holds its final one); empty when there is none yet.
std::string BeingWritten(const std::string& directory, const std::string& name)
{
    for (const std::string& entry : ListDirectory(directory)) {
        if (entry.find("." + name + ".") == 0) {
            return directory + "/" + entry;
        }
    }
    return "";
}

void ExpectSameTimes(std::vector<double> actual, std::vector<double> expected, const std::string& what)
{
    std::sort(actual.begin(), actual.end());
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(actual.size(), expected.size()) << what;
    int wrong = 0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (std::fabs(actual[i] - expected[i]) > 0.5 && ++wrong <= 5) {
            ADD_FAILURE() << what << " " << i << ": " << actual[i] << " ms, the file's " << expected[i];
        }
    }
    EXPECT_EQ(wrong, 0) << what;
}

// Half a recording, followed with --mkv and --mp4, then the rest: while it grows, the
// Matroska file being written holds its complete clusters and the MP4 its fragments, both
// read by ffprobe; at the end the .mkv is the finished file's, byte for byte, and the MP4
// (in fragments) has every packet at the finished file's times.
TEST(LiveStreamTest, AFollowedFileGivesTheContainersOfItsFile)
{
    const std::string source = GeneratedFixture(
        "follow-h264-aac.flv", "-f lavfi -i testsrc=size=160x120:rate=25:duration=8 -f lavfi -i "
                               "sine=frequency=440:sample_rate=44100:duration=8 -c:v libx264 -preset ultrafast -bf 2 "
                               "-g 25 -c:a aac -b:a 64k -fflags +bitexact -flags:v +bitexact -flags:a +bitexact");
    TempDir dir;
    const ByteVector flv = ReadFile(source);
    boost::filesystem::create_directory(dir.File("whole"));
    WriteFile(dir.File("whole/rec.flv"), flv);
    const ProcessResult file = RunTessaravine({"--mkv", "--mp4", "-o", dir.File("whole/rec.flv")});
    ASSERT_EQ(file.exitCode, 0) << file.output;
    const MatroskaProbe fileMp4 = ProbeMatroska(dir.File("whole/rec.mp4"));

    const std::string recording = dir.File("rec.flv");
    const std::string out = dir.File("followed");
    boost::filesystem::create_directory(out);
    const std::size_t half = flv.size() / 2 + 5; // inside a tag
    WriteFile(recording, ByteVector(flv.begin(), flv.begin() + static_cast<std::ptrdiff_t>(half)));
    const StartedChild program =
        StartChild(TESSARAVINE_EXECUTABLE, {"--mkv", "--mp4", "-o", "--follow=60", "-d", out, recording});
    close(program.toChild);
    MatroskaProbe mkvSoFar, mp4SoFar;
    for (int tries = 0; tries < 100 && (mkvSoFar.video.empty() || mp4SoFar.video.empty()); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::string mkv = BeingWritten(out, "rec.mkv");
        const std::string mp4 = BeingWritten(out, "rec.mp4");
        mkvSoFar = mkv.empty() ? MatroskaProbe() : ProbeMatroska(mkv);
        mp4SoFar = mp4.empty() ? MatroskaProbe() : ProbeMatroska(mp4);
    }
    FILE* growing = std::fopen(recording.c_str(), "ab");
    ASSERT_NE(growing, nullptr);
    std::fwrite(flv.data() + half, 1, flv.size() - half, growing);
    std::fclose(growing);
    // The recorder moves on to a new file of the same name: the followed one ends at once,
    // whatever the time its reader takes.
    WriteFile(dir.File("next.flv"), ByteVector(flv.begin(), flv.begin() + 13));
    boost::filesystem::rename(dir.File("next.flv"), recording);
    const ProcessResult followed = WaitFor(program.pid, program.fromChild);
    ASSERT_EQ(followed.exitCode, 0) << followed.output;

    EXPECT_TRUE(ReadFile(out + "/rec.mkv") == ReadFile(dir.File("whole/rec.mkv")));
    const MatroskaProbe mkv = ProbeMatroska(out + "/rec.mkv");
    const MatroskaProbe mp4 = ProbeMatroska(out + "/rec.mp4");
    for (const MatroskaProbe* soFar : {&mkvSoFar, &mp4SoFar}) {
        const MatroskaProbe& whole = soFar == &mkvSoFar ? mkv : mp4;
        const std::string what = soFar == &mkvSoFar ? "mkv" : "mp4";
        // What the file held while it grew is the start of the whole, with no error.
        EXPECT_FALSE(soFar->video.empty()) << what << ": no picture in the file being written";
        EXPECT_FALSE(soFar->audio.empty()) << what << ": no audio in the file being written";
        ASSERT_LT(soFar->video.size(), whole.video.size()) << what;
        EXPECT_TRUE(std::equal(soFar->video.begin(), soFar->video.end(), whole.video.begin())) << what;
        EXPECT_EQ(soFar->probeErrors, "") << what;
    }
    const std::vector<std::string> boxes = TopLevelBoxes(out + "/rec.mp4");
    EXPECT_GE(std::count(boxes.begin(), boxes.end(), "moof"), 2) << "no fragments";
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "moov"), 1);
    EXPECT_EQ(mp4.mkvmergeProblems, std::vector<std::string>{});
    EXPECT_EQ(mp4.probeErrors, "");
    ExpectSameTimes(mp4.video, fileMp4.video, "picture");
    ExpectSameTimes(mp4.audio, fileMp4.audio, "audio frame");
    EXPECT_EQ(DecodedMd5(out + "/rec.mp4", "v:0"), DecodedMd5(source, "v:0"));
    EXPECT_EQ(DecodedMd5(out + "/rec.mp4", "a:0"), DecodedMd5(source, "a:0"));
}

} // namespace
} // namespace Ravik
