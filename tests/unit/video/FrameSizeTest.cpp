// Picture sizes from H.263 picture headers and VP6 key-frame headers, and the cropping hint.
#include "video/AVIWriter.h"

#include "support/AviFile.h"
#include "support/FlvBuilder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace Ravik {
namespace {

using Test::ReadFile;
using Ravik::Test::ReadLE32;
using Test::TempDir;

struct PictureSize {
    std::uint32_t width;
    std::uint32_t height;
};

bool operator==(const PictureSize& a, const PictureSize& b)
{
    return a.width == b.width && a.height == b.height;
}

std::ostream& operator<<(std::ostream& out, const PictureSize& size)
{
    return out << size.width << "x" << size.height;
}

// The size an AVI states in its main header, after checking that the bitmap header agrees.
PictureSize StatedSize(const std::string& path)
{
    const ByteVector file = ReadFile(path);
    const PictureSize main{ReadLE32(file, 64), ReadLE32(file, 68)};
    EXPECT_EQ((PictureSize{ReadLE32(file, 176), ReadLE32(file, 180)}), main) << "bitmap header of " << path;
    return main;
}

struct Written {
    PictureSize size;
    std::vector<std::string> warnings;
};

// Writes the payloads (frame type 1 unless VP6 marks them as inter frames) and finishes the file.
Written WriteFrames(int codecId, const std::vector<ByteVector>& payloads)
{
    TempDir dir;
    Written written;
    {
        AVIWriter writer(dir.File("clip.avi"), codecId, written.warnings, false, dir.File("clip.alpha.avi"));
        for (const ByteVector& payload : payloads) {
            writer.WriteCodedFrame(payload, 0, 0, 1);
        }
        writer.Finish(URational{25, 1});
    }
    written.size = StatedSize(dir.File("clip.avi"));
    if (codecId == 5) {
        EXPECT_EQ(StatedSize(dir.File("clip.alpha.avi")), written.size) << "the alpha file states the colour size";
    }
    return written;
}

// H.263 picture header: 17-bit start code, 5-bit version, 8-bit temporal reference,
// 3-bit size code, for codes 0 and 1 the width and height (8 or 16 bits each); then
// picture data, here filler bytes up to size.
ByteVector H263Frame(std::uint32_t code, std::uint32_t width = 0, std::uint32_t height = 0, std::size_t size = 16)
{
    std::uint64_t bits = (1ull << 63) | (1ull << 58) | (0xA5ull << 50) | (std::uint64_t{code} << 47);
    if (code == 0) {
        bits |= (std::uint64_t{width} << 39) | (std::uint64_t{height} << 31);
    } else if (code == 1) {
        bits |= (std::uint64_t{width} << 31) | (std::uint64_t{height} << 15);
    }
    ByteVector frame{0, 0};
    for (int shift = 56; shift >= 0; shift -= 8) {
        frame.push_back(static_cast<std::uint8_t>(bits >> shift));
    }
    while (frame.size() < size) {
        frame.push_back(0xFF); // ones, so that a misplaced field would read them
    }
    frame.resize(size);
    return frame;
}

struct H263Case {
    ByteVector frame;
    PictureSize expected;
};

TEST(FrameSizeTest, H263SizeCodesGiveThePictureSize)
{
    const H263Case cases[] = {
        {H263Frame(0, 240, 180), {240, 180}},
        {H263Frame(0, 255, 1), {255, 1}},
        {H263Frame(1, 400, 300), {400, 300}},
        {H263Frame(1, 1280, 720), {1280, 720}},
        {H263Frame(1, 65535, 2), {65535, 2}},
        {H263Frame(2), {352, 288}},
        {H263Frame(3), {176, 144}},
        {H263Frame(4), {128, 96}},
        {H263Frame(5), {320, 240}},
        {H263Frame(6), {160, 120}},
        {H263Frame(7), {0, 0}},
        {H263Frame(2, 0, 0, 10), {352, 288}}, // ten bytes are enough
    };
    for (const H263Case& c : cases) {
        const Written written = WriteFrames(2, {c.frame});
        EXPECT_EQ(written.size, c.expected) << "size code " << (((c.frame[3] & 3) << 1) | (c.frame[4] >> 7));
        EXPECT_TRUE(written.warnings.empty());
    }
}

TEST(FrameSizeTest, H263HeadersWithoutAPictureStartCodeAreSkipped)
{
    ByteVector noStartBit = H263Frame(2);
    noStartBit[2] &= 0x7F;
    ByteVector firstByteSet = H263Frame(2);
    firstByteSet[0] = 0x01;
    ByteVector secondByteSet = H263Frame(2);
    secondByteSet[1] = 0x80;
    for (const ByteVector& frame : {H263Frame(2, 0, 0, 9), noStartBit, firstByteSet, secondByteSet}) {
        EXPECT_EQ(WriteFrames(2, {frame}).size, (PictureSize{0, 0}));
        // The next frame is parsed instead.
        EXPECT_EQ(WriteFrames(2, {frame, H263Frame(6)}).size, (PictureSize{160, 120}));
    }
}

TEST(FrameSizeTest, H263SizeIsTakenFromTheFirstFrameThatStatesOne)
{
    EXPECT_EQ(WriteFrames(2, {H263Frame(2), H263Frame(3)}).size, (PictureSize{352, 288}));
    // Size code 0 with width and height 0 leaves the size unset, so the next frame counts.
    EXPECT_EQ(WriteFrames(2, {H263Frame(0, 0, 0), H263Frame(3)}).size, (PictureSize{176, 144}));
    EXPECT_EQ(WriteFrames(2, {H263Frame(7), H263Frame(0, 0, 0), H263Frame(1, 640, 480)}).size, (PictureSize{640, 480}));
}

// A VP6 frame header h0..h7 after the FLV prefix (adjustment byte; for codec 5 also the
// 24-bit alpha offset), then a few bytes of frame data.
ByteVector VP6Frame(int codecId, std::uint8_t adjustment, const ByteVector& header)
{
    ByteVector payload{adjustment};
    if (codecId == 5) {
        const std::uint32_t colourSize = static_cast<std::uint32_t>(header.size() + 2);
        payload.push_back(0);
        payload.push_back(0);
        payload.push_back(static_cast<std::uint8_t>(colourSize));
    }
    payload.insert(payload.end(), header.begin(), header.end());
    payload.insert(payload.end(), {0x5A, 0x5A});
    if (codecId == 5) {
        payload.insert(payload.end(), {0x00, 0x00, 1, 1, 1, 1}); // the alpha frame, never read for the size
    }
    return payload;
}

struct VP6Case {
    const char* name;
    ByteVector header;
    PictureSize expected;
};

TEST(FrameSizeTest, VP6KeyFrameGivesTheCodedSizeInMacroblocks)
{
    const VP6Case cases[] = {
        // h0 bit 0 multi-stream, h1 bits 2-1 profile; rows then columns
        {"single stream, profile 3: h2 h3", {0x00, 0x06, 23, 30, 9, 9, 0, 0}, {480, 368}},
        {"single stream, profile 1: h2 h3", {0x7E, 0x02, 22, 29, 9, 9, 0, 0}, {464, 352}},
        {"multi-stream, profile 3: h4 h5", {0x01, 0x06, 0x12, 0x34, 23, 30, 0, 0}, {480, 368}},
        {"single stream, profile 0: h4 h5", {0x00, 0x00, 0x12, 0x34, 2, 1, 0, 0}, {16, 32}},
        {"largest", {0x00, 0x06, 255, 255, 0, 0, 0, 0}, {4080, 4080}},
        {"inter frame", {0x80, 0x06, 23, 30, 23, 30, 0, 0}, {0, 0}},
    };
    for (int codecId : {4, 5}) {
        for (const VP6Case& c : cases) {
            const Written written = WriteFrames(codecId, {VP6Frame(codecId, 0, c.header)});
            EXPECT_EQ(written.size, c.expected) << c.name << ", codec " << codecId;
            EXPECT_TRUE(written.warnings.empty()) << c.name << ", codec " << codecId;
        }
    }
}

TEST(FrameSizeTest, VP6StreamThatBeginsWithInterFramesTakesTheSizeFromTheFirstKeyFrame)
{
    for (int codecId : {4, 5}) {
        const ByteVector inter = VP6Frame(codecId, 0x21, {0x80, 0x06, 9, 9, 9, 9, 0, 0});
        const ByteVector key = VP6Frame(codecId, 0x21, {0x00, 0x06, 2, 3, 9, 9, 0, 0});
        const ByteVector laterKey = VP6Frame(codecId, 0x21, {0x00, 0x06, 7, 7, 9, 9, 0, 0});
        const Written written = WriteFrames(codecId, {inter, inter, key, inter, laterKey});
        EXPECT_EQ(written.size, (PictureSize{48, 32})) << "codec " << codecId;
        EXPECT_EQ(written.warnings,
                  std::vector<std::string>{"Suggested cropping: 2 pixels from right, 1 pixels from bottom."});
    }
}

TEST(FrameSizeTest, VP6PayloadTooShortForAHeaderSetsNothing)
{
    // codec 4 needs 9 bytes (adjustment byte and h0..h7), codec 5 needs 12
    const ByteVector key4{0x00, 0x00, 0x06, 2, 3, 0, 0, 0, 0};
    EXPECT_EQ(WriteFrames(4, {ByteVector(key4.begin(), key4.end() - 1)}).size, (PictureSize{0, 0}));
    EXPECT_EQ(WriteFrames(4, {key4}).size, (PictureSize{48, 32}));
    const ByteVector key5{0x00, 0x00, 0x00, 0x08, 0x00, 0x06, 2, 3, 0, 0, 0, 0};
    EXPECT_EQ(WriteFrames(5, {ByteVector(key5.begin(), key5.end() - 1)}).size, (PictureSize{0, 0}));
    EXPECT_EQ(WriteFrames(5, {key5}).size, (PictureSize{48, 32}));
    EXPECT_EQ(WriteFrames(4, {ByteVector{}, ByteVector{0x00}}).size, (PictureSize{0, 0}));
}

TEST(FrameSizeTest, NonZeroAdjustmentByteGivesTheCroppingHintOnce)
{
    struct Case {
        std::uint8_t adjustment;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {0x00, {}},
        {0x48, {"Suggested cropping: 4 pixels from right, 8 pixels from bottom."}},
        {0x08, {"Suggested cropping: 0 pixels from right, 8 pixels from bottom."}},
        {0x40, {"Suggested cropping: 4 pixels from right, 0 pixels from bottom."}},
        {0xAC, {"Suggested cropping: 10 pixels from right, 12 pixels from bottom."}},
        {0xFF, {"Suggested cropping: 15 pixels from right, 15 pixels from bottom."}},
    };
    for (int codecId : {4, 5}) {
        for (const Case& c : cases) {
            // The second key frame is not parsed: the size is known by then.
            const ByteVector key = VP6Frame(codecId, c.adjustment, {0x00, 0x06, 2, 3, 9, 9, 0, 0});
            const Written written = WriteFrames(codecId, {key, key});
            EXPECT_EQ(written.warnings, c.warnings) << "codec " << codecId << ", adjustment " << int{c.adjustment};
        }
    }
}

TEST(FrameSizeTest, KeyFrameWithoutMacroblocksLeavesTheSizeUnsetAndMayRepeatTheHint)
{
    const ByteVector empty = VP6Frame(4, 0x48, {0x00, 0x06, 0, 0, 9, 9, 0, 0});
    const ByteVector key = VP6Frame(4, 0x48, {0x00, 0x06, 2, 3, 9, 9, 0, 0});
    const Written written = WriteFrames(4, {empty, key});
    EXPECT_EQ(written.size, (PictureSize{48, 32}));
    const std::string hint = "Suggested cropping: 4 pixels from right, 8 pixels from bottom.";
    EXPECT_EQ(written.warnings, (std::vector<std::string>{hint, hint}));
}

} // namespace
} // namespace Ravik
