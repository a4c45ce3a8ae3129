// Nothing another user, host or run left behind is trusted: the output folder is the one
// opened at the start, the source is checked before it is opened, a live run's temporaries
// are never removed, an earlier report is believed only when it is this run's kind, paths
// are bytes, a stem is claimed by one run at a time, and a name cannot change a warning's
// code or reach the terminal as control characters.
#include "support/Amf0Builder.h"
#include "support/ChildProcess.h"
#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include "app/ConsoleTexts.h"
#include "util/JsonReader.h"
#include "util/PathText.h"
#include "writer/Messages.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace Ravik {
namespace {

using namespace Ravik::Test;
namespace fs = boost::filesystem;

// The program under test: the build's, or TESSARAVINE_TEST_PROGRAM (an earlier release).
std::string Program()
{
    const char* other = std::getenv("TESSARAVINE_TEST_PROGRAM");
    return other != nullptr && *other != '\0' ? other : TESSARAVINE_EXECUTABLE;
}

// Three H.263 frames and two PCM tags; pattern makes two sources' outputs differ.
FlvBuilder Clip(std::uint8_t pattern = 1, std::size_t pcmBytes = 400)
{
    FlvBuilder flv;
    flv.Video(0x12, {pattern}, 0).Audio(0x3F, ByteVector(pcmBytes, pattern), 0).Video(0x22, {2}, 40);
    flv.Audio(0x3F, ByteVector(pcmBytes, static_cast<std::uint8_t>(pattern + 1)), 60).Video(0x22, {3}, 80);
    return flv;
}

JsonValue Report(const std::string& path)
{
    return ParseJson(ReadText(path));
}

// A user made for the test, removed at its end; root only.
class TestUser {
public:
    TestUser()
    {
        if (geteuid() != 0) {
            return;
        }
        (void)RunShell("userdel " + name + " >/dev/null 2>&1");
        made =
            RunShell("useradd --no-create-home --shell /usr/sbin/nologin " + name + " >/dev/null 2>&1 && id -u " + name)
                .output;
        if (!made.empty()) {
            uid = static_cast<uid_t>(std::stoul(made));
        }
    }
    ~TestUser()
    {
        if (!made.empty()) {
            (void)RunShell("userdel " + name + " >/dev/null 2>&1");
        }
    }
    bool Made() const { return !made.empty(); }
    uid_t Uid() const { return uid; }
    // Runs the program as this user.
    ProcessResult Run(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> asUser{"--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid),
                                        "--clear-groups", Program()};
        asUser.insert(asUser.end(), arguments.begin(), arguments.end());
        return RunProgram("/usr/bin/setpriv", asUser);
    }

    const std::string name = "tvine32";

private:
    std::string made;
    uid_t uid = 0;
};

#define NEEDS_ROOT_USER(user)                                                                                          \
    if (!(user).Made()) {                                                                                              \
        std::cout << "[ SKIPPED  ] needs root (useradd, setpriv): CI runs as root" << std::endl;                       \
        return;                                                                                                        \
    }

// 1. The report goes into the folder opened at the start: a folder swapped for a link
// while the run waits leads it nowhere else, and one renamed away still gets its report.
TEST(UntrustedSurroundingsTest, TheReportGoesIntoTheFolderOpenedAtTheStart)
{
    for (const bool swapped : {true, false}) {
        SCOPED_TRACE(swapped ? "folder swapped for a link" : "folder renamed away");
        TempDir dir;
        fs::create_directories(dir.File("out"));
        fs::create_directories(dir.File("private"));
        Clip().WriteTo(dir.File("clip.flv"));
        WriteFile(dir.File("private/clip.report.json"), StringToBytes("precious\n"));
        WriteFile(dir.File("out/clip.avi"), StringToBytes("old"));
        ChildProcess run(Program(), {"-v", "--report", "-d", dir.File("out"), dir.File("clip.flv")});
        ASSERT_TRUE(run.WaitForOutput(Messages::OverwritePrompt(dir.File("out/clip.avi"))));
        fs::rename(dir.File("out"), dir.File("moved"));
        if (swapped) {
            fs::create_directory_symlink(dir.File("private"), dir.File("out"));
        }
        run.Send("y\n");
        const ProcessResult result = run.Wait();
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_NE(result.output.find("Finished."), std::string::npos) << result.output;
        EXPECT_EQ(ReadText(dir.File("private/clip.report.json")), "precious\n");
        ASSERT_TRUE(FileExists(dir.File("moved/clip.report.json")));
        EXPECT_EQ(Report(dir.File("moved/clip.report.json")).At("result").Text(), "ok");
        EXPECT_NE(ReadText(dir.File("moved/clip.avi")), "old");
    }
}

// 2. A link to a FIFO (a stand-in for a device whose open acts) is refused without any
// open of it: strace shows none.
TEST(UntrustedSurroundingsTest, ASpecialFileBehindALinkIsNeverOpened)
{
    if (access("/usr/bin/strace", X_OK) != 0) {
        std::cout << "[ SKIPPED  ] needs strace (scripts/install-deps --test)" << std::endl;
        return;
    }
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.File("device").c_str(), 0600), 0);
    fs::create_symlink(dir.File("device"), dir.File("clip.flv"));
    const ProcessResult traced =
        RunShell("strace -f -qq -e trace=open,openat,openat2 -o " + dir.File("trace") + " " + ShellQuote(Program())
                 + " -a -d " + dir.Path() + " " + dir.File("clip.flv"));
    EXPECT_NE(traced.output.find("Cannot read " + dir.File("clip.flv") + ": Not a regular file."), std::string::npos)
        << traced.output;
    const std::string trace = ReadText(dir.File("trace"));
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.find("device\""), std::string::npos) << trace;
    EXPECT_EQ(trace.find("clip.flv\""), std::string::npos) << trace;
}

// 3. A run in another PID namespace keeps its finished temporaries while a run of another
// stem works in the same folder, and ends with every output.
TEST(UntrustedSurroundingsTest, ARunElsewhereKeepsItsFinishedTemporaries)
{
    if (geteuid() != 0 || RunShell("unshare --pid --fork --mount-proc true && echo yes").output != "yes\n") {
        std::cout << "[ SKIPPED  ] needs root and unshare --pid (CI runs as root)" << std::endl;
        return;
    }
    using namespace Ravik::Test::Amf0;
    TempDir dir;
    fs::create_directories(dir.File("out"));
    FlvBuilder flv;
    flv.Tag(18, 0, ScriptBody("onXMPData", {Object({{"liveXML", String("<x:xmpmeta/>\n")}})}));
    flv.Video(0x12, {1}, 0).Video(0x22, {2}, 40);
    flv.WriteTo(dir.File("clip.flv"));
    Clip().WriteTo(dir.File("other.flv"));
    WriteFile(dir.File("out/clip.avi"), StringToBytes("old"));
    // Past a few thousand processes in the new namespace: a process id the host's processes
    // need not have.
    const std::string inner = "i=0; while [ $i -lt 3000 ]; do /bin/true; i=$((i+1)); done; sh -c 'exec \"$0\" \"$@\"' "
                              + ShellQuote(Program()) + " -v -m -d " + dir.File("out") + " " + dir.File("clip.flv");
    // Its own /proc, as a container has (and as the sanitizers need).
    ChildProcess first("/usr/bin/unshare", {"--pid", "--fork", "--mount-proc", "/bin/sh", "-c", inner});
    ASSERT_TRUE(first.WaitForOutput(Messages::OverwritePrompt(dir.File("out/clip.avi"))));
    bool finishedTemporary = false;
    for (const std::string& name : ListDirectory(dir.File("out"))) {
        finishedTemporary |= name.compare(0, 10, ".clip.xmp.") == 0;
    }
    EXPECT_TRUE(finishedTemporary);
    const ProcessResult second = RunProgram(Program(), {"-v", "-a", "-d", dir.File("out"), dir.File("other.flv")});
    EXPECT_EQ(second.exitCode, 0) << second.output;
    first.Send("y\n");
    const ProcessResult result = first.Wait();
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(ReadText(dir.File("out/clip.xmp")), "<x:xmpmeta/>\n");
    EXPECT_NE(ReadText(dir.File("out/clip.avi")), "old");
}

// 5. In a folder everyone may write to, a report another user planted is neither believed
// (not done, not another source's) nor replaced.
TEST(UntrustedSurroundingsTest, AnotherUsersReportIsNeitherBelievedNorReplaced)
{
    TestUser user;
    NEEDS_ROOT_USER(user);
    TempDir dir;
    const std::string shared = dir.File("shared");
    fs::create_directories(shared);
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const std::string source = shared + "/clip.flv";
    Clip().WriteTo(source);
    struct stat status;
    ASSERT_EQ(stat(source.c_str(), &status), 0);
    const auto ns = [](const struct timespec& t) {
        return std::to_string(std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec);
    };
    for (const bool naming : {true, false}) {
        SCOPED_TRACE(naming ? "a planted report that says done" : "a planted report of another source");
        const std::string planted =
            "{\"schemaVersion\": 1, \"program\": {\"name\": \"tessaravine\", \"version\": \"1.7.0\"},"
            " \"source\": {\"path\": \""
            + (naming ? source : shared + "/else.flv") + "\", \"size\": " + std::to_string(status.st_size)
            + ", \"mtimeNanoseconds\": " + ns(status.st_mtim) + ", \"ctimeNanoseconds\": " + ns(status.st_ctim)
            + ", \"inode\": " + std::to_string(status.st_ino) + "}, \"result\": \"ok\", \"tracks\": []}\n";
        WriteFile(shared + "/clip.report.json", StringToBytes(planted));
        ASSERT_EQ(chown((shared + "/clip.report.json").c_str(), user.Uid(), user.Uid()), 0);
        fs::remove(shared + "/clip.avi");
        const ProcessResult run = RunProgram(Program(), {"-v", "--skip-done", source});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("belongs to another user"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("Finished."), std::string::npos) << run.output;
        EXPECT_TRUE(FileExists(shared + "/clip.avi"));
        EXPECT_EQ(ReadText(shared + "/clip.report.json"), planted);
    }
}

// 6. --skip-done skips only when every output the report lists is still there, and the
// source is the same file with the same bytes as far as inode, size and times tell.
TEST(UntrustedSurroundingsTest, SkipDoneNeedsTheOutputsAndTheSameSource)
{
    TempDir dir;
    const std::string source = dir.File("clip.flv");
    Clip(1).WriteTo(source);
    const std::vector<std::string> arguments{"-v", "-a", "-o", "--skip-done", source};
    ASSERT_EQ(RunProgram(Program(), arguments).exitCode, 0);
    const auto skipped = [&] { return RunProgram(Program(), arguments).output.find("Skipped ") != std::string::npos; };
    EXPECT_TRUE(skipped());
    // An output removed: the source is run again and the output is back.
    fs::remove(dir.File("clip.wav"));
    EXPECT_FALSE(skipped());
    EXPECT_TRUE(FileExists(dir.File("clip.wav")));
    EXPECT_TRUE(skipped());
    // Other bytes of the same size, given the old modification time: into the same file
    // (cp -p) and as a new file put in its place (rsync -a).
    Clip(7).WriteTo(dir.File("other.flv"));
    std::uint8_t lastByte = 8; // the new source's last PCM byte
    for (const char* copy : {"cp -p", "rsync"}) {
        SCOPED_TRACE(copy);
        const std::string how = std::string(copy) == "cp -p"
                                    ? "cp -p " + dir.File("other.flv") + " " + source
                                    : "cp -p " + dir.File("other.flv") + " " + source + ".new && touch -r " + source
                                          + " " + source + ".new && mv " + source + ".new " + source;
        ASSERT_EQ(RunShell("touch -r " + source + " " + dir.File("other.flv") + " && " + how + " && echo ok").output,
                  "ok\n");
        EXPECT_FALSE(skipped());
        EXPECT_EQ(ReadFile(dir.File("clip.wav")).back(), lastByte);
        EXPECT_TRUE(skipped());
        Clip(1).WriteTo(dir.File("other.flv"));
        lastByte = 2;
    }
}

// 7. Two folders whose names differ only in a Latin-1 byte are two sources: the second
// into the same output folder is refused, as ASCII names are, and the report keeps the
// path's bytes.
TEST(UntrustedSurroundingsTest, PathsThatAreNotUtf8AreComparedAsBytes)
{
    TempDir dir;
    const std::string first = dir.File("Caf\xE9");
    const std::string second = dir.File("Caf\xE8");
    fs::create_directories(first);
    fs::create_directories(second);
    fs::create_directories(dir.File("out"));
    Clip(1).WriteTo(first + "/clip.flv");
    Clip(5).WriteTo(second + "/clip.flv");
    ASSERT_EQ(RunProgram(Program(), {"-a", "--report", "-d", dir.File("out"), first + "/clip.flv"}).exitCode, 0);
    const ByteVector written = ReadFile(dir.File("out/clip.wav"));
    const ProcessResult other =
        RunProgram(Program(), {"-a", "-o", "--report", "-d", dir.File("out"), second + "/clip.flv"});
    EXPECT_EQ(other.exitCode, 1) << other.output;
    EXPECT_NE(other.output.find("have the same output names"), std::string::npos) << other.output;
    EXPECT_TRUE(ReadFile(dir.File("out/clip.wav")) == written);
    const JsonValue report = Report(dir.File("out/clip.report.json"));
    std::string bytes;
    ASSERT_TRUE(PathText::FromLatin1(report.At("source.path").Text(), bytes));
    EXPECT_EQ(bytes, first + "/clip.flv");
    EXPECT_FALSE(report.At("source.pathUtf8").boolean);
}

// 8. Two sources of one stem started together into one folder, with --report: one run
// claims the stem and the other refuses, whichever comes first; the folder never holds
// the outputs of both (a's video beside b's audio).
TEST(UntrustedSurroundingsTest, TwoRunsOfOneStemNeverMixTheirOutputs)
{
    TempDir dir;
    fs::create_directories(dir.File("a"));
    fs::create_directories(dir.File("b"));
    FlvBuilder video;
    FlvBuilder audio;
    for (std::uint32_t i = 0; i < 200; ++i) {
        video.Video(i == 0 ? 0x12 : 0x22, ByteVector(20000, static_cast<std::uint8_t>(i)), i * 40);
        audio.Audio(0x3F, ByteVector(20000, static_cast<std::uint8_t>(i)), i * 40);
    }
    video.WriteTo(dir.File("a/clip.flv"));
    audio.WriteTo(dir.File("b/clip.flv"));
    const std::string program = ShellQuote(Program());
    const std::string command = "cd " + dir.Path() + " && for i in $(seq 1 40); do rm -rf out; mkdir out; " + program
                                + " -v -a -o --report -d out a/clip.flv >/dev/null & a=$!; " + program
                                + " -v -a -o --report -d out b/clip.flv >/dev/null & b=$!; "
                                  "wait $a; ra=$?; wait $b; rb=$?; echo $ra$rb $(cd out && ls); done";
    const ProcessResult pairs = RunShell(command);
    std::size_t trials = 0;
    std::size_t start = 0;
    for (std::size_t end = pairs.output.find('\n'); end != std::string::npos;
         start = end + 1, end = pairs.output.find('\n', start)) {
        const std::string trial = pairs.output.substr(start, end - start);
        ++trials;
        EXPECT_TRUE(trial == "01 clip.avi clip.report.json" || trial == "10 clip.report.json clip.wav")
            << "trial " << trials << ": exit codes and outputs " << trial;
    }
    EXPECT_EQ(trials, 40u);
}

// 9. A source named like a warning's words leaves every warning its code: an unanswered
// question about a timecode file still degrades the run.
TEST(UntrustedSurroundingsTest, AFileNamedLikeAWarningKeepsTheWarningsCodes)
{
    TempDir dir;
    const std::string source = dir.File("Suggested cropping: x.flv");
    Clip().WriteTo(source);
    WriteFile(dir.File("Suggested cropping: x.txt"), StringToBytes("old"));
    const ProcessResult run = RunProgram(Program(), {"-v", "-t", "--strict", "--report", source});
    EXPECT_EQ(run.exitCode, 3) << run.output;
    const JsonValue report = Report(dir.File("Suggested cropping: x.report.json"));
    EXPECT_EQ(report.At("result").Text(), "degraded");
    ASSERT_EQ(report.At("warnings").items.size(), 1u);
    EXPECT_EQ(report.At("warnings").items[0].At("code").Text(), "other");
}

// 10. Names print with their control characters escaped, on standard output and standard
// error; -d "" names no folder.
TEST(UntrustedSurroundingsTest, NamesCannotReachTheTerminalAsControlCharacters)
{
    TempDir dir;
    const std::string name = "clip\x1B[31mred\x9B"
                             "2J";
    const std::string source = dir.File(name + ".flv");
    const std::string shown = dir.File("clip\\x1b[31mred\\x9b2J.flv");
    Clip().WriteTo(source);
    WriteFile(dir.File(name + ".avi"), StringToBytes("old"));
    const ProcessResult run =
        RunShell(ShellQuote(Program()) + " -v --report " + ShellQuote(source) + " </dev/null 2>&1");
    EXPECT_EQ(run.output.find('\x1B'), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find('\x9B'), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(Messages::OverwritePrompt(dir.File("clip\\x1b[31mred\\x9b2J.avi"))), std::string::npos)
        << run.output;
    fs::remove(source);
    const ProcessResult missing = RunShell(ShellQuote(Program()) + " -v --report " + ShellQuote(source) + " 2>&1");
    EXPECT_EQ(missing.output.find('\x1B'), std::string::npos) << missing.output;
    EXPECT_NE(missing.output.find("Cannot read " + shown), std::string::npos) << missing.output;

    Clip().WriteTo(dir.File("clip.flv"));
    const ProcessResult empty = RunProgram(Program(), {"-v", "-d", "", dir.File("clip.flv")});
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_EQ(empty.output, Banner() + "Error: " + Messages::emptyOutputDirectory + "\n");
    EXPECT_FALSE(FileExists(dir.File("clip.avi")));
}

} // namespace
} // namespace Ravik
