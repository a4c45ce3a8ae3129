// Live sources: standard input ("-" with --name) and a file that is still being written
// (--follow). Whatever arrives how, the outputs and the report are those of the
// finished file.
#include "support/AviFile.h"
#include "support/Damage.h"
#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/OggPages.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include "app/ConsoleTexts.h"
#include "writer/Messages.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <random>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace Ravik {
namespace {

using namespace Ravik::Test;
namespace fs = boost::filesystem;
using Clock = std::chrono::steady_clock;

const std::uint8_t h263Key = 0x12;
const std::uint8_t h263Inter = 0x22;
const std::uint8_t pcmStereo16 = 0x3F;

// What a run left: its outputs by name, and its report with the output directory as OUT.
struct RunResult {
    int exitCode = -1;
    std::string report;
    std::map<std::string, ByteVector> files;
};

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

RunResult Collect(const ProcessResult& result, const std::string& directory)
{
    RunResult run;
    run.exitCode = result.signal != 0 ? -result.signal : result.exitCode;
    run.report = Replaced(result.output, directory, "OUT");
    for (const std::string& name : ListDirectory(directory)) {
        run.files[name] = ReadFile(directory + "/" + name);
    }
    return run;
}

// --mkv too: its file is the same, byte for byte, whether the source is a pipe or a file.
const std::vector<std::string> everything = {"-v", "-a", "-t", "-o", "--mkv"};

std::vector<std::string> With(std::vector<std::string> arguments, const std::vector<std::string>& more)
{
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

RunResult RunOnFile(const std::string& flv, const std::string& directory)
{
    return Collect(RunTessaravine(With(everything, {"-d", directory, flv})), directory);
}

RunResult RunOnPipe(const ByteVector& flv, const std::string& stem, const std::string& directory)
{
    const std::string input(flv.begin(), flv.end());
    return Collect(RunTessaravine(With(everything, {"--name", stem, "-d", directory, "-"}), input), directory);
}

// Ogg files differ in their serial number only (a stream's size is not known when its
// first page is written): the pages must hold the same packets, granules and sequence
// numbers, with valid checksums.
void ExpectSameOgg(const ByteVector& got, const ByteVector& expected, const std::string& name)
{
    const std::vector<OggPage> gotPages = ParseOggPages(got);
    const std::vector<OggPage> expectedPages = ParseOggPages(expected);
    ASSERT_EQ(gotPages.size(), expectedPages.size()) << name;
    for (std::size_t i = 0; i < gotPages.size(); ++i) {
        EXPECT_EQ(gotPages[i].storedChecksum, gotPages[i].computedChecksum) << name << " page " << i;
        EXPECT_EQ(gotPages[i].serialNumber, gotPages[0].serialNumber) << name << " page " << i;
        EXPECT_EQ(gotPages[i].granulePosition, expectedPages[i].granulePosition) << name << " page " << i;
        EXPECT_EQ(gotPages[i].sequenceNumber, expectedPages[i].sequenceNumber) << name << " page " << i;
        EXPECT_EQ(gotPages[i].headerType, expectedPages[i].headerType) << name << " page " << i;
        EXPECT_TRUE(gotPages[i].packets == expectedPages[i].packets) << name << " page " << i;
    }
}

// The outputs of a live source, against those of the finished file.
void ExpectSameFiles(const RunResult& got, const RunResult& expected, const std::string& name)
{
    ASSERT_EQ(got.files.size(), expected.files.size()) << name << "\n" << got.report;
    for (const auto& file : expected.files) {
        const auto found = got.files.find(file.first);
        ASSERT_NE(found, got.files.end()) << name << ": no " << file.first;
        const std::string extension = fs::path(file.first).extension().string();
        if (extension == ".spx" || extension == ".opus") {
            ExpectSameOgg(found->second, file.second, name + ": " + file.first);
        } else if (extension == ".avi") {
            // A live source may grow past one RIFF: its AVI keeps room for OpenDML.
            EXPECT_FALSE(HasPlainAviLayout(found->second)) << name << ": " << file.first;
            EXPECT_TRUE(AviWithoutRoom(found->second) == file.second) << name << ": " << file.first;
        } else {
            EXPECT_TRUE(found->second == file.second) << name << ": " << file.first;
        }
    }
}

void ExpectSameRun(const RunResult& got, const RunResult& expected, const std::string& name)
{
    EXPECT_EQ(got.exitCode, expected.exitCode) << name;
    EXPECT_EQ(got.report, expected.report) << name;
    ExpectSameFiles(got, expected, name);
}

// The file read from standard input, compared with the same bytes read as a file.
// Returns the file's report.
std::string ExpectPipeReadsAsFile(const ByteVector& flv, const std::string& name)
{
    TempDir dir;
    WriteFile(dir.File("clip.flv"), flv);
    fs::create_directory(dir.File("file"));
    fs::create_directory(dir.File("pipe"));
    const RunResult file = RunOnFile(dir.File("clip.flv"), dir.File("file"));
    const RunResult pipe = RunOnPipe(flv, "clip", dir.File("pipe"));
    ExpectSameRun(pipe, file, name);
    return file.report;
}

TEST(LiveInputTest, DamagedAndJoinedStreamsReadAsTheirFiles)
{
    const ByteVector recording = BuiltRecording(3);
    ExpectPipeReadsAsFile(recording, "whole");
    ExpectPipeReadsAsFile(Join({recording, BuiltRecording(4, 0, 120)}), "joined");
    for (const DamageCase& c : DamageTable(recording, 5)) {
        ExpectPipeReadsAsFile(c.damaged, c.name);
    }
    // Tags of the largest size around damage, with PreviousTagSizes of no habit: the scan
    // checks two tags ahead, as far as the stream's buffer must reach.
    FlvBuilder large;
    for (int i = 0; i < 4; ++i) {
        large.Video(h263Key, ByteVector(0xFFFFFF - 1, static_cast<std::uint8_t>(i + 1)),
                    static_cast<std::uint32_t>(i * 40));
    }
    ByteVector damaged = WithPreviousTagSizes(large.Bytes(), 3, false);
    const std::size_t second = 13 + 11 + 0xFFFFFF + 4;
    damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(second), 1000, 0x09);
    damaged[second + 1000 + 1] = 0x7F; // the second tag's size, damaged
    const std::string report = ExpectPipeReadsAsFile(damaged, "largest tags");
    EXPECT_NE(report.find("Warning: Skipped "), std::string::npos) << report;
}

TEST(LiveInputTest, SamplesReadAsTheirFiles)
{
    REQUIRE_SAMPLES(samples);
    for (const std::string& sample : SampleFiles()) {
        TempDir dir;
        fs::create_directory(dir.File("file"));
        const RunResult file = RunOnFile(sample, dir.File("file"));
        fs::create_directory(dir.File("pipe"));
        const RunResult pipe = RunOnPipe(ReadFile(sample), fs::path(sample).stem().string(), dir.File("pipe"));
        ExpectSameRun(pipe, file, sample);
    }
}

TEST(LiveInputTest, RefusedSwitchesSayWhy)
{
    TempDir dir;
    WriteFile(dir.File("clip.flv"), BuiltRecording(1, 0, 10));
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"-a", "-"}, Messages::nameNeeded},
        {{"--name", "a/b", "-"}, Messages::badStem},
        {{"--name", "..", "-"}, Messages::badStem},
        {{"--name", "", dir.File("clip.flv")}, Messages::badStem},
        {{"--follow=2s", dir.File("clip.flv")}, Messages::badFollowSeconds},
        {{"--follow=", dir.File("clip.flv")}, Messages::badFollowSeconds},
        {{"--follow", "--name", "live", "-"}, Messages::followNeedsAFile},
    };
    for (const Case& c : cases) {
        const ProcessResult result = RunTessaravine(c.arguments, "FLV");
        EXPECT_EQ(result.output, Banner() + Messages::errorPrefix + c.message + "\n") << c.arguments[0];
        EXPECT_EQ(result.exitCode, 1) << c.arguments[0];
    }
    EXPECT_TRUE(ListDirectory(dir.Path()) == std::vector<std::string>{"clip.flv"});
}

TEST(LiveInputTest, ATerminalIsRefused)
{
    if (RunShell("command -v script").exitCode != 0) {
        GTEST_SKIP() << "script (util-linux) is not installed";
    }
    TempDir dir;
    const ProcessResult result =
        RunShell("cd '" + dir.Path()
                 + "' && script -qec \"'" TESSARAVINE_EXECUTABLE "' -a --name live -\" /dev/null </dev/null");
    EXPECT_NE(result.output.find(Messages::errorPrefix + std::string(Messages::standardInputIsATerminal)),
              std::string::npos)
        << result.output;
    EXPECT_TRUE(ListDirectory(dir.Path()).empty());
}

// On a terminal a pipe's progress shows the bytes read and the rate: no share of a
// size that is not known.
TEST(LiveInputTest, ProgressOfAPipeHasNoPercentage)
{
    if (RunShell("command -v script").exitCode != 0) {
        GTEST_SKIP() << "script (util-linux) is not installed";
    }
    TempDir dir;
    FlvBuilder flv;
    for (int i = 0; i < 24; ++i) {
        flv.Tag(18, 0, ByteVector(1 << 20, 0));
    }
    flv.WriteTo(dir.File("big.flv"));
    // Half of it, a pause longer than the quiet first second, then the rest.
    const std::string feed = "{ head -c 12582912 big.flv; sleep 1.5; tail -c +12582913 big.flv; }";
    const ProcessResult result = RunShell("cd '" + dir.Path() + "' && script -qec \"" + feed
                                          + " | '" TESSARAVINE_EXECUTABLE "' --name big -\" /dev/null </dev/null");
    // The terminal turns each "\n" into "\r\n"; every redraw of the line begins with "\r".
    const std::string output = Replaced(result.output, "\r\n", "\n");
    const std::size_t first = output.find('\r');
    ASSERT_NE(first, std::string::npos) << output;
    const std::string line = output.substr(first + 1, output.find('\r', first + 1) - first - 1);
    EXPECT_NE(line.find(" MB read, "), std::string::npos) << line;
    EXPECT_NE(line.find(" MB/s"), std::string::npos) << line;
    EXPECT_EQ(line.find('%'), std::string::npos) << line;
    EXPECT_NE(output.find(Messages::finished), std::string::npos) << output;
}

// A pipe far smaller than the old 4 MiB step still shows its progress once the quiet
// first second is over, with the recording's time reached.
TEST(LiveInputTest, ProgressOfAPipeGivesTheRecordingsTime)
{
    if (RunShell("command -v script").exitCode != 0) {
        GTEST_SKIP() << "script (util-linux) is not installed";
    }
    TempDir dir;
    FlvBuilder flv;
    for (std::uint32_t i = 0; i < 3000; ++i) {
        flv.Video(i == 0 ? h263Key : h263Inter, {1, 2, 3}, i * 40);
    }
    flv.WriteTo(dir.File("small.flv"));
    ASSERT_LT(fs::file_size(dir.File("small.flv")), 1u << 20);
    // A tenth, a pause longer than the quiet first second, then the rest.
    const std::string feed = "{ head -c 6000 small.flv; sleep 1.5; tail -c +6001 small.flv; }";
    const ProcessResult result = RunShell("cd '" + dir.Path() + "' && script -qec \"" + feed
                                          + " | '" TESSARAVINE_EXECUTABLE "' --name small -\" /dev/null </dev/null");
    const std::string output = Replaced(result.output, "\r\n", "\n");
    const std::size_t first = output.find('\r');
    ASSERT_NE(first, std::string::npos) << output;
    const std::string line = output.substr(first + 1, output.find('\r', first + 1) - first - 1);
    EXPECT_NE(line.find(" MB read, "), std::string::npos) << line;
    EXPECT_NE(line.find(" s of recording"), std::string::npos) << line;
    EXPECT_NE(output.find(Messages::finished), std::string::npos) << output;
}

// A followed file that the recorder created but never wrote a whole header into says
// so, rather than calling it no FLV file; a file that is no FLV file still says that.
TEST(LiveInputTest, AFollowedFileWithoutItsHeaderSaysSo)
{
    TempDir dir;
    const struct {
        ByteVector bytes;
        std::string error;
    } cases[] = {
        {{}, "No FLV header arrived: the followed file held 0 of its 9 header bytes when it had not grown for 1 s."},
        {{'F', 'L', 'V', 1, 5},
         "No FLV header arrived: the followed file held 5 of its 9 header bytes when it had not "
         "grown for 1 s."},
        {{'R', 'I', 'F', 'F'}, Messages::notAnFlvFile},
    };
    for (const auto& c : cases) {
        WriteFile(dir.File("rec.flv"), c.bytes);
        const ProcessResult result = RunTessaravine({"-v", "-a", "--follow=1", dir.File("rec.flv")});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.output, Banner() + "Error: " + c.error + "\n");
        EXPECT_EQ(ListDirectory(dir.Path()), std::vector<std::string>{"rec.flv"});
    }
}

// Without -o nothing can be asked (standard input is the stream): the run ends with an
// error naming the file, which stays as it was, and leaves no other output behind.
TEST(LiveInputTest, AnExistingOutputIsAnErrorWithoutO)
{
    TempDir dir;
    WriteFile(dir.File("live.avi"), {'o', 'l', 'd'});
    const ByteVector flv = BuiltRecording(2, 0, 40);
    const ProcessResult result =
        RunTessaravine({"-a", "-v", "--name", "live", "-d", dir.Path(), "-"}, std::string(flv.begin(), flv.end()));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("Cannot replace " + dir.File("live.avi") + ": " + Messages::noAnswerFromStandardInput),
              std::string::npos)
        << result.output;
    EXPECT_TRUE(ReadFile(dir.File("live.avi")) == (ByteVector{'o', 'l', 'd'}));
    EXPECT_TRUE(ListDirectory(dir.Path()) == std::vector<std::string>{"live.avi"});

    // The default directory is the current one.
    const ProcessResult allowed =
        RunTessaravine({"-a", "-v", "-o", "--name", "live", "-"}, std::string(flv.begin(), flv.end()), dir.Path());
    EXPECT_EQ(allowed.exitCode, 0) << allowed.output;
    EXPECT_TRUE(ListDirectory(dir.Path()) == (std::vector<std::string>{"live.avi", "live.wav"}));
}

// Offset just past the last whole tag (and its PreviousTagSize) that ends at or before limit.
std::size_t WholeTagsBefore(const ByteVector& flv, std::size_t limit)
{
    std::size_t at = 13;
    for (;;) {
        const std::size_t size = (std::size_t{flv[at + 1]} << 16) | (std::size_t{flv[at + 2]} << 8) | flv[at + 3];
        const std::size_t next = at + 11 + size + 4;
        if (next > limit) {
            return at;
        }
        at = next;
    }
}

void WriteAll(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size != 0) {
        const ssize_t written = write(fd, data, size);
        ASSERT_GT(written, 0);
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// The exit code, or minus the signal; sets the peak memory.
int WaitFor(pid_t pid, long& peakKilobytes)
{
    int status = 0;
    struct rusage usage {};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    peakKilobytes = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// A stream that stops arriving, and a SIGINT: what arrived is written and put in
// place, as a file of just those bytes would give, and the exit code is 128 + 2.
TEST(LiveInputTest, SigintEndsAPipeWithItsOutputsFinished)
{
    TempDir dir;
    const ByteVector flv = BuiltRecording(6);
    const std::size_t sent = WholeTagsBefore(flv, flv.size() / 2);
    WriteFile(dir.File("clip.flv"), ByteVector(flv.begin(), flv.begin() + static_cast<std::ptrdiff_t>(sent)));
    fs::create_directory(dir.File("file"));
    fs::create_directory(dir.File("pipe"));
    const RunResult file = RunOnFile(dir.File("clip.flv"), dir.File("file"));

    const StartedChild child =
        StartChild(TESSARAVINE_EXECUTABLE, With(everything, {"--name", "clip", "-d", dir.File("pipe"), "-"}), [] {
            for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) {
                std::signal(signal, SIG_DFL);
            }
        });
    WriteAll(child.toChild, flv.data(), sent);
    // Once the pipe is empty the program waits for more: then the signal.
    int queued = 1;
    while (ioctl(child.toChild, FIONREAD, &queued) == 0 && queued != 0) {
        usleep(10000);
    }
    usleep(300000);
    kill(child.pid, SIGINT);
    const std::string output = ReadToEnd(child.fromChild);
    long peak = 0;
    const int exitCode = WaitFor(child.pid, peak);
    close(child.toChild);
    close(child.fromChild);

    RunResult pipe = Collect(ProcessResult{exitCode, 0, output}, dir.File("pipe"));
    EXPECT_EQ(exitCode, 130) << output;
    const std::string stopped = Messages::StoppedBySignal("SIGINT") + "\n";
    ASSERT_GE(pipe.report.size(), stopped.size());
    EXPECT_EQ(pipe.report.substr(pipe.report.size() - stopped.size()), stopped);
    pipe.report = pipe.report.substr(0, pipe.report.size() - stopped.size()) + Messages::finished + "\n";
    pipe.exitCode = 0;
    ExpectSameRun(pipe, file, "stopped");

    // Stopped before the stream began: no error, nothing written.
    fs::create_directory(dir.File("early"));
    const StartedChild early =
        StartChild(TESSARAVINE_EXECUTABLE, With(everything, {"--name", "clip", "-d", dir.File("early"), "-"}),
                   [] { std::signal(SIGINT, SIG_DFL); });
    WriteAll(early.toChild, flv.data(), 5);
    usleep(300000);
    kill(early.pid, SIGINT);
    const std::string earlyOutput = ReadToEnd(early.fromChild);
    EXPECT_EQ(WaitFor(early.pid, peak), 130) << earlyOutput;
    close(early.toChild);
    close(early.fromChild);
    EXPECT_EQ(earlyOutput, Banner() + stopped) << earlyOutput;
    EXPECT_TRUE(ListDirectory(dir.File("early")).empty());
}

// AddressSanitizer holds freed memory in quarantine and adds its own: the peak memory of
// such a build says nothing about the program's, so only the normal build checks it.
#if defined(__SANITIZE_ADDRESS__)
const bool memoryMeasured = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
const bool memoryMeasured = false;
#else
const bool memoryMeasured = true;
#endif
#else
const bool memoryMeasured = true;
#endif

// One run under measured_exec, so that its peak memory is the program's own and not
// that of this test process, which forked it: the source pieces, in order, through a
// pipe when source is "-", else none.
struct Measured {
    int exitCode = -1;
    long peakKilobytes = 0;
    std::string output;
};

Measured RunMeasuredWith(const std::vector<std::string>& arguments, const std::vector<const ByteVector*>& pieces,
                         const TempDir& dir)
{
    const std::string report = dir.File("measured.txt");
    const StartedChild child =
        StartChild(TESSARAVINE_MEASURED_EXEC, With({"300", report, TESSARAVINE_EXECUTABLE}, arguments));
    std::thread producer([&] {
        for (const ByteVector* piece : pieces) {
            WriteAll(child.toChild, piece->data(), piece->size());
        }
        close(child.toChild);
    });
    Measured measured;
    measured.output = ReadToEnd(child.fromChild);
    producer.join();
    close(child.fromChild);
    long ignored = 0;
    WaitFor(child.pid, ignored);
    int signal = 0;
    double seconds = 0;
    FILE* file = std::fopen(report.c_str(), "r");
    if (file != nullptr) {
        if (std::fscanf(file, "%d %d %lf %ld", &measured.exitCode, &signal, &seconds, &measured.peakKilobytes) != 4) {
            measured.exitCode = -1;
        }
        std::fclose(file);
    }
    return measured;
}

void WritePieces(const std::string& path, const std::vector<const ByteVector*>& pieces)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    for (const ByteVector* piece : pieces) {
        ASSERT_EQ(std::fwrite(piece->data(), 1, piece->size(), file), piece->size());
    }
    std::fclose(file);
}

// A long stream through a pipe takes no more memory than the same bytes as a file, with
// and without the timecodes that every picture adds to.
TEST(LiveInputTest, APipeTakesTheMemoryOfAFile)
{
    TempDir dir;
    FlvBuilder flv;
    const int pictures = 50000;
    for (int i = 0; i < pictures; ++i) {
        flv.Video(i % 250 == 0 ? h263Key : h263Inter, ByteVector(100 + i % 97, static_cast<std::uint8_t>(i)), i * 40);
        flv.Audio(pcmStereo16, ByteVector(60 + i % 89, static_cast<std::uint8_t>(i)), i * 40 + 5);
    }
    // Joined copies: 80 MB, many times what the pipe's buffer holds.
    const std::vector<const ByteVector*> copies(8, &flv.Bytes());
    WritePieces(dir.File("long.flv"), copies);
    for (const bool timecodes : {false, true}) {
        std::vector<std::string> arguments = {"-v", "-a", "-o", "-d", dir.File("out")};
        if (timecodes) {
            arguments.push_back("-t");
        }
        fs::remove_all(dir.File("out"));
        fs::create_directory(dir.File("out"));
        const Measured file = RunMeasuredWith(With(arguments, {dir.File("long.flv")}), {}, dir);
        ASSERT_EQ(file.exitCode, 0) << file.output;
        const Measured pipe = RunMeasuredWith(With(arguments, {"--name", "long", "-"}), copies, dir);
        ASSERT_EQ(pipe.exitCode, 0) << pipe.output;
        EXPECT_EQ(pipe.output, file.output);
        // The pipe's buffer holds a few MiB; the file's mapped window 1 MiB of page cache.
        if (memoryMeasured) {
            EXPECT_LE(pipe.peakKilobytes, file.peakKilobytes + 4096) << "timecodes " << timecodes;
            EXPECT_LT(pipe.peakKilobytes, 40 * 1024) << "timecodes " << timecodes;
        }
    }
}

// A header whose data offset lies 96 MiB on: the stream is read on to there, as the file
// is, without holding what lies between.
TEST(LiveInputTest, AFarDataOffsetIsReachedWithinBoundedMemory)
{
    TempDir dir;
    const std::uint32_t dataOffset = 96 << 20;
    const ByteVector tags = BuiltRecording(11, 0, 60);
    ByteVector head(tags.begin(), tags.begin() + 9);
    head[5] = static_cast<std::uint8_t>(dataOffset >> 24);
    head[6] = static_cast<std::uint8_t>(dataOffset >> 16);
    head[7] = static_cast<std::uint8_t>(dataOffset >> 8);
    head[8] = static_cast<std::uint8_t>(dataOffset);
    const ByteVector gap(dataOffset - head.size(), 0);
    const ByteVector rest(tags.begin() + 9, tags.end());
    const std::vector<const ByteVector*> pieces = {&head, &gap, &rest};
    WritePieces(dir.File("far.flv"), pieces);
    fs::create_directory(dir.File("file"));
    const RunResult file = RunOnFile(dir.File("far.flv"), dir.File("file"));
    ASSERT_EQ(file.files.size(), 4u) << file.report; // .avi, .wav, .txt, .mkv

    fs::create_directory(dir.File("pipe"));
    const Measured pipe =
        RunMeasuredWith(With(everything, {"--name", "far", "-d", dir.File("pipe"), "-"}), pieces, dir);
    ExpectSameRun(Collect(ProcessResult{pipe.exitCode, 0, pipe.output}, dir.File("pipe")), file, "far");
    if (memoryMeasured) {
        EXPECT_LT(pipe.peakKilobytes, 90 * 1024);
    }
}

// A header whose data offset (50 MiB) lies past what the stream keeps behind it, in a file
// whose tags start at 13: the pipe finds them there, as the file run does.
TEST(LiveInputTest, ADataOffsetPastTheLookBackReadsAsTheFile)
{
    FlvBuilder flv;
    for (int i = 0; i < 56; ++i) {
        flv.Video(i % 10 == 0 ? h263Key : h263Inter, ByteVector(1 << 20, static_cast<std::uint8_t>(i)), i * 40);
    }
    ByteVector bytes = flv.Bytes();
    const std::uint32_t dataOffset = 50 << 20;
    for (int i = 0; i < 4; ++i) {
        bytes[5 + i] = static_cast<std::uint8_t>(dataOffset >> (24 - 8 * i));
    }
    const std::string report = ExpectPipeReadsAsFile(bytes, "data offset past the look-back");
    EXPECT_NE(report.find("says the first tag starts at offset 52428804, but it starts at offset 13"),
              std::string::npos)
        << report;
}

// A file written in bursts, each pause with a tag cut in two: --follow waits for the
// rest and reads the whole recording, then ends once the file has stopped growing.
TEST(LiveInputTest, FollowReadsAFileWhileItIsWritten)
{
    TempDir dir;
    const ByteVector flv = BuiltRecording(8);
    fs::create_directory(dir.File("whole"));
    WriteFile(dir.File("whole/rec.flv"), flv);
    fs::create_directory(dir.File("done"));
    fs::create_directory(dir.File("growing"));
    const RunResult finished = RunOnFile(dir.File("whole/rec.flv"), dir.File("done"));

    const std::string path = dir.File("rec.flv");
    WriteFile(path, ByteVector(flv.begin(), flv.begin() + 5)); // not even the whole header yet
    // Cuts inside a tag body, inside a tag header and inside a PreviousTagSize.
    const std::size_t middle = WholeTagsBefore(flv, flv.size() / 2);
    const std::vector<std::size_t> cuts = {5, WholeTagsBefore(flv, flv.size() / 4) + 200, middle + 6,
                                           WholeTagsBefore(flv, flv.size() * 3 / 4) - 2, flv.size()};
    Clock::time_point lastWrite;
    std::thread recorder([&] {
        FILE* file = std::fopen(path.c_str(), "ab");
        for (std::size_t i = 1; i < cuts.size(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            std::fwrite(flv.data() + cuts[i - 1], 1, cuts[i] - cuts[i - 1], file);
            std::fflush(file);
            lastWrite = Clock::now();
        }
        std::fclose(file);
    });
    const ProcessResult result = RunTessaravine(With(everything, {"--follow=2", "-d", dir.File("growing"), path}));
    const Clock::time_point end = Clock::now();
    recorder.join();
    ExpectSameRun(Collect(result, dir.File("growing")), finished, "followed");
    // It waited the 2 seconds without growth, and not much more.
    const double waited = std::chrono::duration<double>(end - lastWrite).count();
    EXPECT_GE(waited, 1.9);
    EXPECT_LT(waited, 10);
}

// A recorder that moves on to a new file under the same name ends the old one at once;
// a SIGINT ends a followed file as it ends a pipe.
TEST(LiveInputTest, FollowEndsWhenTheFileIsReplacedOrOnSigint)
{
    TempDir dir;
    const ByteVector flv = BuiltRecording(9, 0, 300);
    WriteFile(dir.File("rec.flv"), flv);
    fs::create_directory(dir.File("done"));
    const RunResult finished = RunOnFile(dir.File("rec.flv"), dir.File("done"));

    fs::create_directory(dir.File("replaced"));
    std::thread recorder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        WriteFile(dir.File("next.flv"), BuiltRecording(10, 0, 20));
        fs::rename(dir.File("next.flv"), dir.File("rec.flv"));
    });
    const Clock::time_point start = Clock::now();
    const ProcessResult result =
        RunTessaravine(With(everything, {"--follow=60", "-d", dir.File("replaced"), dir.File("rec.flv")}));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    recorder.join();
    ExpectSameRun(Collect(result, dir.File("replaced")), finished, "replaced");
    EXPECT_LT(seconds, 30);

    fs::create_directory(dir.File("stopped"));
    WriteFile(dir.File("rec.flv"), flv);
    const StartedChild child = StartChild(
        TESSARAVINE_EXECUTABLE, With(everything, {"--follow=60", "-d", dir.File("stopped"), dir.File("rec.flv")}),
        [] { std::signal(SIGINT, SIG_DFL); });
    close(child.toChild);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    kill(child.pid, SIGINT);
    const std::string output = ReadToEnd(child.fromChild);
    close(child.fromChild);
    long peak = 0;
    EXPECT_EQ(WaitFor(child.pid, peak), 130) << output;
    RunResult stopped = Collect(ProcessResult{130, 0, output}, dir.File("stopped"));
    ExpectSameFiles(stopped, finished, "followed and stopped: " + output);
}

} // namespace
} // namespace Ravik
