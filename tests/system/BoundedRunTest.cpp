// What a run costs and says whatever its folder holds: an earlier report is read within
// bounds, the folder is not listed for temporaries unless a killed run left some, a report
// that cannot be written fails the run before it says it finished, and a source that
// shrinks under large tags keeps what was written.
#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/MeasuredRun.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include "writer/Messages.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace Ravik {
namespace {

using namespace Ravik::Test;
namespace fs = boost::filesystem;

std::string Program()
{
    const char* other = std::getenv("TESSARAVINE_TEST_PROGRAM");
    return other != nullptr && *other != '\0' ? other : TESSARAVINE_EXECUTABLE;
}

FlvBuilder SmallClip()
{
    FlvBuilder flv;
    flv.Video(0x12, {1}, 0).Audio(0x3F, ByteVector(400, 7), 0).Video(0x22, {2}, 40);
    return flv;
}

// 14 MiB of "0," inside a report of this program's shape, and as a bare array.
TEST(BoundedRunTest, AHugeEarlierReportCostsAReadOfItsBytes)
{
    for (const bool shaped : {true, false}) {
        SCOPED_TRACE(shaped ? "inside a report" : "a bare array");
        TempDir dir;
        SmallClip().WriteTo(dir.File("clip.flv"));
        {
            std::ofstream report(dir.File("clip.report.json"), std::ios::binary);
            report << (shaped ? "{\"program\": {\"name\": \"tessaravine\"}, \"source\": {\"path\": \""
                                    + dir.File("clip.flv") + "\"}, \"result\": \"ok\", \"tracks\": ["
                              : std::string("["));
            const std::string zeros(1 << 20, '0');
            std::string chunk;
            for (char c : zeros) {
                chunk += c;
                chunk += ',';
            }
            for (int i = 0; i < 7; ++i) { // 14 MiB: within the size a report may have
                report << chunk;
            }
            report << (shaped ? "0]}\n" : "0]\n");
        }
        const MeasuredResult run = RunMeasured(Program(), {"-v", "--skip-done", dir.File("clip.flv")}, 60);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("Finished."), std::string::npos) << run.output; // not done: its outputs are none
        EXPECT_LT(run.maxResidentBytes, 64L << 20) << run.maxResidentBytes;
    }
}

// A run lists its folder only when it takes over a killed run's claim: into a folder of
// 20,000 entries an ordinary run makes no directory listing at all.
TEST(BoundedRunTest, AFullFolderIsNotListedForTemporaries)
{
    if (access("/usr/bin/strace", X_OK) != 0) {
        std::cout << "[ SKIPPED  ] needs strace (scripts/install-deps --test)" << std::endl;
        return;
    }
    TempDir dir;
    fs::create_directories(dir.File("out"));
    ASSERT_EQ(RunShell("cd " + dir.File("out") + " && seq 1 20000 | xargs touch && echo ok").output, "ok\n");
    SmallClip().WriteTo(dir.File("clip.flv"));
    const ProcessResult traced =
        RunShell("strace -f -qq -e trace=getdents64,getdents -o " + dir.File("trace") + " " + ShellQuote(Program())
                 + " -v -a --report -d " + dir.File("out") + " " + dir.File("clip.flv"));
    EXPECT_NE(traced.output.find("Finished."), std::string::npos) << traced.output;
    const std::string trace = ReadText(dir.File("trace"));
    EXPECT_EQ(trace.find("getdents"), std::string::npos) << trace.substr(0, 2000);
}

// --report into a folder the user may not write: the error comes before any "Finished.";
// a run with nothing to extract says so the same way.
TEST(BoundedRunTest, AReportThatCannotBeWrittenFailsBeforeFinished)
{
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
        std::cout << "[ SKIPPED  ] needs root and setpriv to run as another user (CI runs as root)" << std::endl;
        return;
    }
    TempDir dir;
    fs::create_directories(dir.File("readonly"));
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    SmallClip().WriteTo(dir.File("clip.flv"));
    ASSERT_EQ(chmod(dir.File("clip.flv").c_str(), 0644), 0);
    const ProcessResult run =
        RunProgram("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", Program(), "--report", "-d",
                                        dir.File("readonly"), dir.File("clip.flv")});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(run.output.find("Finished."), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Error: Cannot write " + dir.File("readonly/clip.report.json") + ": Permission denied."),
              std::string::npos)
        << run.output;
}

// "First audio time" names where a written audio file starts: a declined .wav has none.
TEST(BoundedRunTest, FirstAudioTimeOnlyForAWrittenFile)
{
    TempDir dir;
    FlvBuilder flv;
    flv.Video(0x12, {1}, 0)
        .Audio(0x3F, ByteVector(400, 7), 100)
        .Video(0x22, {2}, 140)
        .Audio(0x3F, ByteVector(400, 8), 160);
    flv.WriteTo(dir.File("clip.flv"));
    const ProcessResult written = RunProgram(Program(), {"-v", "-a", dir.File("clip.flv")});
    EXPECT_NE(written.output.find("First audio time: 100 ms"), std::string::npos) << written.output;
    const ProcessResult declined = RunProgram(Program(), {"-v", "-a", dir.File("clip.flv")}, "y\nn\n");
    EXPECT_NE(declined.output.find(Messages::OverwritePrompt(dir.File("clip.wav"))), std::string::npos)
        << declined.output;
    EXPECT_EQ(declined.output.find("First audio time"), std::string::npos) << declined.output;
}

// Eight tags of 8 MiB of PCM, the source cut inside the sixth while the run writes: in
// every trial the run ends as at a shrink (exit 0), and the .wav holds every byte of the
// five tags before the cut.
TEST(BoundedRunTest, ASourceCutUnderLargeTagsKeepsWhatWasWritten)
{
    const std::size_t tagBytes = 8 << 20;
    FlvBuilder flv;
    std::vector<ByteVector> payloads;
    for (std::uint32_t i = 0; i < 8; ++i) {
        ByteVector payload(tagBytes - 4); // whole 16-bit stereo sample frames
        for (std::size_t j = 0; j < payload.size(); ++j) {
            payload[j] = static_cast<std::uint8_t>(j * 7 + i);
        }
        flv.Audio(0x3F, payload, i * 40);
        payloads.push_back(std::move(payload));
    }
    const std::uint64_t tagSpan = 11 + (tagBytes - 3) + 4;
    const std::uint64_t cut = 13 + 5 * tagSpan + tagBytes / 2;
    int shrank = 0;
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        TempDir dir;
        flv.WriteTo(dir.File("src.flv"));
        std::thread cutter([&] {
            // Cut while the run writes the tag that is cut (or after a while, if it is done):
            // at a different point of its write in each trial.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < until) {
                bool far = false;
                for (const std::string& name : ListDirectory(dir.Path())) {
                    struct stat status;
                    far |= name.find(".tessaravine.tmp") != std::string::npos
                           && stat(dir.File(name).c_str(), &status) == 0
                           && static_cast<std::uint64_t>(status.st_size)
                                  > 5 * (tagBytes - 4) + static_cast<std::uint64_t>(trial % 5) * (256 << 10);
                }
                if (far || FileExists(dir.File("src.wav"))) {
                    break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            (void)truncate(dir.File("src.flv").c_str(), static_cast<off_t>(cut));
        });
        const ProcessResult run = RunProgram(Program(), {"-a", "-d", dir.Path(), dir.File("src.flv")});
        cutter.join();
        EXPECT_EQ(run.exitCode, 0) << run.output;
        shrank += run.output.find("The source file ended at offset") != std::string::npos;
        const ByteVector wav = ReadFile(dir.File("src.wav"));
        ASSERT_GE(wav.size(), 44 + 5 * payloads[0].size());
        for (std::size_t tag = 0; tag < 5; ++tag) {
            EXPECT_TRUE(std::equal(payloads[tag].begin(), payloads[tag].end(),
                                   wav.begin() + static_cast<std::ptrdiff_t>(44 + tag * payloads[0].size())))
                << "tag " << tag;
        }
    }
    std::cout << "[   INFO   ] " << shrank << " of 20 runs saw the source shrink" << std::endl;
}

} // namespace
} // namespace Ravik
