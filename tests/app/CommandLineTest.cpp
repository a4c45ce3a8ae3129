// The console behaviour of the built program, byte for byte.
#include "support/FlvBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

namespace Ravik {
namespace {

using namespace Ravik::Test;

// Compared as a whole right after the banner, so spacing counts too, including the two spaces
// after "Output directory.".
const std::string usage =
    "Arguments: [switches] source_path\n"
    "\n"
    "Switches:\n"
    "  -v         Extract video.\n"
    "  -a         Extract audio.\n"
    "  -t         Extract timecodes.\n"
    "  -o         Overwrite output files without prompting.\n"
    "  -d <dir>   Output directory.  If not specified, output files will be written\n"
    "             in the same directory as the source file.\n";

// The prompt has no line break at its end, so whatever the program prints next continues on the
// same line. The tests pass the source as plain clip.flv, yet expect the path that dir.File gives
// here.
std::string Prompt(const std::string& path)
{
    return "The file " + path + " already exists ; do you want to overwrite it ? [y/n] ";
}

// Three H.263 frames 40 ms apart.
void WriteClip(const std::string& path)
{
    // The first byte holds the frame type in its high half and the codec in its low half: 0x12 is
    // a key frame and 0x22 an inter frame, both of codec 2.
    FlvBuilder().Video(0x12, {1}, 0).Video(0x22, {2}, 40).Video(0x22, {3}, 80).WriteTo(path);
}

// What WriteClip's timestamps give: a steady 40 ms step is 1000/40 = 25, and two intervals over 80
// ms are 2000/80 = 25/1. The blank line at the end closes the block before "Finished.".
const std::string rates = "True Frame Rate: 25 (25/1)\nAverage Frame Rate: 25 (25/1)\n\n";

TEST(CommandLineTest, ParameterErrorsPrintTheUsage)
{
    // In turn: no arguments, a switch after the source, a switch in the wrong case, -d without its
    // directory (alone and after another switch), two sources, and switches without a source.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"clip.flv", "-v"},
        {"-V", "clip.flv"},
        {"-d"},
        {"-v", "-d"},
        {"-a", "one.flv", "two.flv"},
        {"-v", "-a", "-t", "-o"},
    };
    for (const auto& arguments : cases) {
        const ProcessResult result = RunTessaravine(arguments);
        EXPECT_EQ(result.output, Banner() + usage) << arguments.size();
        EXPECT_EQ(result.exitCode, 1);
    }
}

// Pins only the "Error: " prefix, the single line and the exit code; the wording after the prefix
// is left open.
TEST(CommandLineTest, FilesystemErrorsAreOneErrorLine)
{
    TempDir dir;
    boost::filesystem::create_directory(dir.File("a dir"));
    // A lone "-x" is expected to fail with an error line, not with the usage that "-V" before a
    // source gives. The second name holds é as UTF-8 bytes, and the third exists but is a
    // directory.
    for (const std::string& source : {std::string("-x"), dir.File("missing \xC3\xA9t\xC3\xA9.flv"), dir.File("a dir")}) {
        const ProcessResult result = RunTessaravine({source}, "", dir.Path());
        // The min keeps substr from throwing when the output is shorter than the banner; the
        // checks below then fail with a readable message.
        const std::string error = result.output.substr(std::min(result.output.size(), Banner().size()));
        EXPECT_EQ(result.output.compare(0, Banner().size(), Banner()), 0) << source;
        EXPECT_EQ(error.compare(0, 7, "Error: "), 0) << error;
        EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
        EXPECT_EQ(result.exitCode, 1) << source;
    }
}

TEST(CommandLineTest, RefusalsAreErrorLines)
{
    TempDir dir;
    // The FLV signature is right here, but the version byte after it is 2.
    WriteFile(dir.File("bad.flv"), {'F', 'L', 'V', 2, 5, 0, 0, 0, 9});
    // An MP4 file starts with a box size, here 0x18, and then "ftyp". The .flv extension does not
    // help it: the content picks the message.
    WriteFile(dir.File("movie.flv"), {0, 0, 0, 0x18, 'f', 't', 'y', 'p'});
    WriteClip(dir.File("clip.spx"));
    WriteClip(dir.File("clip.flv"));
    // The first three cases fail on the source itself; the last has a good source and fails on its
    // output directory.
    const struct {
        std::vector<std::string> arguments;
        const char* error;
    } cases[] = {
        {{"bad.flv"}, "This isn't a FLV file."},
        {{"movie.flv"}, "This is a MP4 file. YAMB or MP4Box can be used to extract streams."},
        {{"clip.spx"}, "Please change the extension of this FLV file."},
        {{"-d", "nowhere", "clip.flv"}, "Output directory doesn't exist."},
    };
    for (const auto& c : cases) {
        const ProcessResult result = RunTessaravine(c.arguments, "", dir.Path());
        EXPECT_EQ(result.output, Banner() + "Error: " + c.error + "\n");
        EXPECT_EQ(result.exitCode, 1);
    }
}

TEST(CommandLineTest, ReportsRatesWarningsAndFinished)
{
    TempDir dir;
    WriteClip(dir.File("clip.flv"));
    // The high half of an audio tag's first byte is the format: 0xC0 gives the 12 seen in the
    // expected warning.
    FlvBuilder().Audio(0xC0, {1}).WriteTo(dir.File("audio.flv"));
    // The low half of 0x13 is video codec 3, Screen, and the high half of 0x10 is audio format 1,
    // ADPCM. The two pictures 40 ms apart still give rates, although the video cannot be
    // extracted.
    FlvBuilder().Video(0x13, {1}, 0).Video(0x13, {1}, 40).Audio(0x10, {1}).WriteTo(dir.File("screen.flv"));
    const struct {
        std::vector<std::string> arguments;
        // What stands between the banner and "Finished.". The same audio.flv warns with -a and is
        // silent without it, so an unsupported codec is reported only when its extraction is asked
        // for. Warnings leave the exit code at 0.
        std::string report;
    } cases[] = {
        {{"clip.flv"}, rates},
        {{"-a", "audio.flv"}, "Warning: Unable to extract audio (format=12 is unsupported).\n\n"},
        {{"audio.flv"}, ""},
        {{"-a", "-v", "screen.flv"},
         rates + "Warning: Unable to extract video (Screen is unsupported).\n"
                 "Warning: Unable to extract audio (ADPCM is unsupported).\n\n"},
    };
    for (const auto& c : cases) {
        const ProcessResult result = RunTessaravine(c.arguments, "", dir.Path());
        EXPECT_EQ(result.output, Banner() + c.report + "Finished.\n");
        EXPECT_EQ(result.exitCode, 0);
    }
    // Without switches nothing is written beside the source.
    EXPECT_EQ(ReadText(dir.File("clip.txt")), "<no file>");
}

// Both directories exist, so the run would succeed with either one; the file's place shows that
// the second -d replaced the first.
TEST(CommandLineTest, LastOutputDirectoryWins)
{
    TempDir dir;
    WriteClip(dir.File("clip.flv"));
    boost::filesystem::create_directory(dir.File("out"));
    boost::filesystem::create_directory(dir.File("other"));
    const ProcessResult result = RunTessaravine({"-t", "-d", "out", "-d", "other", "clip.flv"}, "", dir.Path());
    EXPECT_EQ(result.output, Banner() + rates + "Finished.\n");
    EXPECT_EQ(ReadText(dir.File("other/clip.txt")), "# timecode format v2\n0\n40\n80\n");
    EXPECT_EQ(ReadText(dir.File("out/clip.txt")), "<no file>");
}

TEST(CommandLineTest, OverwritePromptReadsOneCharacter)
{
    const std::string timecodes = "# timecode format v2\n0\n40\n80\n";
    // White space and line breaks before the answer are skipped, and y counts in either case.
    // Another character or the end of the input keeps the old file. With -o there is no prompt, so
    // empty input still replaces it.
    const struct {
        const char* input;
        std::vector<std::string> switches;
        bool prompted;
        bool replaced;
    } cases[] = {
        {"y\n", {"-t"}, true, true},
        {"  \n Y\n", {"-t"}, true, true},
        {"n\n", {"-t"}, true, false},
        {"x\n", {"-t"}, true, false},
        {"", {"-t"}, true, false},
        {"", {"-t", "-o"}, false, true},
    };
    for (const auto& c : cases) {
        // A fresh directory for each case, so that a file replaced in one cannot affect the next.
        TempDir dir;
        WriteClip(dir.File("clip.flv"));
        WriteFile(dir.File("clip.txt"), {'o', 'l', 'd'});
        std::vector<std::string> arguments = c.switches;
        arguments.push_back("clip.flv");
        const ProcessResult result = RunTessaravine(arguments, c.input, dir.Path());
        const std::string prompt = c.prompted ? Prompt(dir.File("clip.txt")) : "";
        // The rates follow the prompt directly because the prompt ends without a line break. A
        // refusal changes neither the report nor the exit code, only the file.
        EXPECT_EQ(result.output, Banner() + prompt + rates + "Finished.\n") << c.input;
        EXPECT_EQ(ReadText(dir.File("clip.txt")), c.replaced ? timecodes : "old") << c.input;
        EXPECT_EQ(result.exitCode, 0);
    }
}

TEST(CommandLineTest, TheRestOfTheAnswerStaysForTheNextPrompt)
{
    TempDir dir;
    WriteClip(dir.File("clip.flv"));
    // Both outputs must exist already, or one of the two prompts would not appear.
    WriteFile(dir.File("clip.avi"), {'o', 'l', 'd'});
    WriteFile(dir.File("clip.txt"), {'o', 'l', 'd'});
    // "yes": the video file's prompt reads 'y', the timecode file's reads 'e' and refuses.
    const ProcessResult result = RunTessaravine({"-v", "-t", "clip.flv"}, "yes\n", dir.Path());
    // Also fixes the order of the prompts: the video file is asked about before the timecode file,
    // and the rates come after both.
    EXPECT_EQ(result.output,
              Banner() + Prompt(dir.File("clip.avi")) + Prompt(dir.File("clip.txt")) + rates + "Finished.\n");
    EXPECT_EQ(ReadText(dir.File("clip.txt")), "old");
}

} // namespace
} // namespace Ravik
