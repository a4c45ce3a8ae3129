// Every command line the README and the manual page show is run as written, block by
// block, in a folder that holds the files the lines name (clip.flv with its video starting
// at 1 s and its audio at 80 ms, a chapter and a subtitle, recording.flv, archive/); what
// a block makes is checked:
// each Matroska or MP4 file keeps both streams at their FLV start times.
#include "support/Fixtures.h"
#include "support/Amf0Builder.h"
#include "support/FlvBuilder.h"
#include "support/FlvTags.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace Ravik {
namespace {

using namespace Ravik::Test;

// The commands a recipe may use; the test puts tessaravine (and scripts/run, which builds
// and runs it) on the path as the program under test.
const std::vector<std::string> recipeCommands = {"tessaravine", "mkvmerge", "ffmpeg", "find", "mkdir", "scripts/run"};
// Blocks of building, testing and installing: the suite itself (or InstallTest) covers them.
const std::vector<std::string> toolingCommands = {"scripts/test", "scripts/install", "scripts/bench", "scripts/fuzz",
                                                  "cmake",        "ctest",           "cpack",         "build/tessaravine"};

std::string FirstWord(const std::string& line)
{
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos) {
        return "";
    }
    const std::size_t end = line.find(' ', start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool Contains(const std::vector<std::string>& words, const std::string& word)
{
    return std::find(words.begin(), words.end(), word) != words.end();
}

std::string ReadSource(const std::string& relative)
{
    std::ifstream in(std::string(TESSARAVINE_SOURCE_DIR) + "/" + relative);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The README's code blocks: runs of lines indented by four spaces after an empty line.
std::vector<std::string> MarkdownBlocks(const std::string& text)
{
    std::vector<std::string> blocks;
    std::istringstream lines(text);
    std::string line;
    std::string block;
    bool afterEmpty = true;
    bool inBlock = false;
    while (std::getline(lines, line)) {
        if (line.compare(0, 4, "    ") == 0 && (inBlock || afterEmpty)) {
            block += line.substr(4) + "\n";
            inBlock = true;
        } else {
            if (inBlock) {
                blocks.push_back(block);
            }
            block.clear();
            inBlock = false;
        }
        afterEmpty = line.empty();
    }
    if (inBlock) {
        blocks.push_back(block);
    }
    return blocks;
}

// The manual page's .nf/.fi blocks, with roff's escapes turned back into the characters typed.
std::vector<std::string> ManualBlocks(const std::string& text)
{
    std::vector<std::string> blocks;
    std::istringstream lines(text);
    std::string line;
    std::string block;
    bool inBlock = false;
    while (std::getline(lines, line)) {
        if (line == ".nf") {
            inBlock = true;
            block.clear();
        } else if (line == ".fi") {
            inBlock = false;
            blocks.push_back(block);
        } else if (inBlock) {
            std::string typed;
            for (std::size_t i = 0; i < line.size(); ++i) {
                if (line.compare(i, 2, "\\-") == 0) {
                    typed += '-';
                    ++i;
                } else if (line.compare(i, 2, "\\e") == 0) {
                    typed += '\\';
                    ++i;
                } else if (line.compare(i, 4, "\\(aq") == 0) {
                    typed += '\'';
                    i += 3;
                } else {
                    typed += line[i];
                }
            }
            block += typed + "\n";
        }
    }
    return blocks;
}

enum class Kind { recipe, tooling, example };

// A block with a building, testing or installing line is tooling; one whose first word is
// a recipe command is a recipe, unless it is the synopsis; the rest (reports, messages)
// are examples of output.
Kind Classify(const std::string& block)
{
    std::istringstream lines(block);
    std::string line;
    while (std::getline(lines, line)) {
        if (Contains(toolingCommands, FirstWord(line))) {
            return Kind::tooling;
        }
    }
    if (block.find("source_path") != std::string::npos) {
        return Kind::example;
    }
    return Contains(recipeCommands, FirstWord(block)) ? Kind::recipe : Kind::example;
}

// The files a block makes that a player reads: the -o of mkvmerge, the last argument of
// ffmpeg, the <stem>.mkv of tessaravine --mkv (in its -d folder).
std::vector<std::string> MediaOutputs(const std::string& block)
{
    std::vector<std::string> outputs;
    std::string joined;
    std::istringstream lines(block);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\\') {
            joined += line.substr(0, line.size() - 1);
            continue;
        }
        joined += line;
        std::istringstream words(joined);
        std::vector<std::string> argv;
        std::string word;
        while (words >> word) {
            argv.push_back(word);
        }
        if (!argv.empty() && argv[0] == "mkvmerge") {
            const auto o = std::find(argv.begin(), argv.end(), "-o");
            if (o != argv.end() && o + 1 != argv.end()) {
                outputs.push_back(*(o + 1));
            }
        } else if (!argv.empty() && argv[0] == "ffmpeg") {
            outputs.push_back(argv.back());
        } else if (!argv.empty() && argv[0] == "tessaravine" && Contains(argv, "--mp4")) {
            // The source is the last word before a comment: its stem names the .mp4.
            const auto comment = std::find(argv.begin(), argv.end(), "#");
            const std::string source = *(comment - 1);
            outputs.push_back(source.substr(0, source.rfind('.')) + ".mp4");
        } else if (!argv.empty() && argv[0] == "tessaravine" && std::count(argv.begin(), argv.end(), "--mkv") != 0) {
            const auto d = std::find(argv.begin(), argv.end(), "-d");
            const std::string folder = d != argv.end() && d + 1 != argv.end() ? *(d + 1) + "/" : "";
            outputs.push_back(folder + boost::filesystem::path(argv.back()).stem().string() + ".mkv");
        }
        joined.clear();
    }
    return outputs;
}

// An ffmpeg-made FLV of H.264 and the given audio, its video tags moved to start at 1 s
// and its audio tags at 80 ms, with a chapter and a subtitle at 1.2 s.
std::string LateStartClip(const std::string& audio, const std::string& codec, const std::string& rate,
                          const std::string& path)
{
    const std::string made = GeneratedFixture(
        "recipe-h264-" + audio + ".flv",
        "-f lavfi -i testsrc=size=64x48:rate=25:duration=2 -f lavfi -i sine=frequency=440:duration=2:sample_rate="
            + rate + " -c:v libx264 -g 12 -bf 0 " + codec + " -fflags +bitexact -flags:v +bitexact -flags:a +bitexact");
    std::vector<FlvTag> tags;
    for (const FlvTag& tag : ReadFlvTags(made)) {
        if (tag.type == 8 || tag.type == 9) {
            tags.push_back(tag);
        }
    }
    // The first picture (an AVC NAL-unit packet of composition time 0: no B-frames) and
    // the first audio tag set the shifts.
    const auto firstPicture = std::find_if(tags.begin(), tags.end(), [](const FlvTag& tag) {
        return tag.type == 9 && tag.body.size() > 1 && tag.body[1] == 1;
    });
    const auto firstAudio = std::find_if(tags.begin(), tags.end(), [](const FlvTag& tag) { return tag.type == 8; });
    if (firstPicture == tags.end() || firstAudio == tags.end()) {
        throw std::runtime_error("no picture or no audio in " + made);
    }
    const std::uint32_t videoShift = 1000 - firstPicture->timestamp;
    const std::uint32_t audioShift = 80 - firstAudio->timestamp;
    for (FlvTag& tag : tags) {
        tag.timestamp += tag.type == 9 ? videoShift : audioShift;
    }
    // A navigation cue point and a text for the chapters and subtitles of -m.
    tags.push_back({18, 1200, Amf0::ScriptBody("onCuePoint", {Amf0::Object({{"name", Amf0::String("Intro")},
                                                                            {"type", Amf0::String("navigation")}})})});
    tags.push_back({18, 1200, Amf0::ScriptBody("onTextData", {Amf0::Object({{"type", Amf0::String("Text")},
                                                                            {"text", Amf0::String("Hello")}})})});
    std::stable_sort(tags.begin(), tags.end(), [](const FlvTag& a, const FlvTag& b) { return a.timestamp < b.timestamp; });
    FlvBuilder flv;
    for (const FlvTag& tag : tags) {
        flv.Tag(tag.type, tag.timestamp, tag.body);
    }
    flv.WriteTo(path);
    return path;
}

// The clip whose audio the block names.
void WriteClip(const std::string& block, const std::string& path)
{
    if (block.find(".spx") != std::string::npos) {
        LateStartClip("speex", "-c:a libspeex", "16000", path);
    } else if (block.find("g711") != std::string::npos) {
        LateStartClip("alaw", "-c:a pcm_alaw", "8000", path);
    } else if (block.find(".wav") != std::string::npos) {
        LateStartClip("pcm", "-c:a pcm_s16le", "22050", path);
    } else if (block.find(".mp3") != std::string::npos) {
        LateStartClip("mp3", "-c:a libmp3lame -b:a 64k", "44100", path);
    } else {
        LateStartClip("aac", "-c:a aac -b:a 64k", "44100", path);
    }
}

// ffprobe's start time of each stream of a file, in ms, by codec type.
std::vector<std::pair<std::string, double>> StreamStarts(const std::string& path)
{
    const ProcessResult probe = RunShell("ffprobe -v error -show_entries stream=codec_type,start_time -of csv=p=0 "
                                         + ShellQuote(path));
    std::vector<std::pair<std::string, double>> starts;
    std::istringstream lines(probe.output);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t comma = line.find(',');
        if (comma != std::string::npos) {
            starts.emplace_back(line.substr(0, comma), std::stod(line.substr(comma + 1)) * 1000.0);
        }
    }
    return starts;
}

void RunRecipe(const std::string& where, const std::string& block)
{
    SCOPED_TRACE(where + ":\n" + block);
    TempDir dir;
    boost::filesystem::create_directories(dir.File("bin"));
    boost::filesystem::create_directories(dir.File("scripts"));
    boost::filesystem::create_directories(dir.File("archive/more"));
    boost::filesystem::create_symlink(TESSARAVINE_EXECUTABLE, dir.File("bin/tessaravine"));
    // scripts/run builds the program, then runs it with the arguments: here it is built.
    WriteFile(dir.File("scripts/run"), {});
    std::ofstream(dir.File("scripts/run")) << "#!/bin/sh\nexec tessaravine \"$@\"\n";
    boost::filesystem::permissions(dir.File("scripts/run"), boost::filesystem::owner_all);
    WriteClip(block, dir.File("clip.flv"));
    boost::filesystem::copy_file(dir.File("clip.flv"), dir.File("recording.flv"));
    boost::filesystem::copy_file(dir.File("clip.flv"), dir.File("archive/one.flv"));
    boost::filesystem::copy_file(dir.File("clip.flv"), dir.File("archive/more/two.flv"));

    const ProcessResult run = RunShell("cd " + ShellQuote(dir.Path()) + " && PATH=" + ShellQuote(dir.File("bin"))
                                       + ":\"$PATH\" && set -e && " + block + " 2>&1");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("Error"), std::string::npos) << run.output;
    // The start a recipe gives --sync or -itsoffset is the one the report prints.
    if (block.find("--sync 0:80 ") != std::string::npos || block.find("-itsoffset 0.080 ") != std::string::npos) {
        EXPECT_NE(run.output.find("First audio time: 80 ms\nFirst video time: 1000 ms\n"), std::string::npos)
            << run.output;
    }
    if (block.find("-d out/") != std::string::npos) {
        const std::vector<std::string> written = ListDirectory(dir.File("out"));
        EXPECT_FALSE(written.empty()) << "nothing in out/";
    }
    // Every file made keeps its streams' times; the last one holds the audio and the video.
    const std::vector<std::string> outputs = MediaOutputs(block);
    for (const std::string& output : outputs) {
        SCOPED_TRACE(output);
        const auto starts = StreamStarts(dir.File(output));
        int audio = 0;
        int video = 0;
        for (const auto& start : starts) {
            if (start.first == "audio" || start.first == "video") {
                ++(start.first == "audio" ? audio : video);
                EXPECT_NEAR(start.second, start.first == "video" ? 1000.0 : 80.0, 2.0) << start.first;
            }
        }
        EXPECT_EQ(video, 1);
        EXPECT_EQ(audio, output == outputs.back() ? 1 : audio) << "the audio in the last file";
    }
}

void RunRecipes(const std::string& where, const std::vector<std::string>& blocks, std::size_t expectedRecipes)
{
    std::size_t recipes = 0;
    for (const std::string& block : blocks) {
        if (Classify(block) != Kind::recipe) {
            continue;
        }
        ++recipes;
        std::istringstream lines(block);
        std::string line;
        bool continued = false;
        while (std::getline(lines, line)) {
            EXPECT_TRUE(continued || Contains(recipeCommands, FirstWord(line))) << where << ": not a recipe line: " << line;
            continued = !line.empty() && (line.back() == '\\' || line.back() == '|');
        }
        RunRecipe(where, block);
    }
    // The extraction found them all: a recipe added without a test run would change the count.
    EXPECT_EQ(recipes, expectedRecipes) << where;
}

TEST(RecipesTest, EveryReadmeRecipeWorksAsWritten)
{
    RunRecipes("README.md", MarkdownBlocks(ReadSource("README.md")), 15);
}

TEST(RecipesTest, EveryManualPageExampleWorksAsWritten)
{
    RunRecipes("doc/tessaravine.1.in", ManualBlocks(ReadSource("doc/tessaravine.1.in")), 9);
}

} // namespace
} // namespace Ravik
