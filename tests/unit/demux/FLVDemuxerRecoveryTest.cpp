// Damaged, joined and shrinking sources: the walk reads past damage to the next intact
// tag and reads every well-formed file as before.
#include "demux/FLVDemuxer.h"

#include "support/Damage.h"
#include "support/DemuxRun.h"
#include "support/EnhancedFlv.h"
#include "support/FlvBuilder.h"
#include "support/TempDir.h"

#include "writer/Messages.h"
#include "writer/WarningCodes.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <algorithm>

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
    std::map<std::string, ByteVector> files; // by name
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
        outputs.files[entry.path().filename().string()] = ReadFile(entry.path().string());
    }
    return outputs;
}

Outputs DemuxBytes(const ByteVector& flv)
{
    TempDir dir;
    WriteFile(dir.File("clip.flv"), flv);
    return DemuxFile(dir.File("clip.flv"));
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
        // The tags the damage took leave the same gap in the audio of both.
        for (const std::string& warning : clean.warnings) {
            EXPECT_EQ(ClassifyWarning(warning).code, "audio_gaps") << c.name << ": " << warning;
        }
        ASSERT_EQ(damaged.warnings.size(), clean.warnings.size() + 1) << c.name;
        EXPECT_EQ(damaged.warnings[0].compare(0, 8, "Skipped "), 0) << c.name << ": " << damaged.warnings[0];
        EXPECT_TRUE(std::equal(clean.warnings.begin(), clean.warnings.end(), damaged.warnings.begin() + 1)) << c.name;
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
    // The second file starts again at 0; later, an H.263 picture stamped back takes the time ahead of it.
    const ByteVector second = FlvBuilder().Video(h263Key, {4}, 0).Video(h263Inter, {5}, 40).Video(h263Inter, {6}, 2500)
                                  .Video(h263Inter, {7}, 1600).Video(h263Inter, {8}, 1640).Bytes();
    ByteVector joined = first;
    joined.insert(joined.end(), second.begin(), second.end());
    const Outputs outputs = DemuxBytes(joined);
    const ByteVector& txt = outputs.files.at("clip.txt");
    // The second file's 0 comes one step (40) after the first file's last tag.
    EXPECT_EQ(std::string(txt.begin(), txt.end()), "# timecode format v2\n0\n40\n3000\n3040\n3080\n5540\n5540\n5540\n");
    EXPECT_EQ(outputs.warnings,
              (std::vector<std::string>{
                  "Skipped another FLV file header at offset 64: recordings joined together are read as one.",
                  "A new recording begins at offset 77 (its timestamps jump by more than a second); every stream "
                  "continues the timeline one frame after where it stopped.",
                  "2 pictures of the video were stamped before the picture ahead and took that picture's time: a "
                  "timecode file must not go back."}));
}

std::string Text(const Outputs& outputs, const std::string& name)
{
    const auto found = outputs.files.find(name);
    return found == outputs.files.end() ? "(no " + name + ")" : std::string(found->second.begin(), found->second.end());
}

ByteVector Cat(const FlvBuilder& first, const FlvBuilder& second)
{
    ByteVector joined = first.Bytes();
    joined.insert(joined.end(), second.Bytes().begin(), second.Bytes().end());
    return joined;
}

// H.263 at 0, 40, 80 and AAC at 10, 33, 56, 79 from from on, the tags in time order.
FlvBuilder Recording(std::uint32_t from)
{
    const ByteVector aacFrame = {1, 0x21, 0x10, 0x05};
    FlvBuilder flv;
    flv.Audio(0xAF, {0, 0x12, 0x10}, from);
    flv.Video(h263Key, {1}, from).Audio(0xAF, aacFrame, from + 10).Audio(0xAF, aacFrame, from + 33);
    flv.Video(h263Inter, {2}, from + 40).Audio(0xAF, aacFrame, from + 56).Audio(0xAF, aacFrame, from + 79);
    flv.Video(h263Inter, {3}, from + 80);
    return flv;
}

// The clock is the file's: a join moves every stream alike, a damaged stamp moves nothing.
TEST(FLVDemuxerRecoveryTest, OneClockForTheWholeFile)
{
    using namespace EnhancedFlv;
    const ByteVector aacFrame = {1, 0x21, 0x10, 0x05};
    const ByteVector avcC = {1, 66, 0, 30, 0xFF, 0xE1, 0, 2, 0x67, 0x42, 1, 0, 2, 0x68, 0xCE};
    const ByteVector picture = CodedFramesBody(0, {0, 0, 0, 2, 0x65, 0x88});
    const std::string joinedVideo = "# timecode format v2\n0\n40\n80\n120\n160\n200\n";
    const std::string joinedAudio = "# timecode format v2\n10\n33\n56\n79\n130\n153\n176\n199\n";
    const char* const fileHeader = "Skipped another FLV file header";
    const char* const newRecording = "A new recording begins at offset";
    const struct {
        const char* name;
        ByteVector flv;
        std::string video;
        std::string audio;
        std::vector<std::string> warnings; // how each begins
    } cases[] = {
        // The second recording starts one video step (40) after the latest time, 80; its audio keeps
        // its 10 ms lead.
        {"joined, the second clock back at 0", Cat(Recording(0), Recording(0)), joinedVideo, joinedAudio,
         {fileHeader, newRecording}},
        {"joined, the second clock 2,500 s ahead", Cat(Recording(0), Recording(2500000)), joinedVideo, joinedAudio,
         {fileHeader, newRecording}},
        // A tag header with zeroed stamp and format byte: skipped for its format, it moves no clock.
        {"a damaged tag stamped 0",
         FlvBuilder().Audio(0xAF, {0, 0x12, 0x10}, 2400).Audio(0xAF, aacFrame, 2400).Audio(0xAF, aacFrame, 2423)
             .Audio(0x00, {0, 0, 0}, 0).Audio(0xAF, aacFrame, 2446).Video(h263Key, {1}, 2450)
             .Video(h263Key, {1}, 2490).Bytes(),
         "# timecode format v2\n2450\n2490\n", "# timecode format v2\n2400\n2423\n2446\n",
         {"Skipped 1 audio tag whose format differs"}},
        // A frame whose stamp alone was damaged: taken at its neighbour's time.
        {"a lone frame stamped 0",
         FlvBuilder().Audio(0xAF, {0, 0x12, 0x10}, 2400).Audio(0xAF, aacFrame, 2400).Audio(0xAF, aacFrame, 2423)
             .Audio(0xAF, aacFrame, 0).Audio(0xAF, aacFrame, 2446).Video(h263Key, {1}, 2450).Bytes(),
         "# timecode format v2\n2450\n", "# timecode format v2\n2400\n2423\n2423\n2446\n",
         {"1 tag had a timestamp far from both neighbours'"}},
        // OBS ends every file with an end of sequence stamped 0.
        {"an end of sequence at 0",
         FlvBuilder().Tag(9, 0, VideoTag(KeyFrame, SequenceStart, "avc1", avcC))
             .Tag(9, 5000, VideoTag(KeyFrame, CodedFrames, "avc1", picture))
             .Tag(9, 5033, VideoTag(InterFrame, CodedFrames, "avc1", picture))
             .Tag(9, 0, VideoTag(KeyFrame, SequenceEnd, "avc1", {}))
             .Tag(9, 5067, VideoTag(InterFrame, CodedFrames, "avc1", picture)).Bytes(),
         "# timecode format v2\n5000\n5033\n5067\n", "(no clip.audio.txt)", {}},
    };
    for (const auto& c : cases) {
        const Outputs outputs = DemuxBytes(c.flv);
        EXPECT_EQ(Text(outputs, "clip.txt"), c.video) << c.name;
        EXPECT_EQ(Text(outputs, "clip.audio.txt"), c.audio) << c.name;
        ASSERT_EQ(outputs.warnings.size(), c.warnings.size()) << c.name << ": " << ::testing::PrintToString(outputs.warnings);
        for (std::size_t i = 0; i < c.warnings.size(); ++i) {
            EXPECT_EQ(outputs.warnings[i].compare(0, c.warnings[i].size(), c.warnings[i]), 0)
                << c.name << ": " << outputs.warnings[i];
        }
    }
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
        // The file that was cut so from the start tells its last tag's bytes as not read.
        ASSERT_EQ(expected.warnings.size(), 1u);
        EXPECT_NE(expected.warnings[0].find(" were not read as tags: the tag there runs past the end of the source."),
                  std::string::npos)
            << expected.warnings[0];
        EXPECT_EQ(got.warnings, std::vector<std::string>{"The source file ended at offset " + std::to_string(cut)
                                                         + ", before the size it had when reading began; reading "
                                                           "stopped there."});
    }
}

// A warning with the output folder's path cut down to the file's name.
std::string WithoutFolders(std::string warning)
{
    const std::size_t in = warning.find(" is in /");
    const std::size_t name = warning.find("/clip.", in);
    if (in != std::string::npos && name != std::string::npos) {
        warning.erase(in + 7, name + 1 - (in + 7));
    }
    return warning;
}

// A format its output cannot carry starts a new segment of the stream, with its own files,
// when a reconnect shows (a sequence header, or two tags of the new format in a row); a tag
// whose format byte and stamp are both off is damage, and skipped.
TEST(FLVDemuxerRecoveryTest, FormatChangesStartSegments)
{
    const ByteVector avcConfig = {0, 0, 0, 0, 1, 66, 0, 30, 0xFF, 0xE1, 0, 2, 0x67, 0x42, 1, 0, 2, 0x68, 0xCE};
    const ByteVector mixed = FlvBuilder()
                                 .Audio(pcmStereo16, {1, 2, 3, 4}, 0)
                                 .Audio(0x00, {9, 9}, 5000)     // a damaged header
                                 .Audio(0x0F, {5, 6, 7, 8}, 20) // PCM format 0, same layout: same file
                                 .Audio(0x3E, {5, 6}, 40)       // PCM, but mono, twice in a row
                                 .Audio(0x3E, {7, 8}, 60)
                                 .Video(h263Key, {1}, 0)
                                 .Video(h263Inter, {2}, 40)
                                 .Video(0x17, avcConfig, 80)
                                 .Video(0x17, {1, 0, 0, 0, 0, 0, 0, 2, 0x65, 0x88}, 80)
                                 .Video(0x27, {1, 0, 0, 0, 0, 0, 0, 2, 0x41, 0x9A}, 120)
                                 .Bytes();
    const Outputs got = DemuxBytes(mixed);
    const Outputs first = DemuxBytes(FlvBuilder()
                                         .Audio(pcmStereo16, {1, 2, 3, 4}, 0)
                                         .Audio(0x0F, {5, 6, 7, 8}, 20)
                                         .Video(h263Key, {1}, 0)
                                         .Video(h263Inter, {2}, 40)
                                         .Bytes());
    const Outputs second = DemuxBytes(FlvBuilder()
                                          .Audio(0x3E, {5, 6}, 40)
                                          .Audio(0x3E, {7, 8}, 60)
                                          .Video(0x17, avcConfig, 80)
                                          .Video(0x17, {1, 0, 0, 0, 0, 0, 0, 2, 0x65, 0x88}, 80)
                                          .Video(0x27, {1, 0, 0, 0, 0, 0, 0, 2, 0x41, 0x9A}, 120)
                                          .Bytes());
    Outputs expected = first;
    for (const auto& file : second.files) {
        expected.files["clip.part2" + file.first.substr(4)] = file.second;
    }
    ExpectSameOutputs(got, expected, "segments");
    EXPECT_EQ(Text(got, "clip.part2.txt"), "# timecode format v2\n80\n120\n");
    std::vector<std::string> warnings;
    for (const std::string& warning : got.warnings) {
        warnings.push_back(WithoutFolders(warning));
    }
    EXPECT_EQ(warnings,
              (std::vector<std::string>{
                  "Skipped 1 audio tag whose format differs from the stream's first, the first at offset 33.",
                  "Segment 2 of the audio (linear PCM) from 0.0 s, at offset 71, is in clip.part2.wav.",
                  "Segment 2 of the video (H.264) from 0.1 s, at offset 141, is in clip.part2.264: True Frame Rate: "
                  "25 (25/1), Average Frame Rate: 25 (25/1).",
                  // One sample (4 bytes) at 0 and at 20 ms, then one (2 bytes) of the next segment at 40
                  // and at 60 ms: three gaps of 20 ms.
                  Messages::AudioGaps(3, 60, "audio", ".wav")}));
}

// A header whose data offset misses the first tag: the tags are read from offset 13
// where they are there, with a warning; where no tag is found, a warning says so.
TEST(FLVDemuxerRecoveryTest, ADataOffsetThatMissesTheFirstTagIsCorrectedOrTold)
{
    const ByteVector flv = BuiltRecording(5, 0, 40);
    const Outputs expected = DemuxBytes(flv);
    ByteVector noTags = FlvBuilder().Bytes();
    noTags.resize(5000, 0x55);
    const auto size = static_cast<std::uint32_t>(flv.size());
    const struct {
        const char* name;
        const ByteVector& file;
        std::uint32_t dataOffset;
        bool tagsFound;
    } cases[] = {
        {"one byte past the first tag", flv, 10, true},
        {"in the last tag's header", flv, size - 10, true},
        {"at the end", flv, size, true},
        {"past the end", flv, size + 1000, true},
        {"far past the end", flv, 0xFFFFFFF0, true},
        {"past the end, no tag", noTags, 6000, false},
        {"at the end, no tag", noTags, 5000 - 4, false},
    };
    for (const auto& c : cases) {
        ByteVector damaged = c.file;
        for (int i = 0; i < 4; ++i) {
            damaged[5 + i] = static_cast<std::uint8_t>(c.dataOffset >> (24 - 8 * i));
        }
        const Outputs got = DemuxBytes(damaged);
        const std::string expectedAt = std::to_string(std::uint64_t{c.dataOffset} + 4);
        if (c.tagsFound) {
            ExpectSameOutputs(got, expected, c.name);
            EXPECT_EQ(got.warnings, std::vector<std::string>{"The file header says the first tag starts at offset "
                                                             + expectedAt + ", but it starts at offset 13; read "
                                                                            "from there."})
                << c.name;
        } else {
            EXPECT_TRUE(got.files.empty()) << c.name;
            EXPECT_EQ(got.warnings, std::vector<std::string>{"The file header says the first tag starts at offset "
                                                             + expectedAt + ", but the file ends before a tag "
                                                                            "there, and no tag was found after the "
                                                                            "header: nothing was read."})
                << c.name;
        }
    }
}

// The source is cut while the walk reads it, within the window mapped at the time (the
// walk reports its progress every 4 MiB, and the cut comes there): no payload of the lost
// bytes is written, zeros or not, and the outputs are those of the file as cut.
TEST(FLVDemuxerRecoveryTest, ASourceCutWhileReadKeepsWhatWasReadBeforeTheCut)
{
    const ByteVector flv = BuiltRecording(6, 0, 9000);
    ASSERT_GT(flv.size(), (6u << 20));
    const std::size_t page = 4096;
    for (const std::uint64_t ahead : {std::uint64_t{5000}, std::uint64_t{300001}, std::uint64_t{page * 50},
                                      std::uint64_t{page * 150 + 11}}) {
        TempDir dir;
        const std::string path = dir.File("clip.flv");
        WriteFile(path, flv);
        TempDir out;
        FLVDemuxer demuxer(path);
        demuxer.outputDirectory = out.Path();
        std::uint64_t cut = 0;
        demuxer.progress = [&](const FLVDemuxer::Reached& reached) {
            if (cut == 0) {
                cut = reached.read + ahead;
                fs::resize_file(path, cut);
            }
        };
        ASSERT_NO_THROW(demuxer.Demux(true, true, true, [](const std::string&) { return true; }));
        ASSERT_NE(cut, 0u);
        Outputs got;
        got.warnings = demuxer.warnings;
        for (const fs::directory_entry& entry : fs::directory_iterator(out.Path())) {
            got.files[entry.path().filename().string()] = ReadFile(entry.path().string());
        }
        const Outputs expected = DemuxBytes(ByteVector(flv.begin(), flv.begin() + static_cast<std::ptrdiff_t>(cut)));
        ExpectSameOutputs(got, expected, "cut " + std::to_string(ahead) + " bytes ahead");
        EXPECT_EQ(got.warnings, std::vector<std::string>{"The source file ended at offset " + std::to_string(cut)
                                                         + ", before the size it had when reading began; reading "
                                                           "stopped there."});
    }
}

// Five bytes left of a tag header whose middle was cut out read as a tag of size 1 that
// overlaps the intact tag after them: its PreviousTagSize (0) breaks the file's habit and
// its time lies hours off, so it is damage, and the tag inside its span is read.
TEST(FLVDemuxerRecoveryTest, ATagRemnantThatBreaksTheHabitFarOffIsDamage)
{
    const ByteVector remnant = {0x08, 0x00, 0x00, 0x01, 0x6A};
    const auto frames = [](FlvBuilder& flv, std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t i = from; i < to; ++i) {
            flv.Audio(0xAF, {1, 0x21, 0x10, static_cast<std::uint8_t>(i)}, i * 23);
        }
    };
    FlvBuilder damaged;
    damaged.Audio(0xAF, {0, 0x12, 0x10}, 0);
    frames(damaged, 0, 29);
    damaged.Raw(remnant);
    frames(damaged, 29, 40);
    FlvBuilder clean;
    clean.Audio(0xAF, {0, 0x12, 0x10}, 0);
    frames(clean, 0, 40);

    const Outputs got = DemuxBytes(damaged.Bytes());
    const Outputs expected = DemuxBytes(clean.Bytes());
    ExpectSameOutputs(got, expected, "remnant");
    ASSERT_EQ(got.warnings.size(), 1u);
    EXPECT_EQ(WithoutFolders(got.warnings[0]).compare(0, 33, "Skipped 5 damaged bytes at offset"), 0)
        << got.warnings[0];
}

} // namespace
} // namespace Ravik
