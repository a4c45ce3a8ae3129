// Runs over an archive: --output names the outputs from the source's place in a tree,
// and --checksum records each output's digest where sha256sum -c finds it.
#include "support/FlvBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "util/JsonReader.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

namespace Ravik {
namespace {

using namespace Ravik::Test;
namespace fs = boost::filesystem;

void WriteClip(const std::string& path, std::uint8_t seed)
{
    fs::create_directories(fs::path(path).parent_path());
    FlvBuilder()
        .Video(0x12, {seed}, 0)
        .Audio(0x3F, ByteVector(400, seed), 0)
        .Video(0x22, {2}, 40)
        .Video(0x22, {3}, 80)
        .WriteTo(path);
}

// Every file below root, relative to it.
std::vector<std::string> Tree(const std::string& root)
{
    std::vector<std::string> names;
    for (fs::recursive_directory_iterator entry(root), end; entry != end; ++entry) {
        names.push_back(fs::relative(entry->path(), root).string() + (fs::is_directory(entry->path()) ? "/" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A three-level tree mirrored below -d, with sources of one name in several folders.
TEST(ArchiveRunTest, TheTemplateMirrorsTheTree)
{
    TempDir dir;
    const std::string archive = dir.File("archive");
    const std::vector<std::string> sources = {archive + "/top.flv", archive + "/2019/clip.flv",
                                              archive + "/2019/may/clip.flv", archive + "/2019/may/03/clip.flv"};
    for (std::size_t i = 0; i < sources.size(); ++i) {
        WriteClip(sources[i], static_cast<std::uint8_t>(i));
    }
    fs::create_directory(dir.File("out"));
    std::vector<std::string> arguments = {
        "-v", "-a", "--report", "--root", archive, "-d", dir.File("out"), "--output", "{rel}/{stem}", "--jobs", "2"};
    arguments.insert(arguments.end(), sources.begin(), sources.end());
    const ProcessResult result = RunTessaravine(arguments);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(Tree(dir.File("out")),
              (std::vector<std::string>{"2019/", "2019/clip.avi", "2019/clip.report.json", "2019/clip.wav", "2019/may/",
                                        "2019/may/03/", "2019/may/03/clip.avi", "2019/may/03/clip.report.json",
                                        "2019/may/03/clip.wav", "2019/may/clip.avi", "2019/may/clip.report.json",
                                        "2019/may/clip.wav", "top.avi", "top.report.json", "top.wav"}));
    // Each report names its own source.
    EXPECT_EQ(ParseJson(ReadText(dir.File("out/2019/may/clip.report.json"))).At("source.path").Text(), sources[2]);
    // Nothing was written beside the sources.
    EXPECT_EQ(Tree(archive).size(), 7u);

    // A source outside the root fails alone; one of the others is done.
    const ProcessResult outside = RunTessaravine({"-v", "-o", "--root", archive + "/2019", "-d", dir.File("out"),
                                                  "--output", "{rel}/{stem}", sources[0], sources[3]});
    EXPECT_EQ(outside.exitCode, 1);
    EXPECT_NE(outside.output.find("Error: " + sources[0] + " is not in the --root folder " + archive + "/2019.\n"),
              std::string::npos)
        << outside.output;
    EXPECT_TRUE(FileExists(dir.File("out/may/03/clip.avi")));
}

// The list is what sha256sum -c (and md5sum -c) reads beside the outputs, and the report
// holds the same digests.
TEST(ArchiveRunTest, ChecksumListsPassTheirCheckers)
{
    TempDir dir;
    WriteClip(dir.File("clip.flv"), 7);
    for (const std::string algorithm : {"sha256", "md5"}) {
        SCOPED_TRACE(algorithm);
        const std::string out = dir.File(algorithm);
        fs::create_directory(out);
        const ProcessResult run =
            RunTessaravine({"-v", "-a", "-t", "--report", "--checksum", algorithm, "-d", out, dir.File("clip.flv")});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        const std::string list = out + "/clip." + algorithm;
        const ProcessResult check = RunShell("cd " + out + " && " + algorithm + "sum -c clip." + algorithm);
        EXPECT_EQ(check.exitCode, 0) << check.output;
        EXPECT_EQ(check.output, "clip.avi: OK\nclip.wav: OK\nclip.txt: OK\n");
        const JsonValue report = ParseJson(ReadText(out + "/clip.report.json"));
        EXPECT_EQ(report.At("checksums.algorithm").Text(), algorithm);
        EXPECT_EQ(report.At("checksums.list").Text(), list);
        ASSERT_EQ(report.At("checksums.files").items.size(), 3u);
        const std::string firstDigest = report.At("checksums.files").items[0].At("digest").Text();
        EXPECT_EQ(ReadText(list).substr(0, firstDigest.size()), firstDigest);
    }
    // A damaged output: the checker tells.
    WriteFile(dir.File("sha256/clip.wav"), {1, 2, 3});
    EXPECT_NE(RunShell("cd " + dir.File("sha256") + " && sha256sum -c clip.sha256 2>&1").exitCode, 0);
    // --probe writes nothing, not even a list.
    const ProcessResult probe = RunTessaravine({"--probe", "--checksum", "sha256", dir.File("clip.flv")});
    EXPECT_EQ(probe.exitCode, 1);
    EXPECT_NE(probe.output.find("Error: --probe writes nothing"), std::string::npos) << probe.output;
}

} // namespace
} // namespace Ravik
