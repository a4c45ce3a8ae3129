#pragma once

// What a tag header must look like to be believed, judged from its bytes alone, and
// which PreviousTagSize values a file writes. Used to tell damage from tags.

#include "flv/FlvFormat.h"
#include "util/ByteOrder.h"

#include <cstddef>
#include <cstdint>

namespace Ravik {

// The fields of an 11-byte tag header (layout in FlvFormat.h).
struct TagHeader {
    std::uint8_t type = 0; // the whole type byte, filter bit included
    std::uint32_t dataSize = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t streamId = 0;
};

// REQUIRES: bytes holds 11 bytes. Inline: the walk parses every tag.
// The timestamp of a tag header: the extension byte is bits 24 to 31.
inline std::uint32_t StampOf(const std::uint8_t* header)
{
    return (std::uint32_t{header[FlvFormat::timestampExtensionOffset]} << 24)
           | ByteOrder::ReadUInt24BE(header + FlvFormat::timestampOffset);
}

inline TagHeader ParseTagHeader(const std::uint8_t* bytes)
{
    TagHeader header;
    header.type = bytes[0];
    header.dataSize = ByteOrder::ReadUInt24BE(bytes + FlvFormat::dataSizeOffset);
    header.timestamp = StampOf(bytes);
    header.streamId = ByteOrder::ReadUInt24BE(bytes + FlvFormat::streamIdOffset);
    return header;
}

// Audio (8), video (9) or script data (18), with or without the filter bit. Bodies are
// not judged, so Enhanced FLV tags pass like legacy ones.
inline bool IsPlausibleTagType(std::uint8_t typeByte)
{
    const int type = typeByte & ~0x20; // without the filter bit
    return type == 8 || type == 9 || type == 18;
}

// A header at offset that a scan may believe: a plausible type, the file's stream id,
// and a body that ends within the file. REQUIRES: bytes holds 11 bytes.
bool IsPlausibleTagHeader(const std::uint8_t* bytes, std::uint64_t offset, std::uint64_t fileLength,
                          std::uint32_t streamId);

// "FLV", version 1 and a data offset of 9 to 1024 in count >= 9 bytes: the header of
// another file, as where recordings are joined. Sets dataOffset when true.
bool IsFileHeader(const std::uint8_t* bytes, std::size_t count, std::uint32_t& dataOffset);

// Which PreviousTagSize values a file writes, learned from the tags the walk trusts: the
// exact size (11 + data size), 4 bytes more (some servers), 0 (others), or any other
// constant difference from the exact size.
// Inline: the walk asks for every tag.
class PreviousTagSizeHabit {
public:
    // Exact, 4 more or 0: what a file may write before its habit is known.
    static bool IsPlausible(std::uint32_t previousTagSize, std::uint32_t dataSize)
    {
        return CommonHabitsOf(DifferenceFromExact(previousTagSize, dataSize), previousTagSize) != 0;
    }

    void Observe(std::uint32_t previousTagSize, std::uint32_t dataSize)
    {
        // The first value sets the difference that the later ones must repeat.
        const std::int64_t difference = DifferenceFromExact(previousTagSize, dataSize);
        if (!observed) {
            observed = true;
            firstDifference = difference;
        }
        habits &= HabitsOf(previousTagSize, dataSize);
    }
    // False when the values seen so far follow no habit.
    bool Known() const { return habits != 0; }
    // A habit was learned from the values seen: a value may break it.
    bool Learned() const { return observed && habits != 0; }
    // The value follows a habit that every value seen so far followed (before the first
    // is seen: exact, 4 more or 0).
    bool Matches(std::uint32_t previousTagSize, std::uint32_t dataSize) const
    {
        return (HabitsOf(previousTagSize, dataSize) & habits) != 0;
    }

private:
    enum Habit : unsigned { exactSize = 1, fourMore = 2, zero = 4, sameDifference = 8 };

    static std::int64_t DifferenceFromExact(std::uint32_t previousTagSize, std::uint32_t dataSize)
    {
        return std::int64_t{previousTagSize} - (std::int64_t{dataSize} + 11); // tag header: 11 bytes
    }
    static unsigned CommonHabitsOf(std::int64_t difference, std::uint32_t previousTagSize)
    {
        return (difference == 0 ? exactSize : 0u) | (difference == 4 ? fourMore : 0u)
               | (previousTagSize == 0 ? zero : 0u);
    }
    unsigned HabitsOf(std::uint32_t previousTagSize, std::uint32_t dataSize) const
    {
        const std::int64_t difference = DifferenceFromExact(previousTagSize, dataSize);
        return CommonHabitsOf(difference, previousTagSize)
               | (observed && difference == firstDifference ? sameDifference : 0u);
    }

    unsigned habits = 15; // bit 0 exact, bit 1 four more, bit 2 zero, bit 3 the first one's difference
    bool observed = false;
    std::int64_t firstDifference = 0; // from the exact size, of the first value seen
};

} // namespace Ravik
