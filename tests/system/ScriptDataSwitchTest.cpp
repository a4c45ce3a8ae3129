// The -m switch on a file built in the test: which files it writes and what they hold,
// one warning for a script tag cut short, the overwrite question for its files, and
// nothing of it without -m.
#include "support/Amf0Builder.h"
#include "support/FlvBuilder.h"
#include "support/MeasuredRun.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "util/JsonReader.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace Ravik {
namespace {

using namespace Ravik::Test;
using namespace Ravik::Test::Amf0;

// The tag type FLV gives to script data, beside 8 for audio and 9 for video.
const std::uint8_t script = 18;

// Script tags around ten VP6 key frames of 48 x 32, 40 ms apart; the last script tag
// ends inside a string. Returns the offset of that tag.
std::size_t WriteClip(const std::string& path)
{
    FlvBuilder flv;
    // The claims are mixed on purpose of the verdicts tested later: 60 seconds is far from the
    // 0.36 the pictures reach, while the width of 48 is what they have.
    flv.Tag(script, 0, ScriptBody("@setDataFrame", {String("onMetaData"),
                                                    EcmaArray({{"duration", Number(60)}, {"width", Number(48)}})}));
    ByteVector frame(40, 0);
    // The 2 and the 3 give the picture's height and width in blocks of 16 pixels: 2 * 16 = 32 and
    // 3 * 16 = 48. The rest of the frame stays zero.
    const std::uint8_t header[] = {0x00, 0x00, 0x06, 2, 3};
    std::copy(header, header + sizeof header, frame.begin());
    for (std::uint32_t i = 0; i < 10; ++i) {
        // In 0x14 the high digit 1 marks a key frame and the low digit 4 the VP6 codec. The times
        // run from 0 to 9 * 40 = 360 ms.
        flv.Video(0x14, frame, 40 * i);
        // Each script tag follows the picture of its own time (picture 1 is at 40 ms, 2 at 80, 3
        // at 120), so times in the file never step back.
        if (i == 1) {
            // The name ends in the single byte E9, which is not valid UTF-8 but is an accented e
            // in Latin-1; the chapters file is expected to hold it as the UTF-8 pair C3 A9.
            flv.Tag(script, 40, ScriptBody("onCuePoint", {Object({{"name", String("Caf\xE9")}, {"type", String("event")}})}));
        } else if (i == 2) {
            flv.Tag(script, 80, ScriptBody("onTextData", {Object({{"type", String("Text")}, {"text", String("hi\nthere")}})}));
        } else if (i == 3) {
            flv.Tag(script, 120, ScriptBody("onXMPData", {Object({{"liveXML", String("<x:xmpmeta/>\n")}})}));
        }
    }
    // Must be taken before the last tag is added: the size so far is the offset at which that tag
    // will start.
    const std::size_t cutOffset = flv.Bytes().size();
    ByteVector cut = ScriptBody("onFI", {Object({{"sd", String("25-12-2026")}})});
    // Six bytes off the end take the object's three-byte end marker and the last three characters
    // of the string, which still declares a length of 10 but has 7 left.
    cut.resize(cut.size() - 6);
    flv.Tag(script, 360, cut);
    flv.WriteTo(path);
    return cutOffset;
}

// Reads in binary, so line ends are compared byte for byte. A file that can't be opened gives an
// empty string, which then fails the caller's comparison.
std::string ReadText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Collects the text from each "Warning: " to the end of its line, without the newline. If the last
// line has no newline, end is npos: the substring runs to the end of the output and the next
// search finds nothing, which ends the loop.
std::vector<std::string> Warnings(const std::string& output)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while ((at = output.find("Warning: ", at)) != std::string::npos) {
        const std::size_t end = output.find('\n', at);
        lines.push_back(output.substr(at, end - at));
        at = end;
    }
    return lines;
}

TEST(ScriptDataSwitchTest, WritesTheScriptDataFilesOnlyWithTheSwitch)
{
    TempDir dir;
    const std::size_t cutOffset = WriteClip(dir.File("clip.flv"));
    const ProcessResult without = RunTessaravine({"-v", "-a", "-t", dir.File("clip.flv")});
    ASSERT_EQ(without.exitCode, 0) << without.output;
    EXPECT_EQ(ListDirectory(dir.Path()), (std::vector<std::string>{"clip.avi", "clip.flv", "clip.txt"}));
    EXPECT_TRUE(Warnings(without.output).empty()) << without.output;

    const ProcessResult with = RunTessaravine({"-m", "-o", dir.File("clip.flv")});
    ASSERT_EQ(with.exitCode, 0) << with.output;
    // The .avi and .txt files are left from the first run, as both runs share the directory; the
    // other four new names come from -m.
    EXPECT_EQ(ListDirectory(dir.Path()),
              (std::vector<std::string>{"clip.avi", "clip.chapters.txt", "clip.flv", "clip.meta.json", "clip.srt",
                                        "clip.txt", "clip.xmp"}));
    EXPECT_EQ(ReadText(dir.File("clip.chapters.txt")), "CHAPTER01=00:00:00.040\nCHAPTER01NAME=Caf\xC3\xA9\n");
    // Until the last picture, sooner than five seconds later.
    EXPECT_EQ(ReadText(dir.File("clip.srt")), "1\n00:00:00,080 --> 00:00:00,360\nhi\nthere\n\n");
    EXPECT_EQ(ReadText(dir.File("clip.xmp")), "<x:xmpmeta/>\n");
    EXPECT_EQ(Warnings(with.output),
              (std::vector<std::string>{"Warning: Stopped reading 1 script-data tag early (the tag ends inside a value), the first at offset "
                                        + std::to_string(cutOffset)
                                        + "; the .meta.json file keeps what was read before."}));
    const std::string json = ReadText(dir.File("clip.meta.json"));
    // Offset 13 is the first tag's place, after the 9-byte FLV header and the 4-byte size field
    // that follows it. The name is the one behind "@setDataFrame", which itself shows up as a
    // flag.
    EXPECT_NE(json.find("{\"name\": \"onMetaData\", \"time\": 0, \"offset\": 13, \"setDataFrame\": true, "
                        "\"ending\": \"complete\""),
              std::string::npos)
        << json;
    // The object is kept but empty, because its one property was the string cut short.
    EXPECT_NE(json.find("{\"name\": \"onFI\", \"time\": 360, \"offset\": " + std::to_string(cutOffset)
                        + ", \"ending\": \"cut short\", \"values\": [\n"
                          "      {\"type\": \"object\", \"value\": {}}\n    ]}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"looksTruncated\": true"), std::string::npos) << json;
    EXPECT_NE(json.find("\"duration\": {\"verdict\": \"differs\", \"claimed\": 60, \"observed\": 0.36}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"width\": {\"verdict\": \"agrees\", \"claimed\": 48, \"observed\": 48}"), std::string::npos)
        << json;
}

TEST(ScriptDataSwitchTest, AsksBeforeReplacingItsFiles)
{
    TempDir dir;
    WriteClip(dir.File("clip.flv"));
    {
        // The inner scope closes the stream, so "old" is on disk before the program runs.
        std::ofstream old(dir.File("clip.chapters.txt"));
        old << "old";
    }
    // One answer is enough: of the files -m writes here, the chapters file alone exists
    // beforehand. Refusing it still ends with exit code 0 and leaves the other three to be
    // written.
    const ProcessResult run = RunTessaravine({"-m", dir.File("clip.flv")}, "n\n");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("The file " + dir.File("clip.chapters.txt") + " already exists"), std::string::npos)
        << run.output;
    EXPECT_EQ(ReadText(dir.File("clip.chapters.txt")), "old");
    EXPECT_EQ(ListDirectory(dir.Path()), (std::vector<std::string>{"clip.chapters.txt", "clip.flv", "clip.meta.json",
                                                                   "clip.srt", "clip.xmp"}));
}

// Recordings joined: the second one's cue points continue the timeline as its pictures do.
TEST(ScriptDataSwitchTest, CuePointsAfterAJoinAreOnTheFilesTimeline)
{
    TempDir dir;
    FlvBuilder flv;
    ByteVector frame(40, 0);
    const std::uint8_t header[] = {0x00, 0x00, 0x06, 2, 3};
    std::copy(header, header + sizeof header, frame.begin());
    for (std::uint32_t part = 0; part < 2; ++part) {
        for (std::uint32_t i = 0; i <= 50; ++i) {
            // The time starts again from 0 in the second part, which is what makes the file look
            // like two recordings joined. Each part has 51 pictures, the last at 50 * 40 = 2000
            // ms.
            flv.Video(0x14, frame, 40 * i);
            if (i == 5) {
                flv.Tag(script, 200, ScriptBody("onCuePoint", {Object({{"name", String(part == 0 ? "one" : "two")},
                                                                       {"type", String("navigation")}})}));
            }
        }
    }
    flv.WriteTo(dir.File("joined.flv"));
    const ProcessResult run = RunTessaravine({"-m", "-t", dir.File("joined.flv")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // The second part starts one frame step (40 ms) after the first one's last picture (2000 ms).
    EXPECT_EQ(ReadText(dir.File("joined.chapters.txt")),
              "CHAPTER01=00:00:00.200\nCHAPTER01NAME=one\nCHAPTER02=00:00:02.240\nCHAPTER02NAME=two\n");
}

// Under AddressSanitizer the peak memory is mostly the sanitizer's own: memory bounds are
// checked in the ordinary build only.
#if defined(__SANITIZE_ADDRESS__)
const bool memoryMeasured = false;
#else
const bool memoryMeasured = true;
#endif

// Encodes an AMF0 strict array: the marker 0A, a four-byte big-endian count, then the items. The
// count is written as given, so the caller must pass the number of values that items really holds.
ByteVector StrictArrayOf(const ByteVector& items, std::uint32_t count)
{
    return Join({{0x0A}, BE(count, 4), items});
}

// Script data of millions of values costs memory and JSON bound to its size: a run of
// equal values is one value of the JSON, values that would take more than 8 times their
// tag are cut (with a warning) and the JSON stays whole, and cue points go to their file
// as they come.
TEST(ScriptDataSwitchTest, LargeScriptDataCostsMemoryAndJsonBoundToItsSize)
{
    TempDir dir;
    // 4,194,304 nulls of one byte each, which stays below the 16,777,215 bytes that FLV's 24-bit
    // tag size can express.
    const std::uint32_t nulls = 4 << 20;
    ByteVector nested = StrictArrayOf(ByteVector(nulls, 0x05), nulls);
    // The array of nulls is the first level, so 14 more rounds make it 15 deep, each adding just 5
    // bytes.
    for (int depth = 1; depth < 15; ++depth) {
        nested = StrictArrayOf(nested, 1);
    }
    ByteVector alternating;
    for (int i = 0; i < (1 << 20); ++i) {
        // Null (05) and undefined (06) take turns, so no two neighbours are equal and nothing can
        // be folded into a run. Each takes one byte in the tag but many more as JSON, which brings
        // on the cut.
        alternating.push_back(i % 2 == 0 ? 0x05 : 0x06);
    }
    const ByteVector frame = {0x00, 0x00, 0x06, 2, 3, 0, 0, 0};
    FlvBuilder cues;
    const int cueCount = 500000;
    for (int i = 0; i < cueCount; ++i) {
        cues.Tag(
            script, static_cast<std::uint32_t>(i),
            ScriptBody("onCuePoint", {Object({{"name", String("c" + std::to_string(i))}, {"type", String("event")}})}));
    }
    cues.Video(0x14, frame, 0);
    const struct {
        const char* name;
        ByteVector flv;
        std::string expected; // in the .meta.json file
        bool cut;
    } cases[] = {
        {"nulls 15 deep",
         FlvBuilder().Tag(script, 0, ScriptBody("onMetaData", {Object({{"x", nested}})})).Video(0x14, frame, 0).Bytes(),
         "{\"type\": \"null\", \"repeated\": " + std::to_string(nulls) + "}", false},
        {"null and undefined",
         FlvBuilder()
             .Tag(script, 0, ScriptBody("onFI", {StrictArrayOf(alternating, 1 << 20)}))
             .Video(0x14, frame, 0)
             .Bytes(),
         "\"valuesCut\": true}", true},
        {"cue points", cues.Bytes(), "{\"name\": \"onCuePoint\", \"time\": 499999,", false},
    };
    // The order of the cases matters: the output directory is emptied before each run, and the
    // chapters file read after the loop is the one left by the last case, the cue points.
    for (const auto& c : cases) {
        const std::string source = dir.File("large.flv");
        WriteFile(source, c.flv);
        boost::filesystem::remove_all(dir.File("out"));
        boost::filesystem::create_directory(dir.File("out"));
        const MeasuredResult run =
            RunMeasured(TESSARAVINE_EXECUTABLE, {"-m", "-o", "-d", dir.File("out"), source}, 120);
        ASSERT_EQ(run.exitCode, 0) << c.name << "\n" << run.output;
        if (memoryMeasured) {
            EXPECT_LT(run.maxResidentBytes, 64l << 20) << c.name;
        }
        const std::uint64_t jsonSize = boost::filesystem::file_size(dir.File("out/large.meta.json"));
        EXPECT_LE(jsonSize, 8 * c.flv.size() + 4096) << c.name;
        const std::string json = ReadText(dir.File("out/large.meta.json"));
        EXPECT_NE(json.find(c.expected), std::string::npos) << c.name;
        // Compares both ways: the warning has to appear where values are cut and has to be absent
        // where they are not.
        EXPECT_EQ(run.output.find("Warning: Wrote the values of 1 script-data tag to the .meta.json file only in part")
                      != std::string::npos,
                  c.cut)
            << c.name << "\n"
            << run.output;
        // A JSON file of 64 MiB or more is not parsed here; its size and expected text have been
        // checked by then.
        if (jsonSize < (64u << 20)) {
            EXPECT_NO_THROW(ParseJson(json)) << c.name;
        }
    }
    const std::string chapters = ReadText(dir.File("out/large.chapters.txt"));
    // Chapters count from 1 and cue points from 0, so cue 499999 is chapter 500000. Its time of
    // 499,999 ms is 8 * 60 + 19.999 seconds.
    const std::string last = "CHAPTER500000=00:08:19.999\nCHAPTER500000NAME=c499999\n";
    // Stops the test on a shorter file, where the unsigned subtraction below would wrap round and
    // substr would throw.
    ASSERT_GE(chapters.size(), last.size());
    EXPECT_EQ(chapters.substr(chapters.size() - last.size()), last);
}

} // namespace
} // namespace Ravik
