// The metadata's claims against what the tags show: tolerances, codec ids as numbers or
// FourCCs, channels as a count or "stereo".
#include "script/MetadataCheck.h"

#include "flv/Amf0Reader.h"
#include "support/Amf0Builder.h"

#include <gtest/gtest.h>

#include <string>

namespace Ravik {
namespace {

using namespace Ravik::Test::Amf0;
using Verdict = ClaimCheck::Verdict;

// Joins all checks in the order Compare lists them, so one string comparison covers the verdicts,
// the field names and their order. A new or moved check changes the expected texts below.
std::string Verdicts(const MetadataComparison& comparison)
{
    std::string text;
    for (const ClaimCheck& check : comparison.checks) {
        text += check.field + "=" + MetadataCheck::VerdictName(check.verdict) + ";";
    }
    return text;
}

// Goes through AMF0 bytes and the real reader instead of filling an AmfValue by hand, so the
// claims have the form a file would give. The name onMetaData is not among the values, which makes
// the array the first one; at(0) throws if the reader delivers none.
AmfValue Metadata(const Properties& properties)
{
    const ByteVector body = ScriptBody("onMetaData", {EcmaArray(properties)});
    return Amf0Reader::ReadScriptTag(ByteSpan(body)).values.at(0);
}

StreamFacts Facts()
{
    // Times are in milliseconds, so the observed duration is 9.96 s. Each has flag decides whether
    // its fact counts: clearing hasSize is enough to hide the size, though width and height stay
    // filled.
    StreamFacts facts;
    facts.hasTimes = true;
    facts.firstTime = 0;
    facts.lastTime = 9960;
    facts.hasSize = true;
    facts.width = 640;
    facts.height = 360;
    facts.hasFrameRate = true;
    facts.frameRate = 29.97;
    facts.hasAudioRate = true;
    facts.audioRate = 44100;
    facts.hasAudioChannels = true;
    facts.audioChannels = 2;
    facts.hasVideoCodec = true;
    facts.videoCodec = 7;
    facts.hasAudioCodec = true;
    facts.audioCodec = 0x6D703461; // mp4a from an Enhanced FLV track
    return facts;
}

TEST(MetadataCheckTest, AgreesWithinTheTolerances)
{
    // Each claim agrees in its own way: 10.9 s is 0.94 s off, 30 is near enough to 29.97, stereo
    // true means two channels, "avc1" is codec 7, and codec 10 and mp4a both stand for AAC.
    const AmfValue metadata = Metadata({{"duration", Number(10.9)},   {"width", Number(640)},
                                        {"height", Number(360)},      {"framerate", Number(30)},
                                        {"audiosamplerate", Number(44100)}, {"stereo", Boolean(true)},
                                        {"videocodecid", String("avc1")}, {"audiocodecid", Number(10)}});
    const MetadataComparison comparison = MetadataCheck::Compare(&metadata, 13, Facts());
    EXPECT_EQ(Verdicts(comparison), "duration=agrees;width=agrees;height=agrees;framerate=agrees;"
                                    "audiosamplerate=agrees;audiochannels=agrees;videocodecid=agrees;"
                                    "audiocodecid=agrees;");
    EXPECT_TRUE(comparison.AllAgree());
    EXPECT_FALSE(comparison.LooksTruncated());
    EXPECT_EQ(comparison.metadataOffset, 13u);
}

TEST(MetadataCheckTest, ShowsATruncatedFileAndLyingFields)
{
    // The rate is claimed as videoframerate but reported as framerate. Height is neither claimed
    // nor shown, and the missing claim decides its verdict.
    const AmfValue metadata = Metadata({{"duration", Number(60)}, {"width", Number(1280)},
                                        {"videoframerate", Number(25)}, {"audiochannels", Number(1)},
                                        {"videocodecid", Number(12)}});
    StreamFacts facts = Facts();
    facts.hasSize = false;
    const MetadataComparison comparison = MetadataCheck::Compare(&metadata, 13, facts);
    EXPECT_EQ(Verdicts(comparison), "duration=differs;width=not shown by the tags;height=not claimed;"
                                    "framerate=differs;audiosamplerate=not claimed;audiochannels=differs;"
                                    "videocodecid=differs;audiocodecid=not claimed;");
    EXPECT_TRUE(comparison.LooksTruncated());
    EXPECT_EQ(comparison.checks[0].claimed, 60);
    // Compared exactly, without a tolerance: 9960 divided by 1000 rounds to the same double as the
    // literal 9.96, while multiplying by 0.001 might miss it in the last bit.
    EXPECT_EQ(comparison.checks[0].observed, 9.96);
    // A live writer's 0 differs too, but is no truncation; a second off is within max(1 s, 10 %).
    const AmfValue live = Metadata({{"duration", Number(0)}});
    EXPECT_FALSE(MetadataCheck::Compare(&live, 13, facts).LooksTruncated());
    EXPECT_EQ(MetadataCheck::Compare(&live, 13, facts).checks[0].verdict, Verdict::differs);
    // 8.97 is 0.99 s short of the observed 9.96, just inside the one second allowance.
    const AmfValue close = Metadata({{"duration", Number(8.97)}});
    EXPECT_EQ(MetadataCheck::Compare(&close, 13, facts).checks[0].verdict, Verdict::agrees);
}

TEST(MetadataCheckTest, WithoutMetadataThereIsNothingToCompare)
{
    EXPECT_FALSE(MetadataCheck::Compare(nullptr, 0, Facts()).hasMetadata);
    // A value that is present but is a bare number holds no named fields, so it counts as no
    // metadata, just like a null pointer.
    AmfValue number;
    number.type = AmfValue::Type::number;
    EXPECT_FALSE(MetadataCheck::Compare(&number, 0, Facts()).hasMetadata);
}

} // namespace
} // namespace Ravik
