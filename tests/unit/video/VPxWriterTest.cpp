/*
 * Builds VP8 and VP9 frames field by field, then checks the key frame size readers and the IVF
 * file made from such frames. The readers get whole, damaged and shortened headers and must refuse
 * those that do not give a full key frame size. The writer tests send frames through VPxWriter,
 * finish it and parse the file back to check header, timestamps and data.
 */
#include "video/VPxWriter.h"

#include "support/BitWriter.h"
#include "support/FlvBuilder.h"
#include "support/Ivf.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Ravik::ByteSpan;
using Ravik::ByteVector;
using Ravik::PictureSize;
using Ravik::URational;
using Ravik::VPxWriter;
using namespace Ravik::Test;

namespace {

// A VP8 frame: tag (key frame bit clear for key frames), then start code and sizes.
ByteVector VP8Frame(bool key, std::uint32_t width, std::uint32_t height, int scale = 0)
{
    // The low 14 bits hold the size, the top 2 the scale: 640 with scale 2 becomes 0x8280, stored
    // low byte first as 80 82. A size of 16384 or more would run into the scale.
    const std::uint32_t w = width | (scale << 14);
    const std::uint32_t h = height | (scale << 14);
    return {static_cast<std::uint8_t>(key ? 0x10 : 0x11), 0x02, 0x00, 0x9d, 0x01, 0x2a,
            static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
            static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8), 0xAA, 0xBB};
}

struct VP9Header {
    int profile = 0;
    bool showExisting = false;
    bool key = true;
    std::uint32_t sync = 0x498342;
    int colorSpace = 1;
    std::uint32_t width = 352;
    std::uint32_t height = 288;
};

// A VP9 frame's uncompressed header, written field by field; see ReadVP9KeyFrameSize.
ByteVector VP9Frame(const VP9Header& h)
{
    BitWriter bits;
    // Frame marker 2, then the profile with its low bit first: profile 1 is written as 1 0,
    // profile 2 as 0 1. Profile 3 takes one more reserved bit.
    bits.Put(2, 2).Put(h.profile & 1, 1).Put(h.profile >> 1, 1);
    if (h.profile == 3) {
        bits.Put(0, 1);
    }
    bits.Put(h.showExisting, 1);
    if (h.showExisting) {
        bits.Put(5, 3);
        return bits.Bytes();
    }
    bits.Put(h.key ? 0 : 1, 1).Put(1, 1).Put(0, 1);
    if (!h.key) {
        // Filler in place of the inter header: a reader that did not stop at the frame type would
        // find no valid sync code here.
        bits.Put(0xFFFF, 16).Put(0xFFFF, 16);
        return bits.Bytes();
    }
    bits.Put(h.sync, 24);
    if (h.profile >= 2) {
        bits.Put(1, 1);
    }
    bits.Put(h.colorSpace, 3);
    const bool subsampling = h.profile == 1 || h.profile == 3;
    // Colour space 7 is RGB: it has no range bit, and in profiles 1 and 3 a single reserved bit
    // replaces the two subsampling bits and the reserved one.
    if (h.colorSpace != 7) {
        bits.Put(0, 1);
        if (subsampling) {
            bits.Put(1, 1).Put(0, 1).Put(0, 1);
        }
    } else if (subsampling) {
        bits.Put(0, 1);
    }
    // Sizes are stored minus one, so 352 goes in as 351 and neither may be 0. The five bits behind
    // are not part of the size.
    bits.Put(h.width - 1, 16).Put(h.height - 1, 16).Put(0x1F, 5);
    return bits.Bytes();
}

TEST(VPxFrameSizeTest, VP8KeyFramesOnly)
{
    PictureSize size;
    ASSERT_TRUE(Ravik::ReadVP8KeyFrameSize(VP8Frame(true, 640, 360, 2), size));
    EXPECT_EQ(640u, size.width);
    EXPECT_EQ(360u, size.height);
    EXPECT_FALSE(Ravik::ReadVP8KeyFrameSize(VP8Frame(false, 640, 360), size));
    ByteVector badStartCode = VP8Frame(true, 640, 360);
    badStartCode[4] = 0x02;
    EXPECT_FALSE(Ravik::ReadVP8KeyFrameSize(badStartCode, size));
    const ByteVector key = VP8Frame(true, 640, 360);
    // Tag 3 bytes, start code 3, sizes 4: with fewer than 10 bytes at least the height is
    // incomplete.
    for (std::size_t cut = 0; cut < 10; ++cut) {
        EXPECT_FALSE(Ravik::ReadVP8KeyFrameSize(ByteSpan(key.data(), cut), size)) << "cut at " << cut;
    }
}

TEST(VPxFrameSizeTest, VP9UncompressedHeaderOfEveryProfileAndColourSpace)
{
    for (int profile = 0; profile < 4; ++profile) {
        for (int colorSpace : {1, 7}) {
            VP9Header h;
            h.profile = profile;
            h.colorSpace = colorSpace;
            h.width = 1000 + 17 * profile;
            h.height = 500 + colorSpace;
            const ByteVector frame = VP9Frame(h);
            PictureSize size;
            ASSERT_TRUE(Ravik::ReadVP9KeyFrameSize(frame, size)) << profile << "/" << colorSpace;
            EXPECT_EQ(h.width, size.width) << profile << "/" << colorSpace;
            EXPECT_EQ(h.height, size.height) << profile << "/" << colorSpace;
            // The last byte holds only the padding after the size.
            for (std::size_t cut = 0; cut + 1 < frame.size(); ++cut) {
                EXPECT_FALSE(Ravik::ReadVP9KeyFrameSize(ByteSpan(frame.data(), cut), size))
                    << profile << "/" << colorSpace << " cut at " << cut;
            }
        }
    }
}

TEST(VPxFrameSizeTest, VP9FramesWithoutASize)
{
    VP9Header inter;
    inter.key = false;
    VP9Header shown;
    shown.showExisting = true;
    VP9Header badSync;
    badSync.sync = 0x498343;
    ByteVector badMarker = VP9Frame(VP9Header());
    badMarker[0] ^= 0xC0;
    PictureSize size;
    EXPECT_FALSE(Ravik::ReadVP9KeyFrameSize(VP9Frame(inter), size));
    EXPECT_FALSE(Ravik::ReadVP9KeyFrameSize(VP9Frame(shown), size));
    EXPECT_FALSE(Ravik::ReadVP9KeyFrameSize(VP9Frame(badSync), size));
    EXPECT_FALSE(Ravik::ReadVP9KeyFrameSize(badMarker, size));
    // After four refusals the size is still 0: a failed read must not write to it.
    EXPECT_EQ(0u, size.width);
}

struct WriterCase {
    VPxWriter::Codec codec;
    const char* fourCC;
    ByteVector inter;
    ByteVector firstKey;
    ByteVector laterKey;
    const char* emptyWarning;
};

TEST(VPxWriterTest, FramesAtPresentationTimesSizeFromTheFirstKeyFrame)
{
    VP9Header inter;
    inter.key = false;
    VP9Header later;
    later.width = 176;
    later.height = 144;
    const std::vector<WriterCase> cases = {
        {VPxWriter::Codec::VP8, "VP80", VP8Frame(false, 1, 1), VP8Frame(true, 352, 288), VP8Frame(true, 176, 144),
         "Skipped 1 empty VP8 frame."},
        {VPxWriter::Codec::VP9, "VP90", VP9Frame(inter), VP9Frame(VP9Header()), VP9Frame(later),
         "Skipped 1 empty VP9 frame."},
    };
    for (const WriterCase& c : cases) {
        TempDir dir;
        std::vector<std::string> warnings;
        {
            VPxWriter writer(dir.File("out.ivf"), c.codec, warnings);
            writer.WriteSequenceStart(ByteVector{1, 0, 0x10, 0x02});
            // This frame comes before the size is known, yet must be kept. The header size is
            // taken from the first key frame behind it, and the later 176x144 does not change it.
            writer.WriteCodedFrame(c.inter, 0, 0, 2);
            writer.WriteCodedFrame(c.firstKey, 33, 0, 1);
            writer.WriteCodedFrame(ByteVector(), 50, 0, 2);
            // Timestamp 67 plus composition offset 5 gives the 72 checked below.
            writer.WriteCodedFrame(c.laterKey, 67, 5, 1);
            writer.WriteSequenceEnd();
            writer.Finish(URational{30, 1});
        }
        const Ivf ivf = ParseIvf(ReadFile(dir.File("out.ivf")));
        EXPECT_EQ(c.fourCC, ivf.fourCC);
        EXPECT_EQ(352, ivf.width);
        EXPECT_EQ(288, ivf.height);
        // 1000/1 makes a tick one millisecond, though Finish was given 30/1.
        EXPECT_EQ(1000u, ivf.rate);
        EXPECT_EQ(1u, ivf.scale);
        // Two intervals span the 72 ms, and the last frame is given their mean: 72 + 36 = 108.
        EXPECT_EQ(108u, ivf.length); // 3 frames over 72 ms: 36 ms each
        ASSERT_EQ(3u, ivf.frames.size());
        EXPECT_EQ(c.inter, ivf.frames[0].data);
        EXPECT_EQ(c.firstKey, ivf.frames[1].data);
        EXPECT_EQ(c.laterKey, ivf.frames[2].data);
        EXPECT_EQ(0, ivf.frames[0].pts);
        EXPECT_EQ(33, ivf.frames[1].pts);
        EXPECT_EQ(72, ivf.frames[2].pts);
        EXPECT_EQ(std::vector<std::string>{c.emptyWarning}, warnings);
    }
}

TEST(VPxWriterTest, NoKeyFrameLeavesTheSizeZeroWithAWarning)
{
    TempDir dir;
    std::vector<std::string> warnings;
    {
        VPxWriter writer(dir.File("out.ivf"), VPxWriter::Codec::VP8, warnings);
        // The bytes do contain 352x288, but a frame not marked as key must not set the size.
        writer.WriteCodedFrame(VP8Frame(false, 352, 288), 0, 0, 2);
        writer.Finish(URational{30, 1});
    }
    const Ivf ivf = ParseIvf(ReadFile(dir.File("out.ivf")));
    EXPECT_EQ(0, ivf.width);
    EXPECT_EQ(0u, ivf.length); // one frame: no interval to go by
    EXPECT_EQ(std::vector<std::string>{"No VP8 key frame stated the picture size; the IVF header gives 0x0."},
              warnings);
}

} // namespace
