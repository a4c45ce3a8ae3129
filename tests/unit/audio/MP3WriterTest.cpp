/*
 * Checks when an MP3 file gets a Xing header frame in front and what that frame holds. Streams
 * built with MpegFrame go through Extract, or straight to a writer, and ReadXingFrame decodes the
 * result. The writer holds payloads back while the bit rate is constant; a change then puts the
 * header in front, while 64 KiB of payload without one, or a Xing frame of the source's own, ends
 * the wait. The audio bytes themselves stay as they were.
 */
#include "audio/MP3Writer.h"

#include "support/AudioExtraction.h"
#include "support/FlvBuilder.h"
#include "support/TempDir.h"
#include "support/XingFrame.h"

#include <gtest/gtest.h>

#include <memory>

namespace Ravik {
namespace {

using Test::MpegFrame;
using Test::ReadFile;
using Test::ReadXingFrame;
using Test::XingFrame;
using Test::TempDir;

// MPEG-1 Layer III, 44100 Hz, joint stereo, no CRC: 128 kbit/s (417 bytes) and 160 kbit/s (522 bytes).
const std::uint32_t cbr128 = 0xFFFB9064;
// Only the bit-rate digit differs, 9 against A. A frame is 144 * rate / 44100 bytes, rounded down:
// 128000 gives 417 and 160000 gives 522.
const std::uint32_t cbr160 = 0xFFFBA064;

ByteVector Concatenate(const std::vector<ByteVector>& payloads)
{
    ByteVector all;
    for (const ByteVector& payload : payloads) {
        all.insert(all.end(), payload.begin(), payload.end());
    }
    return all;
}

ByteVector Slice(const ByteVector& bytes, std::size_t from, std::size_t count)
{
    return ByteVector(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                      bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

bool AllZero(const ByteVector& bytes)
{
    for (std::uint8_t byte : bytes) {
        if (byte != 0) {
            return false;
        }
    }
    return true;
}

using Test::Extraction;

Extraction Extract(const std::vector<ByteVector>& payloads)
{
    return Test::ExtractWith<MP3Writer>(payloads);
}

TEST(MP3WriterTest, VbrHeaderFrameOfTheExampleStream)
{
    // With CRC, 128 kbit/s, padded: 418 bytes; the 160 kbit/s frame makes the stream VBR.
    const std::vector<ByteVector> payloads{MpegFrame(0xFFFA9264, 418), MpegFrame(cbr160, 522)};
    const Extraction out = Extract(payloads);

    // The header frame is a 64 kbit/s frame: 144 * 64000 / 44100 = 208 bytes, rounded down. Its
    // header drops the CRC and padding of the first frame but keeps its sample rate and channel
    // mode.
    ASSERT_EQ(out.file.size(), 208u + 418 + 522);
    EXPECT_EQ(Slice(out.file, 0, 4), (ByteVector{0xFF, 0xFB, 0x50, 0x64}));
    const XingFrame xing = ReadXingFrame(out.file);
    EXPECT_TRUE(AllZero(Slice(out.file, 4, 32))) << "side information";
    EXPECT_EQ(xing.tagOffset, 36u);
    EXPECT_EQ(xing.flags, 7u);
    // The header frame is left out of its own counts: two frames, and 418 + 522 = 940 bytes.
    EXPECT_EQ(xing.frameCount, 2u);
    EXPECT_EQ(xing.byteCount, 940u);
    ASSERT_EQ(xing.seekTable.size(), 100u);
    // Frame k = 2 * i / 100 starts at 0 for i < 50 and at 418 for the others.
    const auto second = static_cast<std::uint8_t>(418.0 / 940.0 * 256.0);
    // 418 / 940 * 256 = 113.8 is cut to 113, as the table holds positions in 256ths of the stream.
    for (std::size_t i = 0; i < 100; ++i) {
        EXPECT_EQ(xing.seekTable[i], i < 50 ? 0 : second) << "seek-table entry " << i;
    }
    // The tag takes 4 + 4 + 4 + 4 + 100 = 116 bytes from offset 36, so 152 is the first byte after
    // it.
    EXPECT_TRUE(AllZero(Slice(out.file, 152, 208 - 152))) << "rest of the frame";
    EXPECT_EQ(Slice(out.file, 208, 940), Concatenate(payloads));
    EXPECT_TRUE(out.warnings.empty());
}

// The header frame takes its size and tag position from the first frame's version,
// sample rate and channel mode.
struct LayoutCase {
    const char* name;
    std::uint32_t first;
    std::size_t firstLength;
    std::uint32_t second;
    std::size_t secondLength;
    std::uint32_t xingHeader;
    std::size_t xingSize;
    std::size_t tagOffset;
};

TEST(MP3WriterTest, VbrHeaderFrameLayoutFollowsTheFirstFrame)
{
    // In each row the header frame has 64 kbit/s, whatever the source rate: 144 * 64000 / 48000 =
    // 192 bytes for MPEG-1, and 72 * 64000 / 8000 = 576 for MPEG-2.5. The tag follows the 4-byte
    // header and the side information, which is 17 bytes for MPEG-1 mono, so 4 + 17 = 21. In the
    // last row 0xFFE2 becomes 0xFFE3 because the header frame carries no CRC.
    const LayoutCase cases[] = {
        {"MPEG-1 mono 48000 Hz", 0xFFFB94C4, 384, 0xFFFBA4C4, 480, 0xFFFB54C4, 192, 21},
        {"MPEG-1 stereo 32000 Hz", 0xFFFB9800, 576, 0xFFFB5800, 288, 0xFFFB5800, 288, 36},
        {"MPEG-2 mono 22050 Hz", 0xFFF380C4, 208, 0xFFF390C4, 261, 0xFFF380C4, 208, 13},
        {"MPEG-2.5 stereo 8000 Hz, with CRC", 0xFFE24A64, 289, 0xFFE22864, 144, 0xFFE38864, 576, 21},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ByteVector> payloads{MpegFrame(c.first, c.firstLength), MpegFrame(c.second, c.secondLength)};
        const Extraction out = Extract(payloads);
        ASSERT_EQ(out.file.size(), c.xingSize + c.firstLength + c.secondLength);
        const XingFrame xing = ReadXingFrame(out.file);
        EXPECT_EQ(xing.header, c.xingHeader);
        EXPECT_EQ(xing.tagOffset, c.tagOffset);
        EXPECT_EQ(xing.frameCount, 2u);
        EXPECT_EQ(xing.byteCount, c.firstLength + c.secondLength);
        EXPECT_TRUE(AllZero(Slice(out.file, c.tagOffset + 116, c.xingSize - c.tagOffset - 116)));
        EXPECT_EQ(Slice(out.file, c.xingSize, out.file.size() - c.xingSize), Concatenate(payloads));
    }
}

TEST(MP3WriterTest, SeekTableEntry29Of100FramesComesFromFrame28)
{
    std::vector<ByteVector> payloads{MpegFrame(cbr160, 522)};
    for (int i = 1; i < 100; ++i) {
        payloads.push_back(MpegFrame(cbr128, 417));
    }
    const double total = 522 + 99 * 417;
    const auto offset = [](int k) { return 522.0 + (k - 1) * 417.0; };
    const XingFrame xing = ReadXingFrame(Extract(payloads).file);

    ASSERT_EQ(xing.frameCount, 100u);
    ASSERT_EQ(xing.seekTable.size(), 100u);
    // 100 * (29 / 100.0) is just below 29, so frame 28 is taken, not frame 29.
    EXPECT_EQ(xing.seekTable[29], static_cast<std::uint8_t>(offset(28) / total * 256.0));
    // The two candidates stay apart after rounding down: 11781 / 41805 * 256 gives 72 and 12198 /
    // 41805 * 256 gives 74. If they were equal, the check above would prove nothing.
    EXPECT_NE(xing.seekTable[29], static_cast<std::uint8_t>(offset(29) / total * 256.0));
    for (std::size_t i = 1; i < 100; ++i) {
        EXPECT_LE(xing.seekTable[i - 1], xing.seekTable[i]) << "entry " << i;
    }
}

TEST(MP3WriterTest, UnrecognisedBytesCountButAddNoFrames)
{
    // Junk before any frame, and a frame cut short at the end of a payload.
    const ByteVector junk(10, 0x55);
    ByteVector withCutFrame = MpegFrame(cbr160, 522);
    // The header announces 417 bytes but 100 are present, so it adds to the bytes and not to the
    // frames.
    const ByteVector cut = MpegFrame(cbr128, 100);
    withCutFrame.insert(withCutFrame.end(), cut.begin(), cut.end());
    const std::vector<ByteVector> payloads{junk, MpegFrame(cbr128, 417), withCutFrame};
    const Extraction out = Extract(payloads);

    const XingFrame xing = ReadXingFrame(out.file);
    ASSERT_EQ(xing.tagOffset, 36u);
    EXPECT_EQ(xing.frameCount, 2u);
    EXPECT_EQ(xing.byteCount, 10u + 417 + 622);
    // Junk shifts the first frame to 10 and the second to 10 + 417 = 427, so entry 0 is 2 rather
    // than 0 and entry 99 is 104.
    EXPECT_EQ(xing.seekTable[0], static_cast<std::uint8_t>(10.0 / 1049.0 * 256.0));
    EXPECT_EQ(xing.seekTable[99], static_cast<std::uint8_t>(427.0 / 1049.0 * 256.0));
    EXPECT_EQ(Slice(out.file, 208, out.file.size() - 208), Concatenate(payloads));
}

TEST(MP3WriterTest, StreamsWithoutAHeaderFrameAreCopiedUnchanged)
{
    ByteVector xingSource = MpegFrame(cbr128, 417);
    const ByteVector tag = StringToBytes("Xing");
    // Offset 36 is where the tag sits in an MPEG-1 stereo frame: after 4 header bytes and 32 of
    // side information.
    std::copy(tag.begin(), tag.end(), xingSource.begin() + 36);
    // In the first case the padded 418-byte frame keeps 128 kbit/s, so a change of size alone does
    // not make a stream VBR.
    const struct {
        const char* name;
        std::vector<ByteVector> payloads;
    } cases[] = {
        {"constant bit rate", {MpegFrame(cbr128, 417), MpegFrame(0xFFFB9264, 418)}},
        // Its own Xing frame: the bit-rate changes after it neither add a header nor warn.
        {"own Xing frame", {xingSource, MpegFrame(cbr160, 522), MpegFrame(cbr128, 417)}},
        {"no frame at all", {ByteVector(300, 0x12), ByteVector(5, 0xFF)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Extraction out = Extract(c.payloads);
        EXPECT_EQ(out.file, Concatenate(c.payloads));
        EXPECT_TRUE(out.warnings.empty());
    }
}

// What reaches the file before Finish: a writer destroyed early (as after an error)
// drops what it still holds back.
TEST(MP3WriterTest, HoldsBackUntilVbrIsSettled)
{
    ByteVector xingSource = MpegFrame(cbr128, 417);
    const ByteVector tag = StringToBytes("Xing");
    std::copy(tag.begin(), tag.end(), xingSource.begin() + 36);
    // 157 * 417 = 65469 stays below 65536; one more frame passes it.
    std::vector<ByteVector> justBelow(157, MpegFrame(cbr128, 417)); // 65469 bytes
    std::vector<ByteVector> crossing = justBelow;
    crossing.push_back(MpegFrame(cbr128, 417)); // 65886 bytes
    // A bit rate change after the payloads shows whether they are still held back: then
    // it gets a VBR header frame (208 bytes) in front, otherwise the "too late" warning.
    const struct {
        const char* name;
        std::vector<ByteVector> payloads;
        std::size_t payloadBytes;
        bool vbrHeader;
        std::size_t warnings;
    } cases[] = {
        {"constant bit rate below 64 KiB", justBelow, 65469, true, 0},
        {"constant bit rate crossing 64 KiB", crossing, 65886, false, 1},
        {"own Xing frame", {xingSource}, 417, false, 0},
        {"bit rate change", {MpegFrame(cbr128, 417), MpegFrame(cbr160, 522)}, 417 + 522, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> warnings;
        MP3Writer writer(dir.File("out.mp3"), warnings);
        for (const ByteVector& payload : c.payloads) {
            writer.WritePacket(payload, 0);
        }
        writer.WritePacket(MpegFrame(cbr160, 522), 0);
        writer.Finish();
        // The last 522 bytes are the frame that probes the state; after a Xing frame of its own
        // the stream gets neither header nor warning.
        EXPECT_EQ(ReadFile(dir.File("out.mp3")).size(), (c.vbrHeader ? 208u : 0u) + c.payloadBytes + 522);
        EXPECT_EQ(warnings.size(), c.warnings);
    }
}

TEST(MP3WriterTest, ABitRateChangeIsInTimeUntilThePayloadThatReaches64KiB)
{
    std::vector<ByteVector> early(157, MpegFrame(cbr128, 417)); // 65469 bytes
    // One payload that carries the total past 65536 and holds the change.
    early.push_back(Concatenate({MpegFrame(cbr128, 417), MpegFrame(cbr160, 522)}));
    std::vector<ByteVector> late(158, MpegFrame(cbr128, 417)); // 65886 bytes
    late.push_back(MpegFrame(cbr160, 522));
    late.push_back(MpegFrame(cbr128, 417));
    late.push_back(MpegFrame(0xFFFBB064, 626)); // 192 kbit/s: no second warning

    const Extraction inTime = Extract(early);
    // 157 + 2 frames. The last payload takes the total from 65469 to 66408 bytes, past the limit,
    // yet its bit-rate change still counts, so its frames are examined before the limit ends the
    // wait.
    EXPECT_EQ(ReadXingFrame(inTime.file).frameCount, 159u);
    EXPECT_EQ(inTime.file.size(), 208 + 65469 + 939u);
    EXPECT_TRUE(inTime.warnings.empty());

    const Extraction tooLate = Extract(late);
    // At 65886 bytes the wait was over before the 160 kbit/s frame, so the file is the plain
    // payloads and the later changes share one warning.
    EXPECT_EQ(tooLate.file, Concatenate(late));
    EXPECT_EQ(tooLate.warnings, std::vector<std::string>{"Detected VBR too late, cannot add VBR header."});
}

} // namespace
} // namespace Ravik
