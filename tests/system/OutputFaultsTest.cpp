// Runs of the built program whose outputs cannot be made: each ends with one error line
// naming the file and the system's reason, exit 1, no temporary file left behind and
// every existing file as it was.
#include "support/ChildProcess.h"
#include "support/EnhancedFlv.h"
#include "support/FlvBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/TmpfsMount.h"
#include "demux/RunFolder.h"
#include "writer/Messages.h"

#include <gtest/gtest.h>

#include <sstream>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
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
         {"-v", "-o"},
         "Cannot write OUT/clip.avi: No space left on device.",
         {"clip.avi"},
         false,
         true},
        {"disk full mid-stream: the audio and timecode files go too",
         [](RunDirs& s) {
             WriteVideoFlv(s.source, 256, 16384, 4);
             Mount(s, 1024 * 1024);
         },
         {"-v", "-a", "-t"},
         "Cannot write OUT/clip.avi: No space left on device.",
         {},
         false,
         true},
        // 30000 frames of 24 bytes fill 960 KB; their 480 KB index does not fit.
        {"disk full at the final patching",
         [](RunDirs& s) {
             WriteVideoFlv(s.source, 30000, 24);
             Mount(s, 1024 * 1024);
         },
         {"-v"},
         "Cannot write OUT/clip.avi: No space left on device.",
         {},
         false,
         true},
        {"unwritable directory",
         [](RunDirs& s) {
             WriteVideoFlv(s.source, 3, 100);
             chmod(s.out.c_str(), 0555);
         },
         {"-v"},
         "Cannot create OUT/clip.avi: Permission denied.",
         {},
         true},
#ifdef TESSARAVINE_HAVE_LIBAVCODEC
        {"unwritable directory for decoded audio",
         [](RunDirs& s) {
             FlvBuilder().Audio(0x1A, ByteVector(100, 0x55), 0).WriteTo(s.source);
             chmod(s.out.c_str(), 0555);
         },
         {"-a"},
         "Cannot create OUT/clip.wav: Permission denied.",
         {},
         true},
#endif
        {"read-only existing output",
         [root](RunDirs& s) {
             WriteVideoFlv(s.source, 3, 100);
             if (root) {
                 (void)chown(s.out.c_str(), nobody, nobody);
             }
             WriteFile(s.out + "/clip.avi", StringToBytes(older));
             chmod((s.out + "/clip.avi").c_str(), 0444);
         },
         {"-v", "-o"},
         "Cannot replace OUT/clip.avi: Permission denied.",
         {"clip.avi"},
         true},
        {"directory at the output path",
         [](RunDirs& s) {
             WriteVideoFlv(s.source, 3, 100);
             fs::create_directory(s.out + "/clip.avi");
         },
         {"-v", "-o"},
         "Cannot write OUT/clip.avi: Is a directory.",
         {"clip.avi"}},
        {"FIFO at the output path",
         [](RunDirs& s) {
             WriteVideoFlv(s.source, 3, 100);
             mkfifo((s.out + "/clip.avi").c_str(), 0644);
         },
         {"-v", "-o"},
         "Cannot write OUT/clip.avi: Not a regular file.",
         {"clip.avi"}},
        {"a device like /dev/full at the output path",
         [](RunDirs& s) {
             WriteVideoFlv(s.source, 3, 100);
             mknod((s.out + "/clip.avi").c_str(), S_IFCHR | 0666, makedev(1, 7));
         },
         {"-v", "-o"},
         "Cannot write OUT/clip.avi: Not a regular file.",
         {"clip.avi"},
         false,
         true},
        {"the timecode file on a full disk",
         [](RunDirs& s) {
             WriteVideoFlv(s.source, 3, 100);
             Mount(s, 64 * 1024);
             WriteFile(s.out + "/filler", ByteVector(64 * 1024 - 4096, 1));
             WriteFile(s.out + "/clip.txt", StringToBytes(older));
         },
         {"-t", "-o"},
         "Cannot write OUT/clip.txt: No space left on device.",
         {"clip.txt", "filler"},
         false,
         true},
        // The AVI is complete when the timecode file, written last, finds the disk full:
        // neither replaces its old file. The old files take a page each, the new AVI one, and
        // the run's claim on the stem one.
        {"the last output on a full disk: no output replaces its old file",
         [](RunDirs& s) {
             WriteVideoFlv(s.source, 3, 100);
             Mount(s, 64 * 1024);
             WriteFile(s.out + "/filler", ByteVector(64 * 1024 - 4 * 4096, 1));
             WriteFile(s.out + "/clip.avi", StringToBytes(older));
             WriteFile(s.out + "/clip.txt", StringToBytes(older));
         },
         {"-v", "-t", "-o"},
         "Cannot write OUT/clip.txt: No space left on device.",
         {"clip.avi", "clip.txt", "filler"},
         false,
         true},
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
    ASSERT_EQ(avi.size(), 224 + 4 * 108 + 8 + 4 * 16u); // the plain header: a small source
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

// The size of the AVI of WriteVideoFlv(path, 3, 100): header, three frame chunks, the index.
const std::size_t threeFrameAvi = 224 + 3 * 108 + 8 + 3 * 16;

int ModeOf(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : -1;
}

// A replaced output takes the permission bits of the file it replaces, never setuid, setgid
// or sticky (run as root, a planted setuid file would otherwise become a root program with
// the FLV author's bytes); a new output gets 0666 less the umask.
TEST(OutputFaultsTest, OutputsGetPermissionBitsOnly)
{
    const struct {
        const char* name;
        int existing; // the old file's mode, -1 for none
        const char* umask;
        int expected;
    } cases[] = {
        {"a planted setuid program", 04755, "022", 0755},
        {"setgid", 02770, "022", 0770},
        {"sticky and open to everyone: the umask takes nothing", 01666, "022", 0666},
        {"a private file stays private", 0600, "022", 0600},
        {"a new file, umask 027", -1, "027", 0640},
        {"a new file, umask 002", -1, "002", 0664},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunDirs s;
        WriteVideoFlv(s.source, 3, 100);
        const std::string avi = s.out + "/clip.avi";
        if (c.existing >= 0) {
            WriteFile(avi, StringToBytes(older));
            ASSERT_EQ(chmod(avi.c_str(), static_cast<mode_t>(c.existing)), 0);
        }
        const ProcessResult result =
            RunProgram("/bin/sh", {"-c", std::string("umask ") + c.umask + " && exec \"$0\" \"$@\"",
                                   TESSARAVINE_EXECUTABLE, "-v", "-o", "-d", s.out, s.source});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(ModeOf(avi), c.expected);
        EXPECT_EQ(ReadFile(avi).size(), threeFrameAvi);
    }
}

// In a folder everyone may write to and only owners may delete from (/tmp), root does not
// replace another user's file, as the system does not let it open one for writing there.
TEST(OutputFaultsTest, AnotherUsersFileInASharedFolderIsNotReplaced)
{
    if (geteuid() != 0) {
        std::cout << "[ SKIPPED  ] needs root, to give files to another user" << std::endl;
        return;
    }
    const struct {
        const char* name;
        uid_t fileOwner;
        uid_t folderOwner;
        bool replaced;
        bool link = false; // a symbolic link to a file outside, not a file
    } cases[] = {
        {"another user's file", nobody, 0, false},
        {"another user's link", nobody, 0, false, true},
        {"the folder owner's file", nobody, nobody, true},
        {"root's own file", 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunDirs s;
        WriteVideoFlv(s.source, 3, 100);
        ASSERT_EQ(chown(s.out.c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(chmod(s.out.c_str(), 01777), 0);
        const std::string avi = s.out + "/clip.avi";
        if (c.link) {
            WriteFile(s.dir.File("target"), StringToBytes(older));
            fs::create_symlink(s.dir.File("target"), avi);
            ASSERT_EQ(lchown(avi.c_str(), c.fileOwner, c.fileOwner), 0);
        } else {
            WriteFile(avi, StringToBytes(older));
            ASSERT_EQ(chown(avi.c_str(), c.fileOwner, c.fileOwner), 0);
            ASSERT_EQ(chmod(avi.c_str(), 04755), 0);
        }
        const ProcessResult result = RunTessaravine({"-v", "-o", "-d", s.out, s.source});
        EXPECT_EQ(ListDirectory(s.out), std::vector<std::string>{"clip.avi"});
        struct stat status;
        ASSERT_EQ(stat(avi.c_str(), &status), 0);
        if (c.replaced) {
            EXPECT_EQ(result.exitCode, 0) << result.output;
            EXPECT_EQ(status.st_mode & 07777, 0755u);
            EXPECT_EQ(status.st_uid, 0u);
        } else {
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.output, Banner() + "Error: Cannot replace " + avi + ": "
                                         + Messages::ownedByAnotherUser + ".\n");
            EXPECT_EQ(ReadText(avi), older);
            EXPECT_EQ(fs::is_symlink(avi), c.link);
            struct stat entry;
            ASSERT_EQ(lstat(avi.c_str(), &entry), 0);
            EXPECT_EQ(entry.st_uid, c.fileOwner);
        }
    }
}

// The folder is opened once: when its owner swaps it for a link to another folder while
// the run waits at a question, every output still goes to the folder the run began in.
TEST(OutputFaultsTest, AFolderSwappedForALinkMidRunLeadsNoOutputAstray)
{
    RunDirs s;
    WriteVideoFlv(s.source, 3, 100);
    WriteFile(s.out + "/clip.txt", StringToBytes(older));
    const std::string target = s.dir.File("target");
    const std::string moved = s.dir.File("moved");
    fs::create_directory(target);
    ChildProcess child(TESSARAVINE_EXECUTABLE, {"-v", "-t", "-d", s.out, s.source});
    ASSERT_TRUE(child.WaitForOutput(Messages::OverwritePrompt(s.out + "/clip.txt")));
    fs::rename(s.out, moved);
    fs::create_symlink(target, s.out);
    child.Send("y\n");
    const ProcessResult result = child.Wait();
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(ListDirectory(target), std::vector<std::string>{});
    EXPECT_EQ(ListDirectory(moved), (std::vector<std::string>{"clip.avi", "clip.txt"}));
    EXPECT_EQ(ReadText(moved + "/clip.txt"), "# timecode format v2\n0\n40\n80\n");
    EXPECT_EQ(ReadFile(moved + "/clip.avi").size(), threeFrameAvi);
}

// A stream that writes nothing (an AAC profile that is not extracted) leaves the files of
// its names as they were, and asks nothing about them.
TEST(OutputFaultsTest, AnOutputThatReceivesNothingLeavesTheOldFileAndAsksNothing)
{
    const std::vector<std::string> switchSets[] = {{"-a", "-t", "-o"}, {"-a", "-t"}};
    for (const auto& switches : switchSets) {
        SCOPED_TRACE(switches.size() == 3 ? "with -o" : "without -o");
        RunDirs s;
        // AudioSpecificConfig of ER AAC LD (object type 23), then a frame.
        FlvBuilder flv;
        flv.Audio(0xAF, {0x00, 0xB9, 0x90}, 0).Audio(0xAF, [] {
            ByteVector frame(41, 0x21);
            frame[0] = 0x01;
            return frame;
        }(), 23);
        flv.WriteTo(s.source);
        WriteFile(s.out + "/clip.aac", StringToBytes(older));
        WriteFile(s.out + "/clip.audio.txt", StringToBytes(older));
        std::vector<std::string> arguments = switches;
        arguments.insert(arguments.end(), {"-d", s.out, s.source});
        const ProcessResult result = RunTessaravine(arguments, "y\ny\n");
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.output,
                  Banner() + "Warning: " + Messages::UnsupportedAacProfile(23) + "\n\nFinished.\n");
        EXPECT_EQ(ListDirectory(s.out), (std::vector<std::string>{"clip.aac", "clip.audio.txt"}));
        EXPECT_EQ(ReadText(s.out + "/clip.aac"), older);
        EXPECT_EQ(ReadText(s.out + "/clip.audio.txt"), older);
    }
}

// Asked at their first bytes, the outputs are still asked about stream by stream, each
// timecode file right after its stream's file, although the H.264 parameter sets come
// before the audio and the first picture after it, and MP3 frames are held back.
TEST(OutputFaultsTest, QuestionsComeStreamByStream)
{
    const ByteVector avcConfig{0x00, 0, 0, 0, 0x01, 0x42, 0x00, 0x1E, 0xFF, 0xE1, 0x00, 0x04, 0x67, 0x42, 0x00,
                               0x1E, 0x01, 0x00, 0x02, 0x68, 0xCE};
    const ByteVector avcPicture{0x01, 0, 0, 0, 0x00, 0x00, 0x00, 0x03, 0x65, 0x88, 0x84};
    ByteVector aacFrame(41, 0x21);
    aacFrame[0] = 0x01;
    // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz: a 417-byte frame.
    ByteVector mp3Frame(417, 0);
    mp3Frame[0] = 0xFF;
    mp3Frame[1] = 0xFB;
    mp3Frame[2] = 0x90;
    const struct {
        const char* name;
        std::function<void(FlvBuilder&)> tags;
        std::vector<std::string> asked;
    } cases[] = {
        {"H.264 and AAC",
         [&](FlvBuilder& flv) {
             flv.Video(0x17, avcConfig, 0).Audio(0xAF, {0x00, 0x12, 0x10}, 0).Audio(0xAF, aacFrame, 0);
             flv.Video(0x17, avcPicture, 0).Audio(0xAF, aacFrame, 23);
         },
         {"clip.264", "clip.txt", "clip.aac", "clip.audio.txt"}},
        {"MP3, then VP6",
         [&](FlvBuilder& flv) {
             flv.Audio(0x2E, mp3Frame, 0).Video(0x14, ByteVector{0x00, 0x00, 0x06, 2, 3, 0, 0}, 0);
             flv.Video(0x24, ByteVector{0x00, 0x00, 0x06, 2, 3, 0, 0}, 40);
         },
         {"clip.mp3", "clip.audio.txt", "clip.avi", "clip.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunDirs s;
        FlvBuilder flv;
        c.tags(flv);
        flv.WriteTo(s.source);
        std::string asked;
        for (const std::string& name : c.asked) {
            WriteFile(s.out + "/" + name, StringToBytes(older));
            asked += Messages::OverwritePrompt(s.out + "/" + name);
        }
        const ProcessResult result = RunTessaravine({"-v", "-a", "-t", "-d", s.out, s.source}, "yyyy");
        EXPECT_EQ(result.exitCode, 0);
        ASSERT_GE(result.output.size(), Banner().size() + asked.size());
        EXPECT_EQ(result.output.substr(Banner().size(), asked.size()), asked);
        for (const std::string& name : c.asked) {
            EXPECT_NE(ReadText(s.out + "/" + name), older) << name;
        }
    }
}

// A declined audio file has no timecode file either: the question about it never comes.
TEST(OutputFaultsTest, ADeclinedAudioFileHasNoTimecodeFile)
{
    RunDirs s;
    FlvBuilder flv;
    ByteVector frame(41, 0x21);
    frame[0] = 0x01;
    flv.Audio(0xAF, {0x00, 0x12, 0x10}, 0).Audio(0xAF, frame, 23).Audio(0xAF, frame, 46);
    flv.WriteTo(s.source);
    WriteFile(s.out + "/clip.aac", StringToBytes(older));
    const ProcessResult result = RunTessaravine({"-a", "-t", "-d", s.out, s.source}, "n\ny\n");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, Banner() + Messages::OverwritePrompt(s.out + "/clip.aac") + "Finished.\n");
    EXPECT_EQ(ListDirectory(s.out), std::vector<std::string>{"clip.aac"});
    EXPECT_EQ(ReadText(s.out + "/clip.aac"), older);
}

// A process id that no process has: a child's, once it has ended.
pid_t EndedProcessId()
{
    const pid_t child = fork();
    if (child == 0) {
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

// A killed run leaves its claim (".clip.tessaravine.lock", naming its host, boot, PID
// namespace, process and token) and its temporaries. The next run of the stem takes the
// claim over and removes that run's temporaries; another run's, another user's, links and
// what merely looks like one stay, and so do the files of a killed run on another host.
TEST(OutputFaultsTest, TheNextRunRemovesTheTemporaryFilesOfKilledRuns)
{
    const std::string dead = std::to_string(EndedProcessId());
    std::istringstream mine(RunFolder::Identity());
    std::string host, boot, ns;
    mine >> host >> boot >> ns;
    const std::string token = "00112233aabb";
    const std::string other = "ffeeddccbbaa";
    for (const bool elsewhere : {false, true}) {
        SCOPED_TRACE(elsewhere ? "a run on another host" : "a run of this host");
        RunDirs s;
        WriteVideoFlv(s.source, 3, 100);
        WriteFile(s.out + "/.clip.tessaravine.lock", StringToBytes((elsewhere ? "otherhost" : host) + " " + boot + " "
                                                                   + ns + " " + dead + " " + token + "\n"));
        const struct {
            std::string name;
            bool removed;
        } files[] = {
            {".clip.avi." + token + ".0.tessaravine.tmp", !elsewhere},
            {".clip.part2.avi." + token + ".12.tessaravine.tmp", !elsewhere},
            {".clip.avi." + other + ".0.tessaravine.tmp", false},   // another run's
            {".theirs.avi." + token + ".0.tessaravine.tmp", false}, // another user's (as root)
            {"clip.avi." + token + ".0.tessaravine.tmp", false},    // no leading dot
            {".clip.avi." + token + ".0.tmp", false},
        };
        std::vector<std::string> left{"clip.avi"};
        for (const auto& file : files) {
            WriteFile(s.out + "/" + file.name, StringToBytes(older));
            if (!file.removed) {
                left.push_back(file.name);
            }
        }
        const bool root = geteuid() == 0;
        if (root) {
            ASSERT_EQ(chown((s.out + "/" + files[3].name).c_str(), nobody, nobody), 0);
        } else if (!elsewhere) {
            std::cout << "[ SKIPPED  ] another user's file: needs root" << std::endl;
        }
        // A link named like one is not followed: its target stays.
        fs::create_symlink(s.dir.File("clip.flv"), s.out + "/.link.avi." + token + ".0.tessaravine.tmp");
        left.push_back(".link.avi." + token + ".0.tessaravine.tmp");
        const ProcessResult result = RunTessaravine({"-v", "-d", s.out, s.source});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        std::sort(left.begin(), left.end());
        std::vector<std::string> expected = left;
        if (!root && !elsewhere) {
            // Without root the "other user's" file is this user's, and goes.
            expected.erase(std::find(expected.begin(), expected.end(), files[3].name));
        }
        EXPECT_EQ(ListDirectory(s.out), expected); // the claim is gone with the run
    }
}

// The temporary name gives way to the final name: a name that fits (80 CJK characters,
// 240 bytes; 255 bytes) is written, its temporary name cut short.
TEST(OutputFaultsTest, AnOutputNameThatFitsIsWrittenWhateverItsTemporaryName)
{
    std::string cjk;
    for (int i = 0; i < 80; ++i) {
        cjk += "\xE5\xAD\x97"; // U+5B57
    }
    const struct {
        const char* name;
        std::string stem;
        std::vector<std::string> switches;
        std::vector<std::string> extensions;
    } cases[] = {
        {"80 CJK characters", cjk, {"-v", "-t"}, {".avi", ".txt"}},
        {"a 255-byte output name", std::string(251, 'a'), {"-v"}, {".avi"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunDirs s;
        const std::string source = s.dir.File(c.stem + ".flv");
        WriteVideoFlv(source, 3, 100);
        std::vector<std::string> arguments = c.switches;
        arguments.insert(arguments.end(), {"-d", s.out, source});
        const ProcessResult result = RunTessaravine(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        std::vector<std::string> expected;
        for (const std::string& extension : c.extensions) {
            expected.push_back(c.stem + extension);
        }
        EXPECT_EQ(ListDirectory(s.out), expected);
        EXPECT_EQ(ReadFile(s.out + "/" + c.stem + ".avi").size(), threeFrameAvi);
    }
}

// A source called ".flv" has no stem to name its outputs after: without the refusal they
// would be "<folder>.avi" and "<folder>.txt" beside the output folder.
TEST(OutputFaultsTest, ASourceWithoutAStemIsRefused)
{
    const struct {
        const char* name;
        bool outputFolder; // -d notes, beside notes.txt
    } cases[] = {
        {"outputs beside the source", false},
        {"an output folder beside a file of its name", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string notes = dir.File("notes");
        fs::create_directory(notes);
        WriteFile(dir.File("notes.txt"), StringToBytes(older));
        WriteFile(dir.File("notes.avi"), StringToBytes(older));
        WriteVideoFlv(notes + "/.flv", 3, 100);
        std::vector<std::string> arguments{"-v", "-t", "-o"};
        if (c.outputFolder) {
            arguments.insert(arguments.end(), {"-d", notes});
        }
        arguments.push_back(notes + "/.flv");
        const ProcessResult result = RunTessaravine(arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.output, Banner() + "Error: " + Messages::emptySourceStem + "\n");
        EXPECT_EQ(ListDirectory(dir.Path()), (std::vector<std::string>{"notes", "notes.avi", "notes.txt"}));
        EXPECT_EQ(ListDirectory(notes), std::vector<std::string>{".flv"});
        EXPECT_EQ(ReadText(dir.File("notes.txt")), older);
    }
}

// Every track holds its outputs open until the end: the run raises its limit of open
// files as far as it may, and past that skips the tracks that do not fit, with one warning.
TEST(OutputFaultsTest, TracksPastTheOpenFileLimitAreSkippedWithOneWarning)
{
    using namespace Ravik::Test::EnhancedFlv;
    const int tracks = 60;
    FlvBuilder flv;
    for (std::uint32_t time = 0; time < 2; ++time) {
        std::vector<Track> parts;
        for (int id = 0; id < tracks; ++id) {
            parts.push_back(Track{"", static_cast<std::uint8_t>(id), ByteVector(20, static_cast<std::uint8_t>(id))});
        }
        flv.Tag(8, time * 32, AudioMultitrackTag(ManyTracks, AudioCodedFrames, "ac-3", parts));
    }
    const struct {
        const char* name;
        const char* limit; // soft:hard
        bool allFit;
    } cases[] = {
        {"a low soft limit is raised to the hard one", "--nofile=20:4096", true},
        {"a low hard limit: the tracks past it are skipped", "--nofile=40:40", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunDirs s;
        flv.WriteTo(s.source);
        const ProcessResult result =
            RunProgram("/usr/bin/prlimit", {c.limit, TESSARAVINE_EXECUTABLE, "-a", "-d", s.out, s.source});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        const std::vector<std::string> names = ListDirectory(s.out);
        const std::size_t skipped = tracks - names.size();
        if (c.allFit) {
            EXPECT_EQ(result.output, Banner() + "Finished.\n");
            EXPECT_EQ(skipped, 0u);
        } else {
            EXPECT_GT(names.size(), 10u);
            ASSERT_GT(skipped, 0u);
            EXPECT_EQ(result.output, Banner() + "Warning: " + Messages::SkippedTracksWithoutDescriptors(skipped)
                                         + "\n\nFinished.\n");
        }
        // The tracks written are whole: both packets of each, from the first track on.
        EXPECT_EQ(ReadFile(s.out + "/clip.ac3"), ByteVector(40, 0));
        for (std::size_t id = 1; id < names.size(); ++id) {
            EXPECT_EQ(ReadFile(s.out + "/clip.track" + std::to_string(id) + ".ac3"),
                      ByteVector(40, static_cast<std::uint8_t>(id)));
        }
    }
}

} // namespace
} // namespace Ravik
