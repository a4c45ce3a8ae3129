// The elementary sink: every extracted row of the codec table gets a writer of the row's
// extension, from either layout; a kind the run does not extract, or a file that may not
// be written, gets no output.
#include "demux/ElementarySink.h"

#include "flv/FlvFormat.h"
#include "support/AviFile.h"
#include "support/FlvBuilder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace Ravik {
namespace {

using Test::TempDir;

struct Selection {
    TempDir dir;
    std::vector<std::string> warnings;
    OutputFiles outputs{dir.File("clip.flv"), dir.Path(), [](const std::string&) { return true; }, warnings};
    ElementarySink sink{outputs, warnings, 0, true, true};
};

TrackStart StartOf(const Codec& codec, bool enhanced, std::uint8_t legacyByte)
{
    return TrackStart{codec.kind, codec, 0, "", 1, enhanced, legacyByte, "track"};
}

// Every extracted row, in each layout it has: an output whose file has the row's extension.
void ExpectOutputsOfEveryRow(TrackKind kind, std::uint8_t legacyBits)
{
    for (const Codec& codec : Codecs(kind)) {
        if (!codec.Extracted()) {
            continue;
        }
        for (const bool enhanced : {false, true}) {
            if (enhanced ? codec.fourCC == 0 : codec.legacyCode < 0) {
                continue;
            }
            Selection s;
            const std::uint8_t byte =
                enhanced ? 0
                         : static_cast<std::uint8_t>(kind == TrackKind::audio ? codec.legacyCode << 4 | legacyBits
                                                                              : legacyBits | codec.legacyCode);
            const auto output = s.sink.OpenTrack(StartOf(codec, enhanced, byte));
            ASSERT_NE(output, nullptr) << codec.name << (enhanced ? " Enhanced" : " legacy");
            EXPECT_EQ(output->OwnFile(), s.outputs.PathFor(codec.extension)) << codec.name;
        }
    }
}

TEST(ElementarySinkTest, EveryAudioRowGivesAWriterOfItsExtension)
{
    ExpectOutputsOfEveryRow(TrackKind::audio, 0x0F); // 44 kHz, 16-bit, stereo
}

TEST(ElementarySinkTest, EveryVideoRowGivesAWriterOfItsExtension)
{
    ExpectOutputsOfEveryRow(TrackKind::video, 0x10); // a key frame
}

TEST(ElementarySinkTest, AKindNotExtractedOrARowWithoutExtensionGetsNoOutput)
{
    TempDir dir;
    std::vector<std::string> warnings;
    OutputFiles outputs{dir.File("clip.flv"), dir.Path(), [](const std::string&) { return true; }, warnings};
    ElementarySink videoOnly{outputs, warnings, 0, false, true};
    const Codec* aac = FindCodec(TrackKind::audio, FlvFormat::fourCCAac);
    const Codec* h264 = FindCodec(TrackKind::video, FlvFormat::fourCCAvc);
    const Codec* screen2 = FindLegacyCodec(TrackKind::video, FlvFormat::screenVideo2);
    ASSERT_TRUE(aac && h264 && screen2);
    EXPECT_EQ(videoOnly.OpenTrack(StartOf(*aac, true, 0)), nullptr);
    EXPECT_NE(videoOnly.OpenTrack(StartOf(*h264, true, 0)), nullptr);
    EXPECT_EQ(videoOnly.OpenTrack(StartOf(*screen2, false, 0x16)), nullptr);
    EXPECT_TRUE(warnings.empty());
}

TEST(ElementarySinkTest, AFileThatMayNotBeWrittenGetsNoOutput)
{
    TempDir dir;
    std::vector<std::string> warnings;
    // The output would replace the source itself: a warning says so.
    const std::string source = dir.File("clip.264");
    std::ofstream(source) << "FLV";
    OutputFiles outputs{source, dir.Path(), [](const std::string&) { return true; }, warnings};
    ElementarySink sink{outputs, warnings, 0, true, true};
    const Codec* h264 = FindCodec(TrackKind::video, FlvFormat::fourCCAvc);
    ASSERT_NE(h264, nullptr);
    EXPECT_EQ(sink.OpenTrack(StartOf(*h264, true, 0)), nullptr);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(source), std::string::npos) << warnings[0];
}

// An AVI keeps room for OpenDML only where its video may pass one RIFF's limit: from a
// file source of that size or more, a pipe or a followed file.
TEST(ElementarySinkTest, AnAviHasRoomForOpenDmlOnlyWhereTheSourceCanHoldThatMuch)
{
    const std::uint64_t limit = std::uint64_t{1} << 30;
    const struct {
        std::uint64_t sourceSize;
        bool grows;
        bool plain;
    } cases[] = {{0, false, true}, {limit - 1, false, true}, {limit, false, false}, {0, true, false}, {4096, true, false}};
    const Codec* h263 = FindLegacyCodec(TrackKind::video, FlvFormat::sorensonH263);
    ASSERT_NE(h263, nullptr);
    for (const auto& c : cases) {
        TempDir dir;
        std::vector<std::string> warnings;
        OutputFiles outputs{dir.File("clip.flv"), dir.Path(), [](const std::string&) { return true; }, warnings};
        outputs.OpenDirectory();
        ElementarySink sink{outputs, warnings, c.sourceSize, true, true, c.grows};
        auto output = sink.OpenTrack(StartOf(*h263, false, 0x12));
        ASSERT_NE(output, nullptr);
        const ByteVector picture = {0x00, 0x00, 0x80, 0x02, 0x80, 1, 2, 3};
        MediaFrame frame;
        frame.data = picture;
        frame.key = true;
        frame.frameType = 1;
        output->WriteFrame(frame);
        output->Finish(TrackEnd());
        outputs.Commit();
        const ByteVector avi = Ravik::Test::ReadFile(outputs.PathFor(".avi"));
        EXPECT_EQ(Ravik::Test::HasPlainAviLayout(avi), c.plain) << c.sourceSize << (c.grows ? " growing" : "");
        EXPECT_EQ(avi.size(), (c.plain ? 224u : 4620u) + (8 + 8) + (8 + 16)) << c.sourceSize; // a frame chunk, idx1
    }
}

} // namespace
} // namespace Ravik
