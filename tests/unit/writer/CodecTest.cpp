// The codec table: one row per code or FourCC, and what a row knows of its codec.
#include "writer/Codec.h"

#include "flv/FlvFormat.h"

#include <gtest/gtest.h>

#include <string>

namespace Ravik {
namespace {

using FlvFormat::MakeFourCC;

TEST(CodecTest, EveryRowIsFoundByEachOfItsCodes)
{
    for (const TrackKind kind : {TrackKind::audio, TrackKind::video}) {
        for (const Codec& codec : Codecs(kind)) {
            EXPECT_EQ(codec.kind, kind) << codec.name;
            if (codec.legacyCode >= 0) {
                EXPECT_EQ(FindLegacyCodec(kind, codec.legacyCode), &codec) << codec.name;
            }
            if (codec.fourCC != 0) {
                // Rows that share a FourCC (the two MP3 formats) are one codec.
                const Codec* found = FindCodec(kind, codec.fourCC);
                ASSERT_NE(found, nullptr) << codec.name;
                EXPECT_EQ(found->id, codec.id) << codec.name;
                EXPECT_EQ(found->Identity(), codec.Identity()) << codec.name;
            }
        }
    }
}

TEST(CodecTest, AnUnknownCodeOrFourCCHasNoRow)
{
    for (const std::uint32_t fourCC : {MakeFourCC("abcd"), MakeFourCC("avc3"), 0u}) {
        EXPECT_EQ(FindCodec(TrackKind::video, fourCC), nullptr) << fourCC;
        EXPECT_EQ(FindCodec(TrackKind::audio, fourCC), nullptr) << fourCC;
    }
    EXPECT_EQ(FindLegacyCodec(TrackKind::audio, 13), nullptr);
    EXPECT_EQ(FindLegacyCodec(TrackKind::video, 9), nullptr);
    EXPECT_EQ(FindLegacyCodec(TrackKind::video, 16), nullptr);
    // Known, but not extracted.
    const Codec* vvc = FindCodec(TrackKind::video, MakeFourCC("vvc1"));
    ASSERT_NE(vvc, nullptr);
    EXPECT_FALSE(vvc->Extracted());
}

// ffprobe's names, from the row; for a code the table lacks, what the track's code says.
TEST(CodecTest, ReportNamesFollowTheRowOrTheCode)
{
    const struct {
        TrackKind kind;
        bool enhanced;
        std::uint8_t legacyByte;
        std::uint32_t code;
        const char* name;
    } cases[] = {
        {TrackKind::audio, false, 0x3D, 3, "pcm_u8"},    // linear PCM, 8-bit
        {TrackKind::audio, false, 0x3F, 3, "pcm_s16le"}, // 16-bit
        {TrackKind::audio, false, 0x2F, FlvFormat::fourCCMp3, "mp3"},
        {TrackKind::audio, false, 0x6E, 6, "nellymoser"},
        {TrackKind::video, false, 0x14, 4, "vp6f"},
        {TrackKind::video, true, 0, FlvFormat::fourCCHevc, "hevc"},
        {TrackKind::video, true, 0, MakeFourCC("vvc1"), "vvc"},
        {TrackKind::video, true, 0, MakeFourCC("qqqq"), "qqqq"},
        {TrackKind::video, false, 0x19, 9, "codec 9"},
        {TrackKind::audio, false, 0xDF, 13, "sound format 13"},
    };
    for (const auto& c : cases) {
        const Codec* codec =
            c.enhanced ? FindCodec(c.kind, c.code)
                       : FindLegacyCodec(c.kind, c.kind == TrackKind::audio ? c.legacyByte >> 4 : c.legacyByte & 0x0F);
        EXPECT_EQ(ReportName(c.kind, codec, c.enhanced, c.legacyByte, c.code), c.name);
    }
}

// A later tag joins the stream only when the first tag's writer can take it as it is:
// the WAV header and the decoder hold the first tag's rate and channels.
TEST(CodecTest, LaterTagsOfDecodedFormatsKeepTheFirstRateAndChannels)
{
    const struct {
        std::uint8_t first;
        std::uint8_t later;
        bool same;
    } cases[] = {
        {0x1A, 0x1A, true},                      // ADPCM 22 kHz 16-bit mono
        {0x1A, 0x18, true},                      // the sample-size bit means nothing to ADPCM
        {0x1A, 0x1E, false},                     // 44 kHz
        {0x1A, 0x1B, false},                     // stereo
        {0x62, 0x63, true},                      // Nellymoser at 5.5 kHz: always mono
        {0x62, 0x66, false},                     // 11 kHz
        {0x52, 0x5E, true},                      // Nellymoser 8 kHz: the rate bits mean nothing
        {0x52, 0x42, false},                     // Nellymoser 16 kHz
        {0x52, 0x62, false},                     // Nellymoser at the rate of its bits
        {0x1A, 0x6A, false}, {0x2F, 0xEF, true}, // MP3 and MP3 at 8 kHz share a writer
        {0x3F, 0x0F, true},                      // so do the two linear PCM formats
        {0x3F, 0x3E, false},                     // not a sample size
    };
    for (const auto& c : cases) {
        const Codec* codec = FindLegacyCodec(TrackKind::audio, c.first >> 4);
        ASSERT_NE(codec, nullptr);
        EXPECT_EQ(codec->TakesSameWriter(c.first, c.later), c.same) << std::hex << int(c.first) << " " << int(c.later);
    }
    EXPECT_TRUE(TakesSameWriter(TrackKind::video, 0x12, 0x22));  // H.263, a key and an inter frame
    EXPECT_FALSE(TakesSameWriter(TrackKind::video, 0x12, 0x14)); // H.263, then VP6
}

// The frame size a key frame states: only the codecs an AVI holds at one size.
TEST(CodecTest, KeyFrameSizesComeFromTheSizedCodecsOnly)
{
    // Screen Video: 4-bit block width and 12-bit width, 4-bit block height and 12-bit height.
    const std::uint8_t screen[] = {0x11, 0x40, 0x10, 0xF0};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const Codec* screenVideo = FindLegacyCodec(TrackKind::video, FlvFormat::screenVideo);
    ASSERT_NE(screenVideo, nullptr);
    ASSERT_TRUE(screenVideo->KeyFrameSize(ByteSpan(screen, sizeof screen), width, height));
    EXPECT_EQ(width, 0x140u);
    EXPECT_EQ(height, 0xF0u);
    const Codec* h264 = FindCodec(TrackKind::video, FlvFormat::fourCCAvc);
    ASSERT_NE(h264, nullptr);
    EXPECT_FALSE(h264->KeyFrameSize(ByteSpan(screen, sizeof screen), width, height));
}

// The metadata check's sizes: VP6 key frames as shown (the adjustment byte crops the coded
// size), H.263 pictures, nothing for the codecs whose size only an AVI keeps or a record holds.
TEST(CodecTest, ShownSizesAreCroppedAndOnlyForPicturesThatStateThem)
{
    // Adjustment: 8 pixels off the right, 2 off the bottom; a single-stream profile-3 key
    // frame of 23 x 30 macroblocks (rows, then columns).
    const std::uint8_t vp6[] = {0x82, 0x00, 0x06, 23, 30, 9, 9, 0, 0, 0x5A, 0x5A};
    const std::uint8_t interFrame = 2;
    const Codec* codec = FindLegacyCodec(TrackKind::video, FlvFormat::vp6);
    ASSERT_NE(codec, nullptr);
    ASSERT_TRUE(codec->PicturesShowSize());
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ASSERT_TRUE(codec->ShownSize(ByteSpan(vp6, sizeof vp6), FlvFormat::keyFrame, width, height));
    EXPECT_EQ(width, 480u - 8);
    EXPECT_EQ(height, 368u - 2);
    EXPECT_FALSE(codec->ShownSize(ByteSpan(vp6, sizeof vp6), interFrame, width, height));
    const Codec* screenVideo = FindLegacyCodec(TrackKind::video, FlvFormat::screenVideo);
    ASSERT_NE(screenVideo, nullptr);
    EXPECT_FALSE(screenVideo->PicturesShowSize());
    const Codec* h264 = FindCodec(TrackKind::video, FlvFormat::fourCCAvc);
    ASSERT_NE(h264, nullptr);
    EXPECT_FALSE(h264->PicturesShowSize());
    EXPECT_FALSE(h264->RecordSize(ByteSpan(vp6, 3), width, height)); // no parameter set to read
    EXPECT_FALSE(codec->RecordSize(ByteSpan(vp6, sizeof vp6), width, height));
}

// What a writer of metadata calls a codec: its legacy code where it has one.
TEST(CodecTest, MetadataCodesAreLegacyCodesWhereThereAreAny)
{
    EXPECT_EQ(FindCodec(TrackKind::video, FlvFormat::fourCCAvc)->MetadataCode(), 7u);
    EXPECT_EQ(FindCodec(TrackKind::video, FlvFormat::fourCCHevc)->MetadataCode(), 12u);
    EXPECT_EQ(FindCodec(TrackKind::audio, FlvFormat::fourCCAac)->MetadataCode(), 10u);
    EXPECT_EQ(FindCodec(TrackKind::audio, FlvFormat::fourCCMp3)->MetadataCode(), 2u);
    EXPECT_EQ(FindCodec(TrackKind::video, FlvFormat::fourCCAv1)->MetadataCode(), FlvFormat::fourCCAv1);
}

} // namespace
} // namespace Ravik
