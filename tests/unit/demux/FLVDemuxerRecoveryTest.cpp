// Damaged, joined and shrinking sources: the walk reads past damage to the next intact
// tag and reads every well-formed file as before.
#include "demux/FLVDemuxer.h"

#include "support/Damage.h"
#include "support/DemuxRun.h"
#include "support/FlvBuilder.h"
#include "support/TempDir.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace Ravik {
namespace {

using namespace Ravik::Test;

const std::uint8_t h263Key = 0x12;
const std::uint8_t h263Inter = 0x22;
const std::uint8_t pcmStereo16 = 0x3F; // PCM little-endian, 44.1 kHz, 16 bit, stereo

struct Outputs {
    std::map<std::string, ByteVector> files; // by extension
    std::vector<std::string> warnings;
};

// Demuxes path with every output into a fresh directory; beforeDemux runs between the
// demuxer taking the file's size and the walk.
Outputs DemuxFile(const std::string& path, const std::function<void()>& beforeDemux = {})
{
    TempDir out;
    DemuxOptions options;
    options.outputDirectory = out.Path();
    options.beforeWalk = beforeDemux;
    Outputs outputs;
    outputs.warnings = Test::Demux(path, true, true, true, options).warnings;
    for (const fs::directory_entry& entry : fs::directory_iterator(out.Path())) {
        outputs.files[entry.path().extension().string()] = ReadFile(entry.path().string());
    }
    return outputs;
}

Outputs DemuxBytes(const ByteVector& flv)
{
    TempDir dir;
    WriteFile(dir.File("clip.flv"), flv);
    return DemuxFile(dir.File("clip.flv"));
}

// About 700 KB: H.263 pictures and PCM audio of pseudo-random bytes, some tags larger
// than a read block.
ByteVector BuiltRecording(std::uint32_t seed, std::uint32_t firstTime = 0, int tags = 900)
{
    std::mt19937 random(seed);
    FlvBuilder flv;
    flv.Tag(18, 0, ByteVector(40, 2));
    for (int i = 0; i < tags; ++i) {
        ByteVector body(i % 300 == 7 ? 140000 : 200 + random() % 900);
        for (std::uint8_t& byte : body) {
            byte = static_cast<std::uint8_t>(random());
        }
        const std::uint32_t time = firstTime + static_cast<std::uint32_t>(i / 2 * 40);
        if (i % 2 == 0) {
            flv.Video(i % 50 == 0 ? h263Key : h263Inter, body, time);
        } else {
            flv.Audio(pcmStereo16, body, time + 3);
        }
    }
    return flv.Bytes();
}

void ExpectSameOutputs(const Outputs& got, const Outputs& expected, const std::string& name)
{
    ASSERT_EQ(got.files.size(), expected.files.size()) << name;
    for (const auto& file : expected.files) {
        const auto found = got.files.find(file.first);
        ASSERT_NE(found, got.files.end()) << name << ": no " << file.first;
        EXPECT_EQ(found->second.size(), file.second.size()) << name << ": " << file.first;
        EXPECT_TRUE(found->second == file.second) << name << ": " << file.first;
    }
}

TEST(FLVDemuxerRecoveryTest, DamageReadsAsTheTagsItLeftWhole)
{
    for (const DamageCase& c : DamageTable(BuiltRecording(1), 7)) {
        const Outputs damaged = DemuxBytes(c.damaged);
        const Outputs clean = DemuxBytes(c.clean);
        ExpectSameOutputs(damaged, clean, c.name);
        EXPECT_TRUE(clean.warnings.empty()) << c.name;
        ASSERT_EQ(damaged.warnings.size(), 1u) << c.name;
        EXPECT_EQ(damaged.warnings[0].compare(0, 8, "Skipped "), 0) << c.name << ": " << damaged.warnings[0];
    }
}

TEST(FLVDemuxerRecoveryTest, ConsistentlyWrongPreviousTagSizesReadAsExactOnes)
{
    const ByteVector exact = BuiltRecording(2, 0, 200);
    const Outputs expected = DemuxBytes(exact);
    const struct {
        const char* name;
        ByteVector flv;
    } cases[] = {
        {"all 4 too large", WithPreviousTagSizes(exact, 4, false)},
        {"all 0", WithPreviousTagSizes(exact, 0, true)},
        {"all 1 too large", WithPreviousTagSizes(exact, 1, false)},
    };
    for (const auto& c : cases) {
        const Outputs got = DemuxBytes(c.flv);
        ExpectSameOutputs(got, expected, c.name);
        EXPECT_TRUE(got.warnings.empty()) << c.name;
    }
}

// With PreviousTagSizes of a habit, or of none, a hole is still found and skipped.
TEST(FLVDemuxerRecoveryTest, DamageIsSkippedWhateverThePreviousTagSizeHabit)
{
    const ByteVector exact = BuiltRecording(3);
    for (const auto& habit : {std::make_pair(4u, false), std::make_pair(0u, true), std::make_pair(9u, false)}) {
        const ByteVector flv = WithPreviousTagSizes(exact, habit.first, habit.second);
        for (const DamageCase& c : DamageTable(flv, 11)) {
            ExpectSameOutputs(DemuxBytes(c.damaged), DemuxBytes(c.clean), c.name + ", delta " + std::to_string(habit.first));
        }
    }
}

TEST(FLVDemuxerRecoveryTest, JoinedRecordingsContinueTheTimeline)
{
    const ByteVector first = FlvBuilder().Video(h263Key, {1}, 0).Video(h263Inter, {2}, 40).Video(h263Inter, {3}, 3000).Bytes();
    // The second file starts again at 0; later, a step back of less than a second is kept.
    const ByteVector second = FlvBuilder().Video(h263Key, {4}, 0).Video(h263Inter, {5}, 40).Video(h263Inter, {6}, 2500)
                                  .Video(h263Inter, {7}, 1600).Video(h263Inter, {8}, 1640).Bytes();
    ByteVector joined = first;
    joined.insert(joined.end(), second.begin(), second.end());
    const Outputs outputs = DemuxBytes(joined);
    const ByteVector& txt = outputs.files.at(".txt");
    // The second file's 0 comes one step (40) after the first file's last tag.
    EXPECT_EQ(std::string(txt.begin(), txt.end()), "# timecode format v2\n0\n40\n3000\n3040\n3080\n5540\n4640\n4680\n");
    EXPECT_EQ(outputs.warnings,
              (std::vector<std::string>{
                  "Skipped another FLV file header at offset 64: recordings joined together are read as one.",
                  "Timestamps went back by more than a second at offset 77, as where a new recording begins; the "
                  "later tags continue the timeline where it stopped."}));
}

TEST(FLVDemuxerRecoveryTest, ASourceThatShrinksEndsAtItsRealEnd)
{
    const ByteVector flv = BuiltRecording(4);
    TempDir dir;
    for (const std::size_t cut : {flv.size() / 2, flv.size() / 3 + 5}) {
        const ByteVector kept(flv.begin(), flv.begin() + static_cast<std::ptrdiff_t>(cut));
        const Outputs expected = DemuxBytes(kept);
        WriteFile(dir.File("clip.flv"), flv);
        // The demuxer takes the size when it is made; the file shrinks before the walk.
        const Outputs got = DemuxFile(dir.File("clip.flv"), [&] { fs::resize_file(dir.File("clip.flv"), cut); });
        ExpectSameOutputs(got, expected, "cut at " + std::to_string(cut));
        EXPECT_TRUE(expected.warnings.empty());
        EXPECT_EQ(got.warnings, std::vector<std::string>{"The source file ended at offset " + std::to_string(cut)
                                                         + ", before the size it had when reading began; reading "
                                                           "stopped there."});
    }
}

TEST(FLVDemuxerRecoveryTest, TagsOfAnotherFormatStayOutOfTheStream)
{
    const ByteVector mixed = FlvBuilder()
                                 .Audio(pcmStereo16, {1, 2, 3, 4}, 0)
                                 .Audio(0xAF, {1, 0x21, 0x10}, 20)  // AAC
                                 .Audio(0x3E, {5, 6}, 40)           // PCM, but mono
                                 .Audio(0x0F, {7, 8, 9, 10}, 60)    // PCM format 0, same layout: same writer
                                 .Video(h263Key, {1}, 0)
                                 .Video(0x17, {0, 0, 0, 0, 1}, 40)  // H.264
                                 .Video(h263Inter, {2}, 80)
                                 .Bytes();
    const ByteVector pure = FlvBuilder()
                                .Audio(pcmStereo16, {1, 2, 3, 4}, 0)
                                .Audio(0x0F, {7, 8, 9, 10}, 60)
                                .Video(h263Key, {1}, 0)
                                .Video(h263Inter, {2}, 80)
                                .Bytes();
    const Outputs got = DemuxBytes(mixed);
    ExpectSameOutputs(got, DemuxBytes(pure), "mixed formats");
    EXPECT_EQ(got.warnings,
              (std::vector<std::string>{
                  "Skipped 2 audio tags whose format differs from the stream's first, the first at offset 33.",
                  "Skipped 1 video tag whose codec differs from the stream's first, the first at offset 107."}));
}

// A header whose data offset is one byte past the first tag.
TEST(FLVDemuxerRecoveryTest, ADataOffsetThatMissesTheFirstTagIsCorrected)
{
    ByteVector flv = BuiltRecording(5, 0, 40);
    const Outputs expected = DemuxBytes(flv);
    flv[8] = 10;
    const Outputs got = DemuxBytes(flv);
    ExpectSameOutputs(got, expected, "data offset 10");
    EXPECT_EQ(got.warnings, std::vector<std::string>{"The file header says the first tag starts at offset 14, but it "
                                                     "starts at offset 13; read from there."});
}

} // namespace
} // namespace Ravik
