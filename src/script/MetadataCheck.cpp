/*
 * Holds what the metadata claims against what the tags show, field by field, and gives a verdict
 * for each. Compare reads each claim into one shared variable and hands it to Check with the
 * matching fact, the flag that says the fact is known, and a tolerance. Codec claims and codec
 * facts both pass through CanonicalCodec first, so that two spellings of one codec compare equal.
 * AllAgree and LooksTruncated only scan the verdicts: without metadata there are no checks, so the
 * first is true and the second false.
 */
#include "script/MetadataCheck.h"

#include "writer/Codec.h"

#include <algorithm>
#include <cmath>

namespace Ravik {

namespace {

// Packs the characters with the first in the highest byte: "avc1" gives 0x61766331. Four
// characters fill the value; with more, the first ones would be shifted out.
std::uint32_t FourCC(const std::string& text)
{
    std::uint32_t value = 0;
    for (const char c : text) {
        value = (value << 8) | static_cast<unsigned char>(c);
    }
    return value;
}

// Codec ids as numbers: FourCC strings become their numbers; the FourCCs of codecs
// that have a legacy id too count as that id (the codec row's), so "avc1" agrees with
// codec id 7.
double CanonicalCodec(double codec, bool video)
{
    // The range is tested before the cast because converting a double that does not fit the
    // integer type is undefined. A NaN fails the test too.
    const std::uint32_t value = codec >= 0 && codec <= 4294967295.0 ? static_cast<std::uint32_t>(codec) : 0;
    const Codec* row = FindCodec(video ? TrackKind::video : TrackKind::audio, value);
    // A codec without a row, or with a row whose legacyCode is negative, keeps the number it came
    // with.
    return row && row->legacyCode >= 0 ? row->MetadataCode() : codec;
}

// Takes the claim as a number or as a string of exactly four bytes. Anything else counts as not
// claimed and leaves value as it was.
bool ClaimedCodec(const AmfValue& metadata, const char* name, bool video, double& value)
{
    const AmfValue* property = metadata.Find(name);
    if (!property) {
        return false;
    }
    if (property->type == AmfValue::Type::number) {
        value = CanonicalCodec(property->number, video);
        return true;
    }
    if (property->IsString() && property->text.size() == 4) {
        value = CanonicalCodec(FourCC(property->text), video);
        return true;
    }
    return false;
}

// The stereo flag is looked at only when audiochannels gives no number.
bool ClaimedChannels(const AmfValue& metadata, double& value)
{
    if (metadata.NumberOf("audiochannels", value)) {
        return true;
    }
    const AmfValue* stereo = metadata.Find("stereo");
    if (stereo && stereo->type == AmfValue::Type::boolean) {
        value = stereo->boolean ? 2 : 1;
        return true;
    }
    return false;
}

// An unknown side is stored as 0, so a value left in claim by an earlier field does not reach the
// result. When a field is neither claimed nor shown, notClaimed wins. The tolerance is inclusive,
// and a claim of NaN fails the comparison and so differs.
ClaimCheck Check(const char* field, bool claimed, double claim, bool shown, double observed, double tolerance)
{
    ClaimCheck check;
    check.field = field;
    check.claimed = claimed ? claim : 0;
    check.observed = shown ? observed : 0;
    if (!claimed) {
        check.verdict = ClaimCheck::Verdict::notClaimed;
    } else if (!shown) {
        check.verdict = ClaimCheck::Verdict::notShown;
    } else {
        check.verdict = std::fabs(claim - observed) <= tolerance ? ClaimCheck::Verdict::agrees
                                                                 : ClaimCheck::Verdict::differs;
    }
    return check;
}

} // namespace

bool MetadataComparison::AllAgree() const
{
    return std::none_of(checks.begin(), checks.end(),
                        [](const ClaimCheck& check) { return check.verdict == ClaimCheck::Verdict::differs; });
}

bool MetadataComparison::LooksTruncated() const
{
    // A claim shorter than the tags differs as well, but only a longer one points to missing data.
    return std::any_of(checks.begin(), checks.end(), [](const ClaimCheck& check) {
        return check.field == "duration" && check.verdict == ClaimCheck::Verdict::differs
               && check.claimed > check.observed;
    });
}

namespace MetadataCheck {

MetadataComparison Compare(const AmfValue* metadata, std::uint64_t metadataOffset, const StreamFacts& facts)
{
    MetadataComparison comparison;
    if (!metadata || !metadata->HasProperties()) {
        return comparison;
    }
    comparison.hasMetadata = true;
    comparison.metadataOffset = metadataOffset;
    const AmfValue& claims = *metadata;
    double value = 0;

    const double duration = (facts.lastTime - facts.firstTime) / 1000.0;
    bool claimed = claims.NumberOf("duration", value);
    // The tolerance follows the claim, not the tags: a claim of 100 s allows 10 s, so 92 s agrees
    // and 88 s differs, while a claim of 5 s gets the minimum of 1 s.
    comparison.checks.push_back(
        Check("duration", claimed, value, facts.hasTimes, duration, std::max(1.0, std::fabs(value) * 0.1)));
    claimed = claims.NumberOf("width", value);
    comparison.checks.push_back(Check("width", claimed, value, facts.hasSize, facts.width, 0));
    claimed = claims.NumberOf("height", value);
    comparison.checks.push_back(Check("height", claimed, value, facts.hasSize, facts.height, 0));
    // The second name is tried only when the first gives no number. A claim of 30 allows 0.6, so
    // 29.97 agrees.
    claimed = claims.NumberOf("framerate", value) || claims.NumberOf("videoframerate", value);
    comparison.checks.push_back(
        Check("framerate", claimed, value, facts.hasFrameRate, facts.frameRate, std::fabs(value) * 0.02));
    claimed = claims.NumberOf("audiosamplerate", value);
    comparison.checks.push_back(Check("audiosamplerate", claimed, value, facts.hasAudioRate, facts.audioRate, 0));
    claimed = ClaimedChannels(claims, value);
    comparison.checks.push_back(
        Check("audiochannels", claimed, value, facts.hasAudioChannels, facts.audioChannels, 0));
    claimed = ClaimedCodec(claims, "videocodecid", true, value);
    comparison.checks.push_back(Check("videocodecid", claimed, value, facts.hasVideoCodec,
                                      CanonicalCodec(facts.videoCodec, true), 0));
    claimed = ClaimedCodec(claims, "audiocodecid", false, value);
    comparison.checks.push_back(Check("audiocodecid", claimed, value, facts.hasAudioCodec,
                                      CanonicalCodec(facts.audioCodec, false), 0));
    return comparison;
}

const char* VerdictName(ClaimCheck::Verdict verdict)
{
    switch (verdict) {
    case ClaimCheck::Verdict::agrees: return "agrees";
    case ClaimCheck::Verdict::differs: return "differs";
    case ClaimCheck::Verdict::notClaimed: return "not claimed";
    case ClaimCheck::Verdict::notShown: return "not shown by the tags";
    }
    return "";
}

} // namespace MetadataCheck

} // namespace Ravik
