// Video codecs 2, 4 and 5 get AVI files; codec 5 also the alpha file beside them.
#include "support/AviFile.h"
#include "support/FlvBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "writer/Messages.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

namespace Ravik {
namespace {

using namespace Ravik::Test;

// Two video tags of the codec: a key frame and an inter frame; VP6 payloads start with
// the adjustment byte (and for codec 5 the alpha offset), then a key-frame header.
void WriteVideoFlv(const std::string& path, int codecId)
{
    ByteVector payload;
    if (codecId == 2) {
        // The code is split over two bytes: the low bits 10 of 0x02 and the top bit 1 of 0x80 make
        // 101, which is 5 and stands for 320x240.
        payload = {0x00, 0x00, 0x80, 0x02, 0x80, 1, 2, 3, 4, 5, 6}; // picture size code 5
    } else if (codecId == 4) {
        // After the adjustment byte and two header bytes, 2 and 3 are the rows and columns of
        // 16-pixel macroblocks: 32 high and 48 wide.
        payload = {0x00, 0x00, 0x06, 2, 3, 0, 0, 0, 0, 7};
    } else {
        // The three bytes after the adjustment byte hold the alpha offset 9. Counted from the byte
        // after them, the colour data is the nine bytes up to the 7 and the alpha data is 8, 9.
        payload = {0x00, 0x00, 0x00, 0x09, 0x00, 0x06, 2, 3, 0, 0, 0, 0, 7, 8, 9};
    }
    // The high four bits give the frame type and the low four the codec: codec 4 gives 0x14 for
    // the key frame and 0x24 for the inter frame.
    FlvBuilder()
        .Video(static_cast<std::uint8_t>(0x10 | codecId), payload, 0)
        .Video(static_cast<std::uint8_t>(0x20 | codecId), payload, 40)
        .WriteTo(path);
}

// A file too short for the four bytes gives an empty string, so the comparison fails instead of
// reading past the end.
std::string FourCCAt(const ByteVector& file, std::size_t offset)
{
    return file.size() < offset + 4 ? std::string() : std::string(file.begin() + offset, file.begin() + offset + 4);
}

TEST(AVIWriterSelectionTest, CodecsTwoFourAndFiveGiveAVIFiles)
{
    struct Case {
        int codecId;
        const char* fourCC;
        std::uint32_t width;
        std::uint32_t height;
    };
    for (const Case& c : {Case{2, "FLV1", 320, 240}, Case{4, "VP6F", 48, 32}, Case{5, "VP6F", 48, 32}}) {
        TempDir dir;
        WriteVideoFlv(dir.File("clip.flv"), c.codecId);
        const ProcessResult result = RunTessaravine({"-v", dir.File("clip.flv")});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(result.output.find("Warning"), std::string::npos) << result.output;
        std::vector<std::string> names{"clip.avi"};
        if (c.codecId == 5) {
            names.push_back("clip.alpha.avi");
        }
        // Checked for all three codecs, so an alpha file made for codec 2 or 4 fails the test as
        // well.
        EXPECT_EQ(FileExists(dir.File("clip.alpha.avi")), c.codecId == 5) << "codec " << c.codecId;
        for (const std::string& name : names) {
            const ByteVector file = ReadFile(dir.File(name));
            SCOPED_TRACE(name + ", codec " + std::to_string(c.codecId));
            // The offsets rest on the fixed order of the AVI headers: 48, 64 and 68 lie in the
            // main header, 112, 128 and 132 in the stream header, and 188 in the bitmap format. A
            // header chunk of another size would move those after it.
            EXPECT_EQ(FourCCAt(file, 112), c.fourCC);
            EXPECT_EQ(FourCCAt(file, 188), c.fourCC);
            EXPECT_EQ(ReadLE32(file, 48), 2u);
            EXPECT_EQ(ReadLE32(file, 64), c.width);
            EXPECT_EQ(ReadLE32(file, 68), c.height);
            EXPECT_EQ(ReadLE32(file, 128), 1u); // 2 frames 40 ms apart: 25/1
            EXPECT_EQ(ReadLE32(file, 132), 25u);
            // A RIFF size leaves out its own 8 bytes, the identifier and the size field.
            EXPECT_EQ(ReadLE32(file, 4), file.size() - 8);
        }
    }
}

// The colour file is asked about first, and its refusal settles both files. Refusing the alpha
// file leaves the colour file to be written alone.
TEST(AVIWriterSelectionTest, TheAlphaFileIsAskedAboutLikeTheColourFile)
{
    const std::string colourBefore = "older colour file";
    const std::string alphaBefore = "older alpha file";
    const struct Case {
        const char* name;
        bool colourExists;
        std::vector<std::string> arguments;
        const char* answers;
        std::vector<std::string> asked; // the files the prompts name, in order
        bool colourWritten;
        bool alphaWritten;
    } cases[] = {
        {"alpha declined: the colour file alone", false, {"-v"}, "n\n", {"clip.alpha.avi"}, true, false},
        {"alpha allowed", false, {"-v"}, "y\n", {"clip.alpha.avi"}, true, true},
        {"-o replaces both", true, {"-v", "-o"}, "", {}, true, true},
        {"colour declined: neither, alpha not asked", true, {"-v"}, "n\n", {"clip.avi"}, false, false},
        {"colour allowed, alpha declined", true, {"-v"}, "y\nn\n", {"clip.avi", "clip.alpha.avi"}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteVideoFlv(dir.File("clip.flv"), 5);
        if (c.colourExists) {
            WriteFile(dir.File("clip.avi"), StringToBytes(colourBefore));
        }
        // The alpha file exists in all cases, so a missing prompt for it comes from -o or from the
        // refused colour file.
        WriteFile(dir.File("clip.alpha.avi"), StringToBytes(alphaBefore));
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back(dir.File("clip.flv"));
        const ProcessResult result = RunTessaravine(arguments, c.answers);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        std::string asked;
        for (const std::string& name : c.asked) {
            asked += Messages::OverwritePrompt(dir.File(name));
        }
        // The whole output is compared, so an extra prompt or a warning after a refusal fails too.
        // The rates are reported even when neither file is written.
        EXPECT_EQ(result.output, Banner() + asked + "True Frame Rate: 25 (25/1)\nAverage Frame Rate: 25 (25/1)\n\nFinished.\n");
        const ByteVector colour = ReadFile(dir.File("clip.avi"));
        const ByteVector alpha = ReadFile(dir.File("clip.alpha.avi"));
        // The older files start with "olde", so "RIFF" at offset 0 shows that a file was replaced.
        EXPECT_EQ(FourCCAt(colour, 0) == "RIFF", c.colourWritten);
        EXPECT_EQ(FourCCAt(alpha, 0) == "RIFF", c.alphaWritten);
        if (!c.alphaWritten) {
            EXPECT_EQ(alpha, StringToBytes(alphaBefore));
        }
        if (c.colourWritten) {
            // Written alone or with its alpha file, the colour file is the same.
            EXPECT_EQ(ReadLE32(colour, 48), 2u);
            EXPECT_EQ(ReadLE32(colour, 4), colour.size() - 8);
        } else {
            EXPECT_EQ(colour, StringToBytes(colourBefore));
        }
    }
}

// Because -o suppresses the prompt, the check against the source is what must stop the write:
// opening the alpha path would follow the link and overwrite the source. The colour file is then
// not written either, and the run still ends with code 0.
TEST(AVIWriterSelectionTest, AlphaFileThatWouldReplaceTheSourceIsNotWritten)
{
    TempDir source;
    TempDir out;
    WriteVideoFlv(source.File("clip.flv"), 5);
    const ByteVector original = ReadFile(source.File("clip.flv"));
    boost::filesystem::create_symlink(source.File("clip.flv"), out.File("clip.alpha.avi"));
    const ProcessResult result = RunTessaravine({"-v", "-o", "-d", out.Path(), source.File("clip.flv")});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("because it would replace the source file."), std::string::npos) << result.output;
    EXPECT_EQ(ReadFile(source.File("clip.flv")), original);
    EXPECT_FALSE(FileExists(out.File("clip.avi")));
}

} // namespace
} // namespace Ravik
