#pragma once

#include "flv/AmfValue.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {

// What the audio and video tags of a file show, to hold the metadata's claims against.
// Each field counts only when its flag says it is known.
struct StreamFacts {
    bool hasTimes = false;
    std::uint32_t firstTime = 0, lastTime = 0; // milliseconds, of the audio and video tags
    bool hasSize = false;
    std::uint32_t width = 0, height = 0; // of the first picture whose header gives it
    bool hasFrameRate = false;
    double frameRate = 0;
    bool hasAudioRate = false;
    std::uint32_t audioRate = 0;
    bool hasAudioChannels = false;
    std::uint32_t audioChannels = 0;
    bool hasVideoCodec = false;
    std::uint32_t videoCodec = 0; // legacy codec id, or the Enhanced FLV FourCC as a number
    bool hasAudioCodec = false;
    std::uint32_t audioCodec = 0; // legacy sound format, or the FourCC
};

// One claim of the metadata beside what the tags show.
struct ClaimCheck {
    enum class Verdict { agrees, differs, notClaimed, notShown };
    std::string field; // "duration", "width", "height", "framerate", "audiosamplerate", "audiochannels",
                       // "videocodecid", "audiocodecid"
    Verdict verdict = Verdict::notClaimed;
    double claimed = 0;  // when claimed: seconds, pixels, frames per second, Hz, channels, codec
    double observed = 0; // when shown
};

// The first onMetaData tag's claims against the tags: a duration far beyond the tags is
// a truncated file (or a lying writer), 0 a live recording.
struct MetadataComparison {
    bool hasMetadata = false;
    std::uint64_t metadataOffset = 0; // of the onMetaData tag compared
    std::vector<ClaimCheck> checks;   // every field above, in that order

    bool AllAgree() const;
    // A duration that exceeds the tags' by more than the tolerance.
    bool LooksTruncated() const;
};

namespace MetadataCheck {

// Durations agree within max(1 s, 10 %); frame rates within 2 %; the rest exactly.
MetadataComparison Compare(const AmfValue* metadata, std::uint64_t metadataOffset, const StreamFacts& facts);
const char* VerdictName(ClaimCheck::Verdict verdict);

} // namespace MetadataCheck

} // namespace Ravik
