// The console behaviour of the built program, byte for byte.
#include "support/FlvBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include "app/Version.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace Ravik {
namespace {

using namespace Ravik::Test;

// Resolves symbolic links, as a temporary folder may be reached through one. The path must exist,
// or canonical throws; a name that is not there has to be appended to the result.
std::string Canonical(const std::string& path)
{
    return boost::filesystem::canonical(path).string();
}

// A copy of the program's usage text, compared byte for byte with what it prints: a switch added
// or reworded there has to be changed here too, down to the spaces.
const std::string usage = "Arguments: [switches] source_path ...\n"
                          "\n"
                          "Switches:\n"
                          "  -v         Extract video.\n"
                          "  -a         Extract audio.\n"
                          "  -t         Extract timecodes.\n"
                          "  -m         Extract script data: metadata, chapters, subtitles, XMP.\n"
                          "  --mp4      Also write <name>.mp4: every track MP4 can carry, with the\n"
                          "             chapters and subtitles, at the times of the timecode files.\n"
                          "  -c, --captions\n"
                          "             Extract the closed captions of the H.264 and HEVC pictures\n"
                          "             (CEA-608, CEA-708) as <name>.cc.srt, <name>.svc1.srt, ...\n"
                          "  --plot     Write <name>.timing.svg: a chart of the recording's clock.\n"
                          "  -o         Overwrite output files without prompting.\n"
                          "  -d <dir>   Output directory.  If not specified, output files will be written\n"
                          "             in the same directory as the source file.\n"
                          "  --report   Write <name>.report.json beside the outputs: the run's record.\n"
                          "  --strict   Exit with code 3 when something of the source was not extracted.\n"
                          "  --skip-done\n"
                          "             Skip a source whose report says it was done and that has not\n"
                          "             changed since; implies --report.\n"
                          "  --name <stem>\n"
                          "             Name the output files <stem>.264, <stem>.aac, ...  Needed when the\n"
                          "             source is \"-\": standard input (a pipe), written to the current\n"
                          "             directory unless -d says otherwise.\n"
                          "  --follow[=<seconds>]\n"
                          "             The source is still being written: wait for it to grow, and stop\n"
                          "             once it has not grown for <seconds> (default 10) or another file\n"
                          "             took its name.\n"
                          "  --probe    Read the sources through and tell what they hold, track by track;\n"
                          "             nothing is written.\n"
                          "  --json     Give the report on standard output, and nothing else there (the\n"
                          "             console lines go to standard error).\n"
                          "  --output <template>\n"
                          "             Name the outputs from {dir} (the source's folder), {stem} (its\n"
                          "             name) and {rel} (its folder below --root), as in {rel}/{stem};\n"
                          "             folders are made as needed.\n"
                          "  --root <dir>\n"
                          "             The folder that {rel} is relative to.\n"
                          "  --checksum sha256|md5\n"
                          "             Record each output's digest in the report and in <stem>.sha256\n"
                          "             (or <stem>.md5), as sha256sum -c reads it.\n"
                          "  --jobs <n> Read up to <n> sources at once (default 1).\n"
                          "  --mkv      Also write every track, at its times, into one Matroska file:\n"
                          "             <name>.mkv (with the chapters, subtitles and metadata).\n"
                          "  --         The arguments after it are sources, whatever their names.\n"
                          "\n"
                          "Several sources are each read as a run of their own; the exit code is the\n"
                          "worst of theirs (0, then 3, then 1).\n";

// Ends in a space and no line break. Input from a pipe is not echoed, so whatever the program
// prints next follows on the same line, and the tests join the expected pieces directly.
std::string Prompt(const std::string& path)
{
    return "The file " + path + " already exists ; do you want to overwrite it ? [y/n] ";
}

// The warning block of a run whose input ended at the prompt of path.
std::string Unanswered(const std::string& path)
{
    // The wording for one file; with several the program says "they were" and lists them, which
    // PromptsLeftUnansweredAreNamedInOneWarning spells out. The second line break is the empty
    // line that closes the block.
    return "Warning: Standard input ended before an answer to the overwrite question; left as it was: " + path
           + ".\n\n";
}

// Three H.263 frames 40 ms apart.
void WriteClip(const std::string& path)
{
    // A key frame, then two inter frames. The stamps 0, 40 and 80 are what the expected rates and
    // the three timecode lines in the tests below come from.
    FlvBuilder().Video(0x12, {1}, 0).Video(0x22, {2}, 40).Video(0x22, {3}, 80).WriteTo(path);
}

// One picture in 40 ms is 1000 / 40 = 25 a second. The last line break is the empty line that ends
// the block; a test that expects more lines in the block has to cut it off first.
const std::string rates = "True Frame Rate: 25 (25/1)\nAverage Frame Rate: 25 (25/1)\n\n";

// Each mistake: one line saying what is wrong, then the usage.
TEST(CommandLineTest, MistakesSayWhatIsWrongBeforeTheUsage)
{
    TempDir dir;
    // The source exists, so the refusals come from the arguments and not from a missing file. No
    // file named 5 is made: the --follow messages say so.
    WriteClip(dir.File("clip.flv"));
    const struct {
        std::vector<std::string> arguments;
        std::string reason;
    } cases[] = {
        {{}, "No source given."},
        {{"-v", "-a"}, "No source given."},
        {{"clip.flv", "-v"},
         "Switches come before the sources: -v comes after clip.flv (a source whose name begins with - is given as "
         "./-v)."},
        {{"-V", "clip.flv"}, "Unknown switch -V (a source whose name begins with - is given as ./-V)."},
        {{"-avx", "clip.flv"}, "Unknown switch -x in -avx (a source whose name begins with - is given as ./-avx)."},
        {{"--bogus", "clip.flv"}, "Unknown switch --bogus (a source whose name begins with - is given as ./--bogus)."},
        {{"--follow", "5"}, "--follow takes its seconds joined to it, as in --follow=5 (no file 5 exists)."},
        {{"--follow", "5", "clip.flv"},
         "--follow takes its seconds joined to it, as in --follow=5 (no file 5 exists)."},
        {{"-d"}, "-d needs <dir> after it."},
        {{"-v", "-d"}, "-d needs <dir> after it."},
        {{"-avd"}, "-d needs <dir> after it."},
        {{"--name"}, "--name needs <stem> after it."},
        {{"--report=yes", "clip.flv"}, "--report takes no value."},
        {{"--help", "clip.flv"}, "--help and --version are given alone."},
        {{"--version", "--help"}, "--help and --version are given alone."},
    };
    for (const auto& c : cases) {
        // The arguments are followed by the text for standard input, here empty, and by the
        // working directory, which lets the cases name their files without a path.
        const ProcessResult result = RunTessaravine(c.arguments, "", dir.Path());
        // Failures are labelled with the reason, not the first argument, because the first case
        // has no arguments.
        EXPECT_EQ(result.output, Banner() + "Error: " + c.reason + "\n\n" + usage) << c.reason;
        EXPECT_EQ(result.exitCode, 1);
    }
}

// Bundled short switches and joined values mean what getopt users expect; "--" ends the
// switches, so a source may be named like one.
TEST(CommandLineTest, BundledSwitchesJoinedValuesAndTheEndOfSwitches)
{
    TempDir dir;
    WriteClip(dir.File("clip.flv"));
    // A name that reads as bundled switches unless something marks it as a source.
    WriteClip(dir.File("-v.flv"));
    boost::filesystem::create_directories(dir.File("out"));
    // In a bundle, -d takes the rest of the word as its value: -v, -t and -d with "out".
    const ProcessResult bundled = RunTessaravine({"-vtdout", "clip.flv"}, "", dir.Path());
    EXPECT_EQ(bundled.exitCode, 0) << bundled.output;
    EXPECT_TRUE(boost::filesystem::exists(dir.File("out/clip.avi")));
    EXPECT_TRUE(boost::filesystem::exists(dir.File("out/clip.txt")));
    // When -d is the last letter of a bundle, its value is the next argument. The long switch gets
    // its value after the equals sign.
    const ProcessResult joined = RunTessaravine({"-o", "--name=named", "-vd", "out", "clip.flv"}, "", dir.Path());
    EXPECT_EQ(joined.exitCode, 0) << joined.output;
    EXPECT_TRUE(boost::filesystem::exists(dir.File("out/named.avi")));
    // The first -v is a switch; the name after "--" is a source although it begins with a dash,
    // and its output keeps that name.
    const ProcessResult ended = RunTessaravine({"-v", "-d", "out", "--", "-v.flv"}, "", dir.Path());
    EXPECT_EQ(ended.exitCode, 0) << ended.output;
    EXPECT_TRUE(boost::filesystem::exists(dir.File("out/-v.avi")));
    // The path prefix does the same work as "--". The run before has already written out/-v.avi,
    // so -o is needed to keep this one from asking.
    const ProcessResult dotted = RunTessaravine({"-v", "-o", "-d", "out", "./-v.flv"}, "", dir.Path());
    EXPECT_EQ(dotted.exitCode, 0) << dotted.output;
}

// --version prints the title line alone, without the banner that heads the other outputs, so that
// the answer is a single line.
TEST(CommandLineTest, HelpAndVersionAnswerOnlyAsTheSoleArgument)
{
    TempDir dir;
    // The error texts give full paths although the arguments are relative, so the expected ones
    // are built from the resolved working directory.
    const std::string cwd = boost::filesystem::canonical(dir.Path()).string();
    const struct {
        std::vector<std::string> arguments;
        std::string output;
        int exitCode;
    } cases[] = {
        {{"--help"}, Banner() + usage, 0},
        {{"--version"}, std::string(bannerTitle) + "\n", 0},
        // After "--" they are sources as any other.
        {{"-v", "--", "--help"}, Banner() + "Error: Cannot read " + cwd + "/--help: No such file or directory.\n", 1},
        {{"--", "-x"}, Banner() + "Error: Cannot read " + cwd + "/-x: No such file or directory.\n", 1},
    };
    for (const auto& c : cases) {
        const ProcessResult result = RunTessaravine(c.arguments, "", dir.Path());
        EXPECT_EQ(result.output, c.output) << c.arguments[0];
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments[0];
    }
}

// Runs the program where file permissions apply: as nobody when the tests run as root.
ProcessResult RunUnprivileged(const std::vector<std::string>& arguments, const std::string& workingDirectory)
{
    // Root reads files whatever their permission bits say, which would defeat a test of them;
    // other users can run the program directly.
    if (geteuid() != 0) {
        return RunTessaravine(arguments, "", workingDirectory);
    }
    // User and group 65534, with the supplementary groups dropped as well, since one kept from
    // root could still grant access. The program and its arguments must come after these switches,
    // because setpriv runs what follows its own.
    std::vector<std::string> command = {"--reuid=65534", "--regid=65534", "--clear-groups", TESSARAVINE_EXECUTABLE};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunProgram("setpriv", command, "", workingDirectory);
}

// Checks that the system's reason is passed on with the full path, and that a source that is
// neither a file nor a folder gets a reason of its own.
TEST(CommandLineTest, FilesystemErrorsGiveThePathAndTheReason)
{
    TempDir dir;
    const std::string cwd = boost::filesystem::canonical(dir.Path()).string();
    boost::filesystem::create_directory(dir.File("a dir"));
    WriteClip(dir.File("clip.flv"));
    // ASSERT, as without the FIFO the last run would report a missing file instead.
    ASSERT_EQ(mkfifo(dir.File("pipe.flv").c_str(), 0644), 0);
    // The first name holds a space and bytes outside ASCII, which must come out unchanged. In the
    // last case clip.flv is both the output directory and the source: it exists, so the fault is
    // that it is no directory.
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"missing \xC3\xA9t\xC3\xA9.flv"}, "Cannot read " + cwd + "/missing \xC3\xA9t\xC3\xA9.flv: No such file or directory."},
        {{"-v", "gone/clip.flv"}, "Cannot read " + cwd + "/gone/clip.flv: No such file or directory."},
        {{"a dir"}, "Cannot read " + cwd + "/a dir: Is a directory."},
        {{"/dev/null"}, "Cannot read /dev/null: Not a regular file."},
        {{"-d", "clip.flv", "clip.flv"}, "Cannot write to " + cwd + "/clip.flv: Not a directory."},
    };
    for (const auto& c : cases) {
        const ProcessResult result = RunTessaravine(c.arguments, "", dir.Path());
        EXPECT_EQ(result.output, Banner() + "Error: " + c.error + "\n");
        EXPECT_EQ(result.exitCode, 1);
    }
    // A FIFO is refused before it is opened: opening it would wait for a writer.
    const ProcessResult fifo = RunProgram("timeout", {"10", TESSARAVINE_EXECUTABLE, "pipe.flv"}, "", dir.Path());
    EXPECT_EQ(fifo.output, Banner() + "Error: Cannot read " + cwd + "/pipe.flv: Not a regular file.\n");
    // timeout exits with 124 when it has to stop the program, so a 1 shows that the program
    // refused by itself within the 10 seconds.
    EXPECT_EQ(fifo.exitCode, 1);
}

TEST(CommandLineTest, UnreadableSourceGivesTheSystemsReason)
{
    TempDir dir;
    const std::string cwd = boost::filesystem::canonical(dir.Path()).string();
    WriteClip(dir.File("locked.flv"));
    // The run may be made as another user, who must be able to enter this folder to reach the
    // file; otherwise the refusal would not be about the file's own mode.
    ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
    // Mode 0 takes the right to read from the owner too, so the test also holds when it runs as an
    // ordinary user.
    ASSERT_EQ(chmod(dir.File("locked.flv").c_str(), 0), 0);
    // setpriv is needed for root alone, so its absence skips the test in that case and no other.
    if (geteuid() == 0 && RunShell("command -v setpriv").exitCode != 0) {
        GTEST_SKIP() << "running as root without setpriv: file permissions cannot be tested";
    }
    const ProcessResult result = RunUnprivileged({"locked.flv"}, dir.Path());
    EXPECT_EQ(result.output, Banner() + "Error: Cannot read " + cwd + "/locked.flv: Permission denied.\n");
    EXPECT_EQ(result.exitCode, 1);
}

TEST(CommandLineTest, RefusalsAreErrorLines)
{
    TempDir dir;
    // The signature is right but the version byte after it is 2, where FLV has 1.
    WriteFile(dir.File("bad.flv"), {'F', 'L', 'V', 2, 5, 0, 0, 0, 9});
    // The letters "ftyp" at offset 4 mark an MP4 file. The box claims 0x18 = 24 bytes and the file
    // ends after 8, so the start has to be enough to tell.
    WriteFile(dir.File("movie.flv"), {0, 0, 0, 0x18, 'f', 't', 'y', 'p'});
    // The content is a good FLV file; the refusal comes from the name, as .spx is an extension the
    // program gives to its outputs.
    WriteClip(dir.File("clip.spx"));
    WriteClip(dir.File("clip.flv"));
    // The missing directory is appended to the resolved folder, since Canonical cannot take a path
    // that does not exist. Its message has two lines.
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"bad.flv"}, "This isn't a FLV file."},
        {{"movie.flv"}, "This is a MP4 file. YAMB or MP4Box can be used to extract streams."},
        {{"clip.spx"}, "Please change the extension of this FLV file."},
        {{"-d", "nowhere", "clip.flv"}, "Output directory doesn't exist.\n" + Canonical(dir.Path()) + "/nowhere"},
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
    // The upper four bits of the audio byte are the format: 0xC0 gives the 12 of the warning and
    // 0xD0 in the next file the 13.
    FlvBuilder().Audio(0xC0, {1}).WriteTo(dir.File("audio.flv"));
    // The lower four bits of 0x16 are codec 6, Screen2. The pictures cannot be extracted, but
    // their stamps are 40 ms apart and still give the rates of the other clip.
    FlvBuilder().Video(0x16, {1}, 0).Video(0x16, {1}, 40).Audio(0xD0, {1}).WriteTo(dir.File("screen.flv"));
    // Warnings depend on the switches: audio.flv gives one with -a and none without. It has no
    // pictures, so no rates are expected for it either. A warning does not change the exit code.
    const struct {
        std::vector<std::string> arguments;
        std::string report;
    } cases[] = {
        {{"clip.flv"}, rates},
        {{"-a", "audio.flv"}, "Warning: Unable to extract audio (format=12 is unsupported).\n\n"},
        {{"audio.flv"}, ""},
        {{"-a", "-v", "screen.flv"},
         rates + "Warning: Unable to extract video (Screen2 is unsupported).\n"
                 "Warning: Unable to extract audio (format=13 is unsupported).\n\n"},
    };
    for (const auto& c : cases) {
        const ProcessResult result = RunTessaravine(c.arguments, "", dir.Path());
        EXPECT_EQ(result.output, Banner() + c.report + "Finished.\n");
        EXPECT_EQ(result.exitCode, 0);
    }
    // Without switches nothing is written beside the source.
    EXPECT_EQ(ReadText(dir.File("clip.txt")), "<no file>");
}

// A repeated -d replaces the value before it; the outputs do not go to both directories.
TEST(CommandLineTest, LastOutputDirectoryWins)
{
    TempDir dir;
    WriteClip(dir.File("clip.flv"));
    boost::filesystem::create_directory(dir.File("out"));
    boost::filesystem::create_directory(dir.File("other"));
    const ProcessResult result = RunTessaravine({"-t", "-d", "out", "-d", "other", "clip.flv"}, "", dir.Path());
    EXPECT_EQ(result.output, Banner() + rates + "Finished.\n");
    EXPECT_EQ(ReadText(dir.File("other/clip.txt")), "# timecode format v2\n0\n40\n80\n");
    // The first directory was made as well, so the file is absent because the directory was passed
    // over, not because it could not be written to.
    EXPECT_EQ(ReadText(dir.File("out/clip.txt")), "<no file>");
}

// Blanks and line breaks before the answer are skipped, y and Y mean yes, and another character
// means no. The run ends with exit code 0 whatever the answer.
TEST(CommandLineTest, OverwritePromptReadsOneCharacter)
{
    const std::string timecodes = "# timecode format v2\n0\n40\n80\n";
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
        {" \n", {"-t"}, true, false},
        {"", {"-t", "-o"}, false, true},
    };
    for (const auto& c : cases) {
        // A new folder for each case: a run that replaces clip.txt would otherwise change what the
        // next one finds.
        TempDir dir;
        WriteClip(dir.File("clip.flv"));
        WriteFile(dir.File("clip.txt"), {'o', 'l', 'd'});
        std::vector<std::string> arguments = c.switches;
        arguments.push_back("clip.flv");
        const ProcessResult result = RunTessaravine(arguments, c.input, dir.Path());
        // With -o no question is asked, even though the file exists.
        const std::string prompt = c.prompted ? Prompt(dir.File("clip.txt")) : "";
        // Input that ends before an answer leaves the file, and a warning says so.
        const bool answered = !c.prompted || std::string(c.input).find_first_not_of(" \n") != std::string::npos;
        const std::string warning = answered ? "" : Unanswered(dir.File("clip.txt"));
        // The questions come before the rates, because the output files are settled before the
        // pictures have been read to the end, and the warning follows the rates.
        EXPECT_EQ(result.output, Banner() + prompt + rates + warning + "Finished.\n") << c.input;
        EXPECT_EQ(ReadText(dir.File("clip.txt")), c.replaced ? timecodes : "old") << c.input;
        EXPECT_EQ(result.exitCode, 0);
    }
}

// Audio whose output has no timecode file (.wav, .spx): the report gives where it and the
// video start, for a remux; audio with one (.mp3) needs no such lines.
TEST(CommandLineTest, ReportGivesTheStartsOfAudioWithoutTimecodes)
{
    // One whole MP3 frame: 144 * 128000 / 44100 = 417.96, so a frame without padding has 417
    // bytes, header included.
    const ByteVector mp3Frame = [] {
        ByteVector frame(417, 0);
        frame[0] = 0xFF;
        frame[1] = 0xFB;
        frame[2] = 0x90; // 128 kbit/s, 44.1 kHz
        return frame;
    }();
    // The starts are expected when PCM is extracted and the two tracks do not both begin at 0; -t
    // for the video does not remove them. One row is found by its name further down, so renaming
    // it changes its stamps.
    const struct {
        const char* what;
        std::uint8_t audioByte;
        ByteVector audio;
        std::vector<std::string> switches;
        std::string starts;
    } cases[] = {
        {"PCM", 0x3E, {1, 2, 3, 4}, {"-a"}, "First audio time: 80 ms\nFirst video time: 40 ms\n"},
        {"PCM, video too", 0x3E, {1, 2, 3, 4}, {"-a", "-v", "-t"}, "First audio time: 80 ms\nFirst video time: 40 ms\n"},
        {"PCM not extracted", 0x3E, {1, 2, 3, 4}, {"-v"}, ""},
        {"PCM and video from 0", 0x3E, {1, 2, 3, 4}, {"-a"}, ""},
        {"MP3", 0x2F, mp3Frame, {"-a"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // Audio and video both from 0 need nothing for a remux.
        const std::uint32_t shift = std::string(c.what) == "PCM and video from 0" ? 40 : 0;
        // Without the shift the pictures are at 40, 80 and 120 ms and the audio at 80. With 40
        // they are at 0, 40 and 80 and the audio at 80 - 2 * 40 = 0. The pictures stay 40 ms
        // apart, so the rates hold for both.
        FlvBuilder().Video(0x12, {1}, 40 - shift).Audio(c.audioByte, c.audio, 80 - 2 * shift)
            .Video(0x22, {2}, 80 - shift).Video(0x22, {3}, 120 - shift).WriteTo(dir.File("clip.flv"));
        std::vector<std::string> arguments = c.switches;
        arguments.push_back("clip.flv");
        const ProcessResult result = RunTessaravine(arguments, "", dir.Path());
        // The rates lines, the starts, the empty line that ends the block.
        EXPECT_EQ(result.output, Banner() + rates.substr(0, rates.size() - 1) + c.starts + "\nFinished.\n");
    }
}

TEST(CommandLineTest, PromptsLeftUnansweredAreNamedInOneWarning)
{
    TempDir dir;
    WriteClip(dir.File("clip.flv"));
    WriteFile(dir.File("clip.avi"), {'o', 'l', 'd'});
    WriteFile(dir.File("clip.txt"), {'o', 'l', 'd'});
    // The first prompt is answered 'n'; the input ends before the second.
    const ProcessResult refused = RunTessaravine({"-v", "-t", "clip.flv"}, "n", dir.Path());
    // clip.avi was refused by an answer and is missing from the warning; clip.txt was never
    // answered for and is named.
    EXPECT_EQ(refused.output, Banner() + Prompt(dir.File("clip.avi")) + Prompt(dir.File("clip.txt")) + rates
                                  + Unanswered(dir.File("clip.txt")) + "Finished.\n");
    // Both files are still there, as the first run replaced neither. The end of the input does not
    // cut the questions short: the second is still printed, and one warning lists the files in the
    // order they were asked about.
    const ProcessResult closed = RunTessaravine({"-v", "-t", "clip.flv"}, "", dir.Path());
    EXPECT_EQ(closed.output, Banner() + Prompt(dir.File("clip.avi")) + Prompt(dir.File("clip.txt")) + rates
                                 + "Warning: Standard input ended before an answer to the overwrite question; left as "
                                   "they were: "
                                 + dir.File("clip.avi") + ", " + dir.File("clip.txt") + ".\n\nFinished.\n");
    EXPECT_EQ(closed.exitCode, 0);
    EXPECT_EQ(ReadText(dir.File("clip.avi")), "old");
    EXPECT_EQ(ReadText(dir.File("clip.txt")), "old");
}

// The program must not read a whole line for one answer: what follows the character it takes
// belongs to the next question.
TEST(CommandLineTest, TheRestOfTheAnswerStaysForTheNextPrompt)
{
    TempDir dir;
    WriteClip(dir.File("clip.flv"));
    WriteFile(dir.File("clip.avi"), {'o', 'l', 'd'});
    WriteFile(dir.File("clip.txt"), {'o', 'l', 'd'});
    // "yes": the video file's prompt reads 'y', the timecode file's reads 'e' and refuses.
    const ProcessResult result = RunTessaravine({"-v", "-t", "clip.flv"}, "yes\n", dir.Path());
    // No warning is expected, since 'e' counts as an answer, though not as a yes; the rest of the
    // input is left over.
    EXPECT_EQ(result.output,
              Banner() + Prompt(dir.File("clip.avi")) + Prompt(dir.File("clip.txt")) + rates + "Finished.\n");
    EXPECT_EQ(ReadText(dir.File("clip.txt")), "old");
}

} // namespace
} // namespace Ravik
