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
    // The size bytes from offset to the end of the source were not read as tags, for
    // why (Messages::remainderCutTag, ...).
    void UnreadRemainder(std::uint64_t offset, std::uint64_t size, const char* why);

    // The bytes not read as tags: skipped damage and an unread remainder, in all, and
    // the first of them; 0 and 0 when every byte was read.
    bool FoundNoTag() const { return noTag.count != 0; }
    std::uint64_t BytesNotRead() const { return damage.totalSize + remainder.totalSize; }
    std::uint64_t FirstByteNotRead() const { return damage.count != 0 ? damage.offset : remainder.offset; }

    void AppendWarnings(std::vector<std::string>& warnings) const;

    // One kind of event as a machine reads it: the warning's code and text, how often it
    // happened, where first, and for damage the bytes skipped in all and where each
    // region began (the first maxOffsets of them).
    struct Summary {
        std::string code;
        std::string text;
        std::uint64_t count = 0;
        std::uint64_t offset = 0;
        std::uint64_t bytes = 0;
        std::vector<std::uint64_t> offsets;
    };
    static const std::size_t maxOffsets = 1000;
    // In the order of the warnings.
    std::vector<Summary> Summaries() const;

private:
    struct Event {
        std::uint64_t count = 0;
        std::uint64_t offset = 0; // of the first
        std::uint64_t size = 0;   // of the first
        std::uint64_t totalSize = 0;
        std::vector<std::uint64_t> offsets; // the first maxOffsets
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
    Event remainder; // offset and size: the bytes not read at the end
    const char* remainderWhy = "";
};

} // namespace Ravik
