// Runs of the built program whose outputs cannot be made: each ends with one error line
// naming the file and the system's reason, exit 1, no temporary file left behind and
// every existing file as it was.
#include "support/FlvBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/TmpfsMount.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <functional>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace Ravik {
namespace {

using namespace Ravik::Test;
namespace fs = boost::filesystem;

const std::uint32_t nobody = 65534;

// VP6 frames (codec 4) of frameBytes bytes each in the AVI, 40 ms apart; pcmTags small
// PCM audio tags first, which stay in their writer's buffer.
void WriteVideoFlv(const std::string& path, std::size_t frames, std::size_t frameBytes, int pcmTags = 0)
{
    FlvBuilder flv;
    for (int i = 0; i < pcmTags; ++i) {
        flv.Audio(0x3E, ByteVector(100, 0x80), static_cast<std::uint32_t>(i));
    }
    // Adjustment byte, then a key-frame header of 48 x 32 pixels.
    ByteVector payload(frameBytes + 1, 0);
    const std::uint8_t header[] = {0x00, 0x00, 0x06, 2, 3};
    std::copy(header, header + sizeof header, payload.begin());
    for (std::size_t i = 0; i < frames; ++i) {
        flv.Video(i == 0 ? 0x14 : 0x24, payload, static_cast<std::uint32_t>(40 * i));
    }
    flv.WriteTo(path);
}

struct RunDirs {
    TempDir dir;
    std::string source;
    std::string out;
    std::unique_ptr<TmpfsMount> mount;
    RunDirs() : source(dir.File("clip.flv")), out(dir.File("out"))
    {
        fs::create_directory(out);
        // Readable by the unprivileged user some cases run as.
        chmod(dir.Path().c_str(), 0755);
    }
};

struct FaultCase {
    const char* name;
    std::function<void(RunDirs&)> prepare; // makes the source and the fault
    std::vector<std::string> switches;  // before "-d out source"
    std::string expectedError;           // after "Error: ", with OUT for the output directory
    std::vector<std::string> left;       // the names in the output directory afterwards
    bool unprivileged = false;           // run as a user the permissions apply to
    bool needsRoot = false;              // the setup itself needs root (a tmpfs, a device node)
};

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

void Mount(RunDirs& s, std::uint64_t size)
{
    s.mount = std::make_unique<TmpfsMount>(s.out, size);
}

const std::string older = "an older file that must survive";

TEST(OutputFaultsTest, FailedOutputsEndTheRunWithOneLineAndLeaveNothingHalfMade)
{
    const bool root = geteuid() == 0;
    const FaultCase cases[] = {
        {"disk full at the first writes, an existing output survives",
         [](RunDirs& s) {
             WriteVideoFlv(s.source, 64, 16384);
             Mount(s, 64 * 1024);
             WriteFile(s.out + "/clip.avi", StringToBytes(older));
         },
         {"-v", "-o"}, "Cannot write OUT/clip.avi: No space left on device.", {"clip.avi"}, false, true},
        {"disk full mid-stream: the audio and timecode files go too",
         [](RunDirs& s) {
             WriteVideoFlv(s.source, 256, 16384, 4);
             Mount(s, 1024 * 1024);
         },
         {"-v", "-a", "-t"}, "Cannot write OUT/clip.avi: No space left on device.", {}, false, true},
        // 30000 frames of 24 bytes fill 960 KB; their 480 KB index does not fit.
        {"disk full at the final patching",
         [](RunDirs& s) {
             WriteVideoFlv(s.source, 30000, 24);
             Mount(s, 1024 * 1024);
         },
         {"-v"}, "Cannot write OUT/clip.avi: No space left on device.", {}, false, true},
        {"unwritable directory",
         [](RunDirs& s) {
             WriteVideoFlv(s.source, 3, 100);
             chmod(s.out.c_str(), 0555);
         },
         {"-v"}, "Cannot create OUT/clip.avi: Permission denied.", {}, true},
        {"read-only existing output",
         [root](RunDirs& s) {
             WriteVideoFlv(s.source, 3, 100);
             if (root) {
                 (void)chown(s.out.c_str(), nobody, nobody);
             }
             WriteFile(s.out + "/clip.avi", StringToBytes(older));
             chmod((s.out + "/clip.avi").c_str(), 0444);
         },
         {"-v", "-o"}, "Cannot replace OUT/clip.avi: Permission denied.", {"clip.avi"}, true},
        {"directory at the output path",
         [](RunDirs& s) {
             WriteVideoFlv(s.source, 3, 100);
             fs::create_directory(s.out + "/clip.avi");
         },
         {"-v", "-o"}, "Cannot write OUT/clip.avi: Is a directory.", {"clip.avi"}},
        {"FIFO at the output path",
         [](RunDirs& s) {
             WriteVideoFlv(s.source, 3, 100);
             mkfifo((s.out + "/clip.avi").c_str(), 0644);
         },
         {"-v", "-o"}, "Cannot write OUT/clip.avi: Not a regular file.", {"clip.avi"}},
        {"a device like /dev/full at the output path",
         [](RunDirs& s) {
             WriteVideoFlv(s.source, 3, 100);
             mknod((s.out + "/clip.avi").c_str(), S_IFCHR | 0666, makedev(1, 7));
         },
         {"-v", "-o"}, "Cannot write OUT/clip.avi: Not a regular file.", {"clip.avi"}, false, true},
        {"the timecode file on a full disk",
         [](RunDirs& s) {
             WriteVideoFlv(s.source, 3, 100);
             Mount(s, 64 * 1024);
             WriteFile(s.out + "/filler", ByteVector(64 * 1024 - 4096, 1));
             WriteFile(s.out + "/clip.txt", StringToBytes(older));
         },
         {"-t", "-o"}, "Cannot write OUT/clip.txt: No space left on device.", {"clip.txt", "filler"}, false, true},
    };
    const bool canDropPrivileges = !root || access("/usr/bin/setpriv", X_OK) == 0;
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        if ((c.needsRoot && !root) || (c.unprivileged && !canDropPrivileges)) {
            std::cout << "[ SKIPPED  ] " << c.name << ": needs root" << (c.unprivileged ? " and setpriv" : "")
                      << std::endl;
            continue;
        }
        RunDirs s;
        c.prepare(s);
        if (s.mount && !s.mount->Mounted()) {
            // Root without the right to mount (a restricted container).
            std::cout << "[ SKIPPED  ] " << c.name << ": " << s.mount->Reason() << std::endl;
            continue;
        }
        const fs::path existing = s.out + "/clip.avi";
        std::vector<std::string> arguments = c.switches;
        arguments.insert(arguments.end(), {"-d", s.out, s.source});
        ProcessResult result;
        if (c.unprivileged && root) {
            std::vector<std::string> asNobody{"--reuid=65534", "--regid=65534", "--clear-groups", TESSARAVINE_EXECUTABLE};
            asNobody.insert(asNobody.end(), arguments.begin(), arguments.end());
            result = RunProgram("/usr/bin/setpriv", asNobody);
        } else {
            result = RunTessaravine(arguments);
        }
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.output, Banner() + "Error: " + Replace(c.expectedError, "OUT", s.out) + "\n");
        EXPECT_EQ(ListDirectory(s.out), c.left);
        for (const char* name : {"clip.avi", "clip.txt"}) {
            const std::string path = s.out + "/" + name;
            if (fs::is_regular_file(fs::symlink_status(path))) {
                EXPECT_EQ(ReadText(path), older) << name;
            }
        }
    }
}

// Invalid stream data ends the run with its error, but what was read is finished: the AVI
// states and indexes the frames before the error, the timecode file lists them.
TEST(OutputFaultsTest, InvalidStreamDataStillFinishesTheOutputs)
{
    RunDirs s;
    FlvBuilder flv;
    ByteVector payload(101, 0);
    const std::uint8_t header[] = {0x00, 0x00, 0x06, 2, 3};
    std::copy(header, header + sizeof header, payload.begin());
    for (std::uint32_t i = 0; i < 4; ++i) {
        flv.Video(i == 0 ? 0x14 : 0x24, payload, 40 * i);
    }
    // An AAC-LC configuration with sample rate index 13, then a frame that is never reached.
    flv.Audio(0xAF, {0x00, 0x16, 0x80}, 160).Video(0x24, payload, 160);
    flv.WriteTo(s.source);
    const ProcessResult result = RunTessaravine({"-v", "-a", "-t", "-d", s.out, s.source});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, Banner() + "Error: Invalid AAC sample rate index.\n");
    // The audio wrote no frame: neither it nor its timecode file has a file.
    EXPECT_EQ(ListDirectory(s.out), (std::vector<std::string>{"clip.avi", "clip.txt"}));
    const ByteVector avi = ReadFile(s.out + "/clip.avi");
    ASSERT_EQ(avi.size(), 224 + 4 * 108 + 8 + 4 * 16u);
    EXPECT_EQ(avi[48], 4); // total frames
    EXPECT_EQ(std::string(avi.begin() + 224 + 4 * 108, avi.begin() + 228 + 4 * 108), "idx1");
    EXPECT_EQ(ReadText(s.out + "/clip.txt"), "# timecode format v2\n0\n40\n80\n120\n");
}

// With standard input closed, the source must not become descriptor 0 and answer the
// overwrite question with its own bytes: the question reads nothing and keeps the file.
TEST(OutputFaultsTest, ClosedStandardInputKeepsAnExistingOutput)
{
    RunDirs s;
    WriteVideoFlv(s.source, 3, 100);
    WriteFile(s.out + "/clip.avi", StringToBytes(older));
    const ProcessResult result = RunProgram(
        "/bin/sh", {"-c", "exec \"$0\" \"$@\" <&-", TESSARAVINE_EXECUTABLE, "-v", "-d", s.out, s.source});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("clip.avi already exists"), std::string::npos) << result.output;
    EXPECT_EQ(ReadText(s.out + "/clip.avi"), older);
    EXPECT_EQ(ListDirectory(s.out), std::vector<std::string>{"clip.avi"});
}

TEST(OutputFaultsTest, ALinkAtTheOutputPathIsReplacedNotWrittenThrough)
{
    RunDirs s;
    WriteVideoFlv(s.source, 3, 100);
    WriteFile(s.dir.File("target"), StringToBytes(older));
    fs::create_symlink(s.dir.File("target"), s.out + "/clip.avi");
    fs::create_symlink("/dev/full", s.out + "/clip.txt");
    const ProcessResult result = RunTessaravine({"-v", "-t", "-o", "-d", s.out, s.source});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(ReadText(s.dir.File("target")), older);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(s.out + "/clip.avi")));
    EXPECT_EQ(ReadText(s.out + "/clip.txt"), "# timecode format v2\n0\n40\n80\n");
    EXPECT_EQ(fs::symlink_status("/dev/full").type(), fs::character_file);
}

// The outputs are complete before the report is written; a report that cannot be
// written still fails the run, said on standard error.
TEST(OutputFaultsTest, AFailedWriteToStandardOutputGivesExitOne)
{
    const struct {
        const char* name;
        const char* redirection;
        const char* reason;
    } cases[] = {
        {"standard output on /dev/full", ">/dev/full", "No space left on device"},
        {"standard output closed", ">&-", "Bad file descriptor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunDirs s;
        WriteVideoFlv(s.source, 3, 100);
        const std::string command = std::string("\"$0\" \"$@\" ") + c.redirection + " 2>\"" + s.dir.File("err") + "\"; echo $?";
        const ProcessResult result = RunProgram(
            "/bin/sh", {"-c", command, TESSARAVINE_EXECUTABLE, "-v", "-d", s.out, s.source});
        EXPECT_EQ(result.output, "1\n");
        EXPECT_EQ(ReadText(s.dir.File("err")), std::string("Error: Cannot write standard output: ") + c.reason + ".\n");
        EXPECT_EQ(ListDirectory(s.out), std::vector<std::string>{"clip.avi"});
        EXPECT_EQ(ReadFile(s.out + "/clip.avi").size(), 224 + 3 * 108 + 8 + 3 * 16u);
    }
}

} // namespace
} // namespace Ravik
