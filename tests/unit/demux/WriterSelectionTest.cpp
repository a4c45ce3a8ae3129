// The codec tables: every row's writer writes to the row's extension, from either
// layout; a codec not extracted and an unknown code or FourCC get no writer.
#include "demux/WriterSelection.h"

#include "flv/FlvFormat.h"
#include "support/AviFile.h"
#include "support/FlvBuilder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ravik {
namespace {

using Test::TempDir;

struct Selection {
    TempDir dir;
    std::vector<std::string> warnings;
    OutputFiles outputs{dir.File("clip.flv"), dir.Path(), [](const std::string&) { return true; }, warnings};
};

// A written row's writer goes to its extension; a row without one gets a placeholder
// and a warning that names the codec.
template <class Codec, class Writer>
void ExpectWriterOf(const Codec& codec, const Writer& writer, const Selection& s, const std::string& layout)
{
    ASSERT_NE(writer, nullptr) << codec.name << " " << layout;
    if (codec.extension == nullptr) {
        EXPECT_EQ(writer->outputPath, "") << codec.name << " " << layout;
        ASSERT_EQ(s.warnings.size(), 1u) << codec.name << " " << layout;
        EXPECT_NE(s.warnings[0].find(codec.name), std::string::npos) << s.warnings[0];
    } else {
        EXPECT_EQ(writer->outputPath, s.outputs.PathFor(codec.extension)) << codec.name << " " << layout;
    }
}

TEST(WriterSelectionTest, EveryAudioRowGivesAWriterOfItsExtension)
{
    for (const AudioCodec& codec : AudioCodecs()) {
        if (codec.legacyCode >= 0) {
            Selection s;
            const auto byte = static_cast<std::uint8_t>(codec.legacyCode << 4 | 0x0F); // 44 kHz, 16-bit, stereo
            ExpectWriterOf(codec, CreateAudioWriter(byte, s.outputs, s.warnings, 0), s, "legacy");
        }
        if (codec.fourCC != 0) {
            Selection s;
            EXPECT_EQ(IsSupportedAudioFourCC(codec.fourCC), codec.extension != nullptr) << codec.name;
            ExpectWriterOf(codec, CreateEnhancedAudioWriter(codec.fourCC, s.outputs, s.warnings, 0), s, "Enhanced");
        }
    }
}

TEST(WriterSelectionTest, EveryVideoRowGivesAWriterOfItsExtension)
{
    for (const VideoCodec& codec : VideoCodecs()) {
        if (codec.legacyCode >= 0) {
            Selection s;
            const auto byte = static_cast<std::uint8_t>(0x10 | codec.legacyCode); // a key frame
            ExpectWriterOf(codec, CreateVideoWriter(byte, s.outputs, s.warnings), s, "legacy");
        }
        if (codec.fourCC != 0) {
            Selection s;
            EXPECT_EQ(IsSupportedVideoFourCC(codec.fourCC), codec.extension != nullptr) << codec.name;
            ExpectWriterOf(codec, CreateEnhancedVideoWriter(codec.fourCC, s.outputs, s.warnings), s, "Enhanced");
        }
    }
}

// An AVI keeps room for OpenDML only where its video may pass one RIFF's limit: from a
// file source of that size or more, a pipe or a followed file.
TEST(WriterSelectionTest, AnAviHasRoomForOpenDmlOnlyWhereTheSourceCanHoldThatMuch)
{
    const std::uint64_t limit = std::uint64_t{1} << 30;
    const struct {
        std::uint64_t sourceSize;
        bool grows;
        bool plain;
    } cases[] = {{0, false, true}, {limit - 1, false, true}, {limit, false, false}, {0, true, false}, {4096, true, false}};
    for (const auto& c : cases) {
        Selection s;
        s.outputs.OpenDirectory();
        auto writer = CreateVideoWriter(0x12, s.outputs, s.warnings, "", c.sourceSize, c.grows);
        const ByteVector frame = {0x00, 0x00, 0x80, 0x02, 0x80, 1, 2, 3};
        writer->WriteCodedFrame(frame, 0, 0, 1);
        writer->Finish(URational{25, 1});
        s.outputs.Commit();
        const ByteVector avi = Ravik::Test::ReadFile(s.outputs.PathFor(".avi"));
        EXPECT_EQ(Ravik::Test::HasPlainAviLayout(avi), c.plain) << c.sourceSize << (c.grows ? " growing" : "");
        EXPECT_EQ(avi.size(), (c.plain ? 224u : 4620u) + (8 + 8) + (8 + 16)) << c.sourceSize; // one frame chunk, idx1
    }
}

TEST(WriterSelectionTest, AnUnknownCodeOrFourCCGetsNoWriter)
{
    using FlvFormat::MakeFourCC;
    for (const std::uint32_t fourCC : {MakeFourCC("vvc1"), MakeFourCC("abcd"), MakeFourCC("avc3"), 0u}) {
        const std::string name = std::to_string(fourCC);
        Selection s;
        EXPECT_FALSE(IsSupportedVideoFourCC(fourCC)) << name;
        EXPECT_FALSE(IsSupportedAudioFourCC(fourCC)) << name;
        EXPECT_EQ(FindVideoCodec(fourCC), nullptr) << name;
        EXPECT_EQ(CreateEnhancedVideoWriter(fourCC, s.outputs, s.warnings)->outputPath, "") << name;
        EXPECT_EQ(CreateEnhancedAudioWriter(fourCC, s.outputs, s.warnings, 0)->outputPath, "") << name;
    }
    Selection s;
    EXPECT_EQ(CreateAudioWriter(0xDF, s.outputs, s.warnings, 0)->outputPath, ""); // sound format 13
    EXPECT_EQ(CreateVideoWriter(0x19, s.outputs, s.warnings)->outputPath, "");    // codec id 9
    EXPECT_EQ(s.warnings, (std::vector<std::string>{"Unable to extract audio (format=13 is unsupported).",
                                                    "Unable to extract video (codecID=9 is unsupported)."}));
}

// A later tag joins the stream only when the first tag's writer can take it as it is:
// the WAV header and the decoder hold the first tag's rate and channels.
TEST(WriterSelectionTest, LaterTagsOfDecodedFormatsKeepTheFirstRateAndChannels)
{
    const struct {
        std::uint8_t first;
        std::uint8_t later;
        bool same;
    } cases[] = {
        {0x1A, 0x1A, true},  // ADPCM 22 kHz 16-bit mono
        {0x1A, 0x18, true},  // the sample-size bit means nothing to ADPCM
        {0x1A, 0x1E, false}, // 44 kHz
        {0x1A, 0x1B, false}, // stereo
        {0x62, 0x63, true},  // Nellymoser at 5.5 kHz: always mono
        {0x62, 0x66, false}, // 11 kHz
        {0x52, 0x5E, true},  // Nellymoser 8 kHz: the rate bits mean nothing
        {0x52, 0x42, false}, // Nellymoser 16 kHz
        {0x52, 0x62, false}, // Nellymoser at the rate of its bits
        {0x1A, 0x6A, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TakesSameAudioWriter(c.first, c.later), c.same) << std::hex << int(c.first) << " " << int(c.later);
    }
}

} // namespace
} // namespace Ravik
