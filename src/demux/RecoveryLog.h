#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {

// What the walk did to read past damage and joins, told as one warning per kind of event:
// where it first happened and how often.
class RecoveryLog {
public:
    // Bytes from offset on that held no intact tag.
    void SkippedDamage(std::uint64_t offset, std::uint64_t size);
    // The header's data offset pointed to expected, the first tag was found at found.
    void MissedFirstTag(std::uint64_t expected, std::uint64_t found);
    // The header's data offset pointed to expected, where no tag fits before the end,
    // and no tag was found anywhere after the header.
    void NoTagFound(std::uint64_t expected);
    // Another file's header at offset.
    void SkippedFileHeader(std::uint64_t offset);
    // A new recording begins at the tag at offset: the timeline continues.
    void ContinuedTimeline(std::uint64_t offset);
    // The tag at offset has a stamp far from both its neighbours'.
    void LoneTimestamp(std::uint64_t offset);
    // A tag at offset whose audio format or video codec is not its stream's.
    void SkippedOtherFormat(bool audio, std::uint64_t offset);
    // The source ended at offset, before the size it had when reading began.
    void SourceShrank(std::uint64_t offset);

    void AppendWarnings(std::vector<std::string>& warnings) const;

private:
    struct Event {
        std::uint64_t count = 0;
        std::uint64_t offset = 0; // of the first
        std::uint64_t size = 0;   // of the first
        void Add(std::uint64_t at, std::uint64_t bytes = 0);
    };

    Event damage;
    Event missedFirstTag; // offset: where it was expected, size: where it was
    Event noTag;          // offset: where the first tag was expected
    Event fileHeaders;
    Event timelineJoins;
    Event loneTimestamps;
    Event otherAudioFormats;
    Event otherVideoCodecs;
    Event shrink;
};

} // namespace Ravik
