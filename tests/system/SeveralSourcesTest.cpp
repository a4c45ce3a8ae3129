// Several sources in one run: each read as its own run under a line naming it, the exit
// code the worst of theirs, --jobs running some at once with each one's lines together,
// and a stop signal that ends the running ones and starts no other.
#include "support/ChildProcess.h"
#include "support/Damage.h"
#include "support/FlvBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <thread>

namespace Ravik {
namespace {

using namespace Ravik::Test;
namespace fs = boost::filesystem;

const std::string heading = "Source: ";

// The console text of each source, by its path: the lines under its heading.
std::map<std::string, std::string> Blocks(const std::string& output)
{
    std::map<std::string, std::string> blocks;
    std::size_t at = output.find(heading);
    while (at != std::string::npos) {
        const std::size_t lineEnd = output.find('\n', at);
        const std::string source = output.substr(at + heading.size(), lineEnd - at - heading.size());
        const std::size_t next = output.find("\n" + heading, lineEnd);
        blocks[source] = output.substr(lineEnd + 1, next == std::string::npos ? std::string::npos : next - lineEnd);
        at = next == std::string::npos ? next : next + 1;
    }
    return blocks;
}

// The outputs being written: a run writes each into a hidden temporary file beside it.
std::size_t TemporaryFiles(const std::string& directory)
{
    const std::string suffix = ".tmp";
    std::size_t count = 0;
    for (const std::string& name : ListDirectory(directory)) {
        count += name.size() > suffix.size() && name.front() == '.'
                         && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0
                     ? 1
                     : 0;
    }
    return count;
}

void WriteClip(const std::string& path)
{
    FlvBuilder().Video(0x12, {1}, 0).Video(0x22, {2}, 40).Video(0x22, {3}, 80).WriteTo(path);
}

// A good, a damaged, a missing and a refused source: each gets its own block, the others
// are done whatever fails, and the exit code is the worst (0 < 3 < 1), alone or at once.
TEST(SeveralSourcesTest, OneDamagedAndOneMissingLeaveTheOthersDone)
{
    TempDir dir;
    const std::vector<DamageCase> damage = DamageTable(BuiltRecording(3), 11);
    ASSERT_FALSE(damage.empty());
    WriteClip(dir.File("good.flv"));
    WriteFile(dir.File("damaged.flv"), damage.front().damaged);
    WriteFile(dir.File("refused.flv"), {'R', 'I', 'F', 'F'});
    WriteClip(dir.File("last.flv"));
    const std::vector<std::string> sources = {dir.File("good.flv"), dir.File("damaged.flv"), dir.File("missing.flv"),
                                              dir.File("refused.flv"), dir.File("last.flv")};
    for (const std::string jobs : {"1", "3"}) {
        SCOPED_TRACE("--jobs " + jobs);
        const std::string out = dir.File("out" + jobs);
        fs::create_directory(out);
        std::vector<std::string> arguments = {"-v", "-a", "--strict", "--jobs", jobs, "-d", out};
        arguments.insert(arguments.end(), sources.begin(), sources.end());
        const ProcessResult all = RunTessaravine(arguments);
        EXPECT_EQ(all.exitCode, 1) << all.output;
        const std::map<std::string, std::string> blocks = Blocks(all.output);
        ASSERT_EQ(blocks.size(), sources.size()) << all.output;
        EXPECT_EQ(blocks.at(dir.File("good.flv")), "True Frame Rate: 25 (25/1)\nAverage Frame Rate: 25 (25/1)\n\n"
                                                   "Finished.\n\n");
        EXPECT_EQ(blocks.at(dir.File("last.flv")), blocks.at(dir.File("good.flv")));
        EXPECT_NE(blocks.at(dir.File("damaged.flv")).find("Warning: "), std::string::npos);
        EXPECT_EQ(blocks.at(dir.File("missing.flv")),
                  "Error: Cannot read " + dir.File("missing.flv") + ": No such file or directory.\n\n");
        EXPECT_EQ(blocks.at(dir.File("refused.flv")), "Error: This isn't a FLV file.\n\n");
        EXPECT_TRUE(FileExists(out + "/good.avi"));
        EXPECT_TRUE(FileExists(out + "/last.avi"));
        EXPECT_TRUE(FileExists(out + "/damaged.avi"));

        // Without the failures, the degraded run is the worst: 3.
        const ProcessResult degraded = RunTessaravine(
            {"-v", "-a", "-o", "--strict", "--jobs", jobs, "-d", out, dir.File("good.flv"), dir.File("damaged.flv")});
        EXPECT_EQ(degraded.exitCode, 3) << degraded.output;
        const ProcessResult clean =
            RunTessaravine({"-v", "-o", "--jobs", jobs, "-d", out, dir.File("good.flv"), dir.File("last.flv")});
        EXPECT_EQ(clean.exitCode, 0) << clean.output;
    }
}

// Twenty sources, eight at once: every block holds its own source's lines and nothing
// else, and the outputs are those of runs one after another.
TEST(SeveralSourcesTest, JobsKeepEachSourcesLinesTogether)
{
    TempDir dir;
    std::vector<std::string> sources;
    for (int i = 0; i < 20; ++i) {
        const std::string path = dir.File("clip" + std::to_string(i) + ".flv");
        FlvBuilder flv;
        // Each with a frame rate of its own, so that a line in the wrong block shows.
        for (std::uint32_t frame = 0; frame < 50; ++frame) {
            flv.Video(frame == 0 ? 0x12 : 0x22, {static_cast<std::uint8_t>(frame)}, frame * (10 + i));
        }
        flv.WriteTo(path);
        sources.push_back(path);
    }
    fs::create_directory(dir.File("one"));
    fs::create_directory(dir.File("eight"));
    std::vector<std::string> one = {"-v", "-t", "-d", dir.File("one")};
    std::vector<std::string> eight = {"-v", "-t", "--jobs", "8", "-d", dir.File("eight")};
    one.insert(one.end(), sources.begin(), sources.end());
    eight.insert(eight.end(), sources.begin(), sources.end());
    const ProcessResult sequential = RunTessaravine(one);
    const ProcessResult parallel = RunTessaravine(eight);
    EXPECT_EQ(sequential.exitCode, 0);
    EXPECT_EQ(parallel.exitCode, 0);
    EXPECT_EQ(Blocks(parallel.output), Blocks(sequential.output));
    EXPECT_EQ(Blocks(parallel.output).size(), sources.size());
    const std::vector<std::string> names = ListDirectory(dir.File("one"));
    EXPECT_EQ(ListDirectory(dir.File("eight")), names);
    for (const std::string& name : names) {
        EXPECT_TRUE(ReadText(dir.File("eight/" + name)) == ReadText(dir.File("one/" + name))) << name;
    }
}

// Sources followed as if still written (they never grow): a SIGINT stops the running
// ones, each finishing its outputs, and starts none of the rest.
TEST(SeveralSourcesTest, SigintStopsTheRunningOnesAndStartsNoOther)
{
    TempDir dir;
    std::vector<std::string> arguments = {"-v", "--follow=60", "--jobs", "2", "-d", dir.Path()};
    const int count = 5;
    for (int i = 0; i < count; ++i) {
        const std::string path = dir.File("rec" + std::to_string(i) + ".flv");
        WriteClip(path);
        arguments.push_back(path);
    }
    ChildProcess child(TESSARAVINE_EXECUTABLE, arguments);
    // The signal comes once both runs have begun writing their pictures (each into a
    // temporary file of its own); the deadline only ends a wait for a program that hangs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (TemporaryFiles(dir.Path()) < 2) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "two runs never began writing";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    child.Signal(SIGINT);
    const ProcessResult result = child.Wait();
    EXPECT_EQ(result.exitCode, 128 + SIGINT) << result.output;
    const std::map<std::string, std::string> blocks = Blocks(result.output);
    EXPECT_EQ(blocks.size(), 2u) << result.output;
    for (const auto& [source, lines] : blocks) {
        EXPECT_NE(lines.find("Stopped by SIGINT"), std::string::npos) << source << ": " << lines;
        EXPECT_TRUE(FileExists(dir.File(fs::path(source).stem().string() + ".avi"))) << source;
    }
    EXPECT_NE(result.output.find("Stopped by SIGINT before 3 sources were started.\n"), std::string::npos)
        << result.output;
}

// Runs side by side ask their overwrite questions one at a time, each answered in turn;
// a SIGINT while one waits for its answer ends the wait as in a run of one source.
TEST(SeveralSourcesTest, QuestionsBesideOtherRunsComeOneAtATime)
{
    TempDir dir;
    std::vector<std::string> arguments = {"-v", "--jobs", "3", "-d", dir.Path()};
    for (const std::string name : {"a", "b", "c"}) {
        WriteClip(dir.File(name + ".flv"));
        WriteFile(dir.File(name + ".avi"), {'o', 'l', 'd'});
        arguments.push_back(dir.File(name + ".flv"));
    }
    const ProcessResult answered = RunTessaravine(arguments, "y\nn\ny\n");
    EXPECT_EQ(answered.exitCode, 0) << answered.output;
    std::size_t questions = 0;
    for (std::size_t at = answered.output.find("[y/n] "); at != std::string::npos;
         at = answered.output.find("[y/n] ", at + 1)) {
        ++questions;
    }
    EXPECT_EQ(questions, 3u) << answered.output;
    int replaced = 0;
    for (const std::string name : {"a", "b", "c"}) {
        replaced += ReadText(dir.File(name + ".avi")) != "old" ? 1 : 0;
    }
    EXPECT_EQ(replaced, 2);

    for (const std::string name : {"a", "b", "c"}) {
        WriteFile(dir.File(name + ".avi"), {'o', 'l', 'd'});
    }
    ChildProcess child(TESSARAVINE_EXECUTABLE, arguments);
    ASSERT_TRUE(child.WaitForOutput("[y/n] "));
    child.Signal(SIGINT);
    // Standard input stays open: only the signal can end the wait (the end of the input
    // would too). The limit only ends a wait that nothing ends.
    const bool ended = child.WaitForOutputEnd(std::chrono::seconds(120));
    const ProcessResult stopped = child.Wait();
    ASSERT_TRUE(ended) << "still waiting for an answer after SIGINT: " << stopped.output;
    EXPECT_EQ(stopped.exitCode, 128 + SIGINT) << stopped.output;
    // The waiting run stopped, and so did any other that had started (no run finished as if
    // nothing had come); none replaced its old file.
    EXPECT_NE(stopped.output.find("Stopped by SIGINT; "), std::string::npos) << stopped.output;
    EXPECT_EQ(stopped.output.find("Finished."), std::string::npos) << stopped.output;
    for (const std::string name : {"a", "b", "c"}) {
        EXPECT_EQ(ReadText(dir.File(name + ".avi")), "old") << name;
    }
}

} // namespace
} // namespace Ravik
