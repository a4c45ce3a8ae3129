// The mode a temporary output file is created with, as strace sees the system call: nobody
// may open it for a moment who may not open the finished file.
#include "support/FlvBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Ravik {
namespace {

using namespace Ravik::Test;

// The mode argument of the openat call that created the temporary file, or "" without one.
std::string CreationMode(const std::string& trace)
{
    std::ifstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("openat(") != std::string::npos && line.find(".tmp\"") != std::string::npos
            && line.find("O_EXCL") != std::string::npos) {
            const std::size_t close = line.rfind(')');
            const std::size_t comma = line.rfind(", ", close);
            return line.substr(comma + 2, close - comma - 2);
        }
    }
    return "";
}

TEST(TemporaryFileModeTest, TheTemporaryFileIsCreatedWithItsFinalMode)
{
    if (access("/usr/bin/strace", X_OK) != 0) {
        FAIL() << "strace is missing: scripts/install-deps --test installs it";
    }
    const struct {
        const char* name;
        int existing; // the replaced file's mode, -1 for none
        const char* mode;
    } cases[] = {
        {"replacing a private file", 0600, "0600"},
        {"replacing a file its group may read", 0640, "0640"},
        {"a new file: the umask applies", -1, "0666"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        FlvBuilder flv;
        ByteVector frame(101, 0);
        frame[2] = 0x06; // VP6 key frame header of 48 x 32 pixels after the adjustment byte
        frame[3] = 2;
        frame[4] = 3;
        flv.Video(0x14, frame, 0).Video(0x24, frame, 40);
        flv.WriteTo(dir.File("clip.flv"));
        if (c.existing >= 0) {
            WriteFile(dir.File("clip.avi"), StringToBytes("older"));
            ASSERT_EQ(chmod(dir.File("clip.avi").c_str(), static_cast<mode_t>(c.existing)), 0);
        }
        // A sanitizer build cannot look for leaks under ptrace.
        const char* sanitizerOptions = getenv("ASAN_OPTIONS");
        const std::string options =
            std::string("ASAN_OPTIONS=") + (sanitizerOptions ? sanitizerOptions : "") + ":detect_leaks=0";
        const ProcessResult result =
            RunProgram("/usr/bin/strace", {"-f", "-E", options, "-e", "trace=openat", "-o", dir.File("trace"),
                                           TESSARAVINE_EXECUTABLE, "-v", "-o", dir.File("clip.flv")});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(CreationMode(dir.File("trace")), c.mode);
    }
}

} // namespace
} // namespace Ravik
