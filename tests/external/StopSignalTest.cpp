// A run stopped by a signal finishes its writers: the files hold what was read, with
// headers and indexes that agree with their contents, and the exit code is 128 + signal.
#include "support/AviFile.h"
#include "support/ChildProcess.h"
#include "support/FlvBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "writer/Messages.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <thread>

namespace Ravik {
namespace {

using namespace Ravik::Test;

// Adjustment byte, then a VP6 key-frame header of 48 x 32 pixels, then zeros.
ByteVector Vp6Payload(std::size_t size)
{
    ByteVector payload(size, 0);
    const std::uint8_t header[] = {0x00, 0x00, 0x06, 2, 3};
    std::copy(header, header + sizeof header, payload.begin());
    return payload;
}

// frames VP6 frames of frameBytes, each followed by a 1 KiB PCM tag; written tag by tag,
// so that a large source never sits in memory.
void WriteLargeFlv(const std::string& path, std::size_t frames, std::size_t frameBytes)
{
    std::ofstream file(path, std::ios::binary);
    const ByteVector header = FlvBuilder().Bytes();
    file.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    const ByteVector payload = Vp6Payload(frameBytes + 1);
    const ByteVector pcm(1024, 0x80);
    for (std::size_t i = 0; i < frames; ++i) {
        FlvBuilder tags;
        tags.Video(i == 0 ? 0x14 : 0x24, payload, static_cast<std::uint32_t>(40 * i));
        tags.Audio(0x3E, pcm, static_cast<std::uint32_t>(40 * i));
        const ByteVector& bytes = tags.Bytes();
        file.write(reinterpret_cast<const char*>(bytes.data() + header.size()),
                   static_cast<std::streamsize>(bytes.size() - header.size()));
    }
}

std::size_t ProbedPackets(const std::string& path)
{
    const ProcessResult probe = RunShell("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                                         "stream=nb_read_packets -of csv=p=0 '" + path + "'");
    return static_cast<std::size_t>(std::stoul(probe.output.empty() ? "0" : probe.output));
}

std::size_t CountLines(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The AVI states as many frames as its index lists and ffprobe reads; the WAV header's
// sizes match its file; the timecode file has one line per frame.
void ExpectFinishedFiles(const TempDir& dir, std::size_t maxFrames)
{
    const ByteVector avi = ReadFile(dir.File("clip.avi"));
    const AviLayout layout = ReadAviLayout(avi);
    ASSERT_TRUE(layout.indexFound);
    const std::size_t frames = layout.index.size();
    EXPECT_GT(frames, 0u);
    EXPECT_LE(frames, maxFrames);
    EXPECT_EQ(ReadLE32(avi, 48), frames);
    EXPECT_EQ(layout.moviChunks.size(), frames);
    EXPECT_EQ(ReadLE32(avi, 4), avi.size() - 8);
    EXPECT_EQ(ProbedPackets(dir.File("clip.avi")), frames);
    const ByteVector wav = ReadFile(dir.File("clip.wav"));
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(ReadLE32(wav, 40), wav.size() - 44);
    EXPECT_EQ(CountLines(ReadText(dir.File("clip.txt"))), frames + 1);
}

// Mid-run on a large source: the child is stopped as soon as its first output bytes
// reach the disk, so that the signal surely comes before the end of the source.
TEST(StopSignalTest, SigtermMidRunLeavesFinishedFiles)
{
    TempDir dir;
    const std::size_t frames = 3000;
    WriteLargeFlv(dir.File("clip.flv"), frames, 64 * 1024); // 200 MB
    ChildProcess child(TESSARAVINE_EXECUTABLE, {"-v", "-a", "-t", dir.File("clip.flv")});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool writing = false;
    while (!writing && std::chrono::steady_clock::now() < deadline) {
        for (const std::string& name : ListDirectory(dir.Path())) {
            writing = writing || (name.rfind(".clip.avi.", 0) == 0 && boost::filesystem::file_size(dir.File(name)) > 0);
        }
    }
    ASSERT_TRUE(writing);
    child.Signal(SIGSTOP);
    child.Signal(SIGTERM);
    child.Signal(SIGCONT);
    const ProcessResult result = child.Wait();
    EXPECT_EQ(result.exitCode, 128 + SIGTERM) << result.output;
    const std::string last = Messages::StoppedBySignal("SIGTERM") + "\n";
    ASSERT_GE(result.output.size(), last.size());
    EXPECT_EQ(result.output.substr(result.output.size() - last.size()), last) << result.output;
    ExpectFinishedFiles(dir, frames - 1);
    EXPECT_EQ(ListDirectory(dir.Path()), (std::vector<std::string>{"clip.avi", "clip.flv", "clip.txt", "clip.wav"}));
}

// Waiting at the overwrite question: a signal ends the wait (the file is kept) and the run.
// A signal the program was started with ignored (SIGINT in a background job) stays ignored.
TEST(StopSignalTest, SignalsDuringTheOverwriteQuestion)
{
    const struct {
        int signal;
        std::vector<int> ignored;
        int exitCode;
    } cases[] = {
        {SIGTERM, {}, 128 + SIGTERM},
        {SIGINT, {}, 128 + SIGINT},
        {SIGHUP, {}, 128 + SIGHUP},
        {SIGINT, {SIGINT}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("signal " + std::to_string(c.signal));
        TempDir dir;
        // Five frames, then MP3 audio whose file exists: the question comes after the video.
        FlvBuilder flv;
        for (std::uint32_t i = 0; i < 5; ++i) {
            flv.Video(i == 0 ? 0x14 : 0x24, Vp6Payload(101), 40 * i);
        }
        flv.Audio(0x2E, ByteVector(10, 0), 200).Video(0x24, Vp6Payload(101), 200);
        flv.WriteTo(dir.File("clip.flv"));
        WriteFile(dir.File("clip.mp3"), StringToBytes("older"));
        ChildProcess child(TESSARAVINE_EXECUTABLE, {"-v", "-a", dir.File("clip.flv")}, c.ignored);
        ASSERT_TRUE(child.WaitForOutput(Messages::OverwritePrompt(dir.File("clip.mp3"))));
        child.Signal(c.signal);
        const ProcessResult result = child.Wait(); // closes standard input: the answer is no
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        const bool stopped = c.exitCode != 0;
        const std::string name = c.signal == SIGTERM ? "SIGTERM" : c.signal == SIGINT ? "SIGINT" : "SIGHUP";
        const std::string last = stopped ? Messages::StoppedBySignal(name) + "\n" : "Finished.\n";
        ASSERT_GE(result.output.size(), last.size());
        EXPECT_EQ(result.output.substr(result.output.size() - last.size()), last) << result.output;
        EXPECT_EQ(ReadText(dir.File("clip.mp3")), "older");
        const ByteVector avi = ReadFile(dir.File("clip.avi"));
        const std::size_t frames = stopped ? 5 : 6;
        ASSERT_GE(avi.size(), 224u);
        EXPECT_EQ(ReadLE32(avi, 48), frames);
        EXPECT_EQ(ReadAviLayout(avi).index.size(), frames);
        EXPECT_EQ(ProbedPackets(dir.File("clip.avi")), frames);
    }
}

} // namespace
} // namespace Ravik
