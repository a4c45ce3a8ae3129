#include "video/AVIWriter.h"

#include "support/AviFile.h"
#include "support/FlvBuilder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace Ravik {
namespace {

using Test::AviHeaderFields;
using Test::ChunkData;
using Test::HeaderFields;
using Test::ReadAviLayout;
using Test::ReadFile;
using Test::TempDir;

struct Frame {
    ByteVector payload;
    int frameType;
};

// clip.avi gives clip.alpha.avi, as the program names them.
std::string AlphaPathOf(const std::string& path)
{
    return path.substr(0, path.size() - 4) + ".alpha.avi";
}

// Writes the frames through one writer and finishes it with rate.
void WriteAvi(const std::string& path, int codecId, const std::vector<Frame>& frames, URational rate,
              std::vector<std::string>& warnings)
{
    AVIWriter writer(path, codecId, warnings, false, AlphaPathOf(path));
    std::uint32_t timestamp = 0;
    for (const Frame& frame : frames) {
        writer.WriteCodedFrame(frame.payload, timestamp, 0, frame.frameType);
        timestamp += 40;
    }
    writer.Finish(rate);
}

struct HeaderValues {
    std::string fourCC;
    std::uint32_t frames;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t scale;
    std::uint32_t rate;
    std::uint32_t riffSize;
    std::uint32_t moviListSize; // 4 plus the frame chunks: 8 plus the padded length each
};

HeaderFields ExpectedHeader(const HeaderValues& v)
{
    auto n = [](std::uint64_t value) { return std::to_string(value); };
    return {
        {"RIFF", "RIFF"}, {"riff size", n(v.riffSize)}, {"form type", "AVI "},
        {"hdrl LIST", "LIST"}, {"hdrl size", "192"}, {"hdrl", "hdrl"},
        {"avih", "avih"}, {"avih size", "56"}, {"microseconds per frame", "0"},
        {"max bytes per second", "0"}, {"padding granularity", "0"}, {"avih flags", "16"},
        {"total frames", n(v.frames)}, {"avih initial frames", "0"}, {"streams", "1"},
        {"avih buffer size", "0"}, {"avih width", n(v.width)}, {"avih height", n(v.height)},
        {"reserved 0", "0"}, {"reserved 1", "0"}, {"reserved 2", "0"}, {"reserved 3", "0"},
        {"strl LIST", "LIST"}, {"strl size", "116"}, {"strl", "strl"},
        {"strh", "strh"}, {"strh size", "56"}, {"stream type", "vids"}, {"handler", v.fourCC},
        {"strh flags", "0"}, {"priority", "0"}, {"language", "0"},
        {"strh initial frames", "0"}, {"scale", n(v.scale)}, {"rate", n(v.rate)}, {"start", "0"},
        {"length", n(v.frames)}, {"strh buffer size", "0"}, {"quality", "4294967295"}, {"sample size", "0"},
        {"frame left", "0"}, {"frame top", "0"}, {"frame right", n(v.width & 0xFFFF)},
        {"frame bottom", n(v.height & 0xFFFF)},
        {"strf", "strf"}, {"strf size", "40"}, {"bitmap header size", "40"},
        {"bitmap width", n(v.width)}, {"bitmap height", n(v.height)}, {"planes", "1"},
        {"bits per pixel", "24"}, {"compression", v.fourCC}, {"image size", n(std::uint64_t{v.width} * v.height * 6)},
        {"x pixels per metre", "0"}, {"y pixels per metre", "0"}, {"colours used", "0"},
        {"important colours", "0"}, {"movi LIST", "LIST"}, {"movi size", n(v.moviListSize)}, {"movi", "movi"},
    };
}

void ExpectHeader(const ByteVector& file, const HeaderValues& values)
{
    const HeaderFields actual = AviHeaderFields(file);
    const HeaderFields expected = ExpectedHeader(values);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        ASSERT_EQ(actual[i].first, expected[i].first);
        EXPECT_EQ(actual[i].second, expected[i].second) << "field: " << actual[i].first;
    }
}

// An H.263 frame with picture size code 5 (320 x 240), padded to size bytes.
ByteVector H263Frame320x240(std::size_t size)
{
    // start code 0000 0000 0000 0000 1, version 0, temporal reference 0, size code 101
    ByteVector frame{0x00, 0x00, 0x80, 0x02, 0x80};
    std::uint8_t filler = 0x31;
    while (frame.size() < size) {
        frame.push_back(filler++);
    }
    return frame;
}

TEST(AVIWriterTest, EmptyStreamGivesHeaderAndEmptyIndex)
{
    TempDir dir;
    std::vector<std::string> warnings;
    WriteAvi(dir.File("empty.avi"), 4, {}, URational{15, 2}, warnings);
    const ByteVector file = ReadFile(dir.File("empty.avi"));
    ASSERT_EQ(file.size(), 232u);
    ExpectHeader(file, {"VP6F", 0, 0, 0, 2, 15, 224, 4});
    EXPECT_EQ(ByteVector(file.begin() + 224, file.end()), (ByteVector{'i', 'd', 'x', '1', 0, 0, 0, 0}));
    EXPECT_TRUE(warnings.empty());
}

TEST(AVIWriterTest, FinishStatesSizesCountsPictureSizeAndRate)
{
    TempDir dir;
    std::vector<std::string> warnings;
    // Lengths 21, 30, 12: chunks of 8 + 22, 8 + 30, 8 + 12 bytes.
    WriteAvi(dir.File("clip.avi"), 2, {{H263Frame320x240(21), 1}, {H263Frame320x240(30), 2}, {H263Frame320x240(12), 2}},
             URational{25, 1}, warnings);
    const ByteVector file = ReadFile(dir.File("clip.avi"));
    ExpectHeader(file, {"FLV1", 3, 320, 240, 1, 25, 216 + 88 + 56, 4 + 88});
    EXPECT_EQ(Ravik::Test::ReadLE32(file, 4), file.size() - 8);
    EXPECT_EQ(Ravik::Test::ReadLE32(file, 192), 320u * 240u * 6u);
}

TEST(AVIWriterTest, FrameChunksHoldThePayloadWithAPadByteAfterOddLengths)
{
    TempDir dir;
    std::vector<std::string> warnings;
    const std::vector<Frame> frames = {
        {{1, 2, 3}, 1}, {{4, 5, 6, 7}, 2}, {{8}, 2}, {{}, 2}, {{9, 10, 11, 12, 13}, 1}};
    WriteAvi(dir.File("odd.avi"), 2, frames, URational{25, 1}, warnings);
    const ByteVector file = ReadFile(dir.File("odd.avi"));
    const Ravik::Test::AviLayout layout = ReadAviLayout(file);
    ASSERT_TRUE(layout.wellFormed);
    ASSERT_TRUE(layout.indexFound);
    ASSERT_EQ(layout.moviChunks.size(), frames.size());
    ASSERT_EQ(layout.index.size(), frames.size());
    EXPECT_EQ(layout.indexSize, 16u * frames.size());
    EXPECT_EQ(layout.indexPosition + 8 + layout.indexSize, file.size());

    // Each chunk starts 8 + padded length after the one before: offsets 4, 16, 28, 38, 46.
    const std::uint32_t expectedOffsets[] = {4, 16, 28, 38, 46};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Ravik::Test::AviChunk& chunk = layout.moviChunks[i];
        const Ravik::Test::AviIndexEntry& entry = layout.index[i];
        EXPECT_EQ(chunk.id, "00dc") << "frame " << i;
        EXPECT_EQ(ChunkData(file, chunk), frames[i].payload) << "frame " << i;
        EXPECT_EQ(chunk.position % 2, 0u) << "frame " << i;
        if (chunk.length % 2 == 1) {
            EXPECT_EQ(file[chunk.position + 8 + chunk.length], 0) << "pad byte of frame " << i;
        }
        EXPECT_EQ(entry.id, "00dc") << "frame " << i;
        EXPECT_EQ(entry.offset, expectedOffsets[i]) << "frame " << i;
        EXPECT_EQ(entry.offset + 220, chunk.position) << "frame " << i;
        EXPECT_EQ(entry.length, frames[i].payload.size()) << "frame " << i;
    }
    EXPECT_EQ(Ravik::Test::ReadLE32(file, 216), layout.indexPosition - 220);
}

TEST(AVIWriterTest, OnlyFrameTypeOneIsMarkedAsKeyFrame)
{
    TempDir dir;
    std::vector<std::string> warnings;
    const int frameTypes[] = {2, 1, 3, 4, 0, 6, 15, 1};
    std::vector<Frame> frames;
    for (int frameType : frameTypes) {
        frames.push_back({{0x10, 0x20}, frameType});
    }
    WriteAvi(dir.File("flags.avi"), 4, frames, URational{25, 1}, warnings);
    const Ravik::Test::AviLayout layout = ReadAviLayout(ReadFile(dir.File("flags.avi")));
    ASSERT_EQ(layout.index.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(layout.index[i].flags, frames[i].frameType == 1 ? 16u : 0u) << "frame type " << frames[i].frameType;
        EXPECT_EQ(layout.index[i].length, 1u);
    }
}

struct SelectionCase {
    const char* name;
    int codecId;
    ByteVector payload;
    ByteVector colour;
    ByteVector alpha; // codec 5 only
};

class AVIWriterFrameSelectionTest : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(AVIWriterFrameSelectionTest, ChunkHoldsThisFilesPartOfThePayload)
{
    const SelectionCase& c = GetParam();
    TempDir dir;
    std::vector<std::string> warnings;
    WriteAvi(dir.File("clip.avi"), c.codecId, {{c.payload, 1}}, URational{25, 1}, warnings);

    const ByteVector colourFile = ReadFile(dir.File("clip.avi"));
    const Ravik::Test::AviLayout colour = ReadAviLayout(colourFile);
    ASSERT_EQ(colour.moviChunks.size(), 1u);
    EXPECT_EQ(ChunkData(colourFile, colour.moviChunks[0]), c.colour);
    ASSERT_EQ(colour.index.size(), 1u);
    EXPECT_EQ(colour.index[0].length, c.colour.size());

    ASSERT_EQ(Ravik::Test::FileExists(dir.File("clip.alpha.avi")), c.codecId == 5);
    if (c.codecId == 5) {
        const ByteVector alphaFile = ReadFile(dir.File("clip.alpha.avi"));
        const Ravik::Test::AviLayout alpha = ReadAviLayout(alphaFile);
        ASSERT_EQ(alpha.moviChunks.size(), 1u);
        EXPECT_EQ(ChunkData(alphaFile, alpha.moviChunks[0]), c.alpha);
        ASSERT_EQ(alpha.index.size(), 1u);
        EXPECT_EQ(alpha.index[0].length, c.alpha.size());
        EXPECT_EQ(alpha.index[0].flags, 16u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, AVIWriterFrameSelectionTest,
    ::testing::Values(
        SelectionCase{"H263WholePayload", 2, {1, 2, 3}, {1, 2, 3}, {}},
        SelectionCase{"VP6OnlyAdjustmentByte", 4, {0x48}, {}, {}},
        SelectionCase{"VP6WithoutAdjustmentByte", 4, {0x48, 7, 8, 9}, {7, 8, 9}, {}},
        SelectionCase{"AlphaSplit", 5, {0, 0, 0, 2, 10, 11, 20, 21, 22}, {10, 11}, {20, 21, 22}},
        SelectionCase{"AlphaOffsetZero", 5, {0, 0, 0, 0, 10, 11}, {}, {10, 11}},
        SelectionCase{"AlphaOffsetAtEnd", 5, {0, 0, 0, 2, 10, 11}, {10, 11}, {}},
        SelectionCase{"AlphaOffsetPastEnd", 5, {0, 0, 0, 9, 10, 11}, {10, 11}, {}},
        SelectionCase{"AlphaOffsetLargest", 5, {0, 0xFF, 0xFF, 0xFF, 10, 11, 12}, {10, 11, 12}, {}},
        SelectionCase{"AlphaThreeBytes", 5, {0, 0, 0}, {}, {}},
        SelectionCase{"AlphaPrefixOnly", 5, {0, 0, 0, 0}, {}, {}}),
    [](const ::testing::TestParamInfo<SelectionCase>& info) { return std::string(info.param.name); });

TEST(AVIWriterTest, AlphaFileSitsBesideTheColourFileWithItsOwnHeaderAndIndex)
{
    TempDir dir;
    std::vector<std::string> warnings;
    // VP6 key frame, profile 3: 2 macroblock rows, 3 columns; then an inter frame.
    const ByteVector key{0x00, 0x00, 0x00, 0x09, 0x00, 0x06, 2, 3, 2, 3, 0, 0, 0, 0xA1, 0xA2, 0xA3};
    const ByteVector inter{0x00, 0x00, 0x00, 0x03, 0x80, 0x00, 0x00, 0xB1, 0xB2};
    WriteAvi(dir.File("clip.avi"), 5, {{key, 1}, {inter, 2}}, URational{30000, 1001}, warnings);
    const ByteVector colour = ReadFile(dir.File("clip.avi"));
    const ByteVector alpha = ReadFile(dir.File("clip.alpha.avi"));
    // The alpha file states the colour picture's size.
    ExpectHeader(colour, {"VP6F", 2, 48, 32, 1001, 30000, 216 + 30 + 40, 4 + 30});
    ExpectHeader(alpha, {"VP6F", 2, 48, 32, 1001, 30000, 216 + 22 + 40, 4 + 22});
    EXPECT_EQ(colour.size(), 224 + 30 + 8 + 32u);
    EXPECT_EQ(alpha.size(), 224 + 22 + 8 + 32u);
    const Ravik::Test::AviLayout alphaLayout = ReadAviLayout(alpha);
    ASSERT_EQ(alphaLayout.index.size(), 2u);
    EXPECT_EQ(alphaLayout.index[0].flags, 16u);
    EXPECT_EQ(alphaLayout.index[1].flags, 0u);
    EXPECT_EQ(ChunkData(alpha, alphaLayout.moviChunks[1]), (ByteVector{0xB1, 0xB2}));
}

TEST(AVIWriterTest, UnsupportedCodecThrowsBeforeTheFileExists)
{
    TempDir dir;
    std::vector<std::string> warnings;
    for (int codecId : {0, 3, 6, 7}) {
        try {
            AVIWriter writer(dir.File("clip.avi"), codecId, warnings, false);
            ADD_FAILURE() << "codec " << codecId << " accepted";
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), "Unsupported video codec.");
        }
        EXPECT_FALSE(Ravik::Test::FileExists(dir.File("clip.avi"))) << "codec " << codecId;
    }
}

TEST(AVIWriterTest, WriterDestroyedWithoutFinishLeavesNeitherFile)
{
    TempDir dir;
    std::vector<std::string> warnings;
    {
        AVIWriter writer(dir.File("cut.avi"), 5, warnings, false, dir.File("cut.alpha.avi"));
        writer.WriteCodedFrame(ByteVector{0x00, 0x00, 0x00, 0x02, 0xC1, 0xC2, 0xA1}, 0, 0, 1);
        EXPECT_EQ(Ravik::Test::ListDirectory(dir.Path()).size(), 2u); // the two temporary files
    }
    EXPECT_EQ(Ravik::Test::ListDirectory(dir.Path()), std::vector<std::string>{});
}

TEST(AVIWriterTest, HeaderSizesSaturateAtTheLimitOfAVI10)
{
    const std::uint64_t max = std::numeric_limits<std::uint32_t>::max();
    struct Case {
        std::uint64_t frames;
        std::uint64_t moviDataSize;
        std::uint32_t width;
        std::uint32_t height;
        std::uint32_t riffSize;
        std::uint32_t frameCount;
        std::uint32_t moviListSize;
        std::uint32_t imageSize;
        bool exceedsLimit;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 224, 0, 4, 0, false},
        {3, 88, 320, 240, 360, 3, 92, 460800, false},
        // 216 + data + 16 + 8 is exactly the largest size that can be stated
        {1, max - 240, 16, 16, static_cast<std::uint32_t>(max), 1, static_cast<std::uint32_t>(max - 236), 1536, false},
        {1, max - 239, 16, 16, 0xFFFFFFFFu, 1, static_cast<std::uint32_t>(max - 235), 1536, true},
        {1, max - 4, 16, 16, 0xFFFFFFFFu, 1, 0xFFFFFFFFu, 1536, true},
        {1, max - 3, 16, 16, 0xFFFFFFFFu, 1, 0xFFFFFFFFu, 1536, true},
        {300000000, 5ull << 30, 352, 288, 0xFFFFFFFFu, 300000000, 0xFFFFFFFFu, 608256, true},
        {1ull << 33, 1ull << 36, 16, 16, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 1536, true},
        // a picture too large for the image-size field of the bitmap header
        {1, 100, 65535, 65535, 340, 1, 104, 0xFFFFFFFFu, false},
        {1, 100, 26755, 26755, 340, 1, 104, 0xFFFFFFFFu, false},
        {1, 100, 26755, 26754, 340, 1, 104, 4294819620u, false},
    };
    for (const Case& c : cases) {
        const AVIWriter::HeaderSizes sizes =
            AVIWriter::CalculateHeaderSizes(c.frames, c.moviDataSize, c.width, c.height);
        SCOPED_TRACE("frames " + std::to_string(c.frames) + ", data " + std::to_string(c.moviDataSize));
        EXPECT_EQ(sizes.riffSize, c.riffSize);
        EXPECT_EQ(sizes.frameCount, c.frameCount);
        EXPECT_EQ(sizes.moviListSize, c.moviListSize);
        EXPECT_EQ(sizes.imageSize, c.imageSize);
        EXPECT_EQ(sizes.exceedsLimit, c.exceedsLimit);
    }
}

} // namespace
} // namespace Ravik
