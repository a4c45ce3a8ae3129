/*
 * Judges whether bytes can be an FLV file header, a tag header or the size field that follows a
 * tag. For that field, Observe narrows a mask of habits to those shared by the values seen so far,
 * and Matches accepts a value that shows at least one remaining habit.
 */
#include "demux/TagPlausibility.h"

#include "demux/FlvFormat.h"
#include "util/ByteOrder.h"

#include <cstring>

namespace Ravik {

using namespace FlvFormat;

namespace {

const std::uint32_t maxDataOffset = 1024;
enum Habit : unsigned { exactSize = 1, fourMore = 2, zero = 4, sameDifference = 8 };

} // namespace

TagHeader ParseTagHeader(const std::uint8_t* bytes)
{
    TagHeader header;
    header.type = bytes[0];
    header.dataSize = ByteOrder::ReadUInt24BE(bytes + dataSizeOffset);
    // The extension byte holds the top eight bits: 01 with 00 00 02 gives 0x01000002.
    header.timestamp = (std::uint32_t{bytes[timestampExtensionOffset]} << 24)
                       | ByteOrder::ReadUInt24BE(bytes + timestampOffset);
    header.streamId = ByteOrder::ReadUInt24BE(bytes + streamIdOffset);
    return header;
}

bool IsPlausibleTagHeader(const std::uint8_t* bytes, std::uint64_t offset, std::uint64_t fileLength,
                          std::uint32_t streamId)
{
    if (!IsPlausibleTagType(bytes[0]) || ByteOrder::ReadUInt24BE(bytes + streamIdOffset) != streamId) {
        return false;
    }
    // The sum is 64-bit, so it holds beyond 4 GiB; the size field after the tag is not counted, so
    // a last tag may lack it.
    const std::uint64_t end = offset + tagHeaderSize + ByteOrder::ReadUInt24BE(bytes + dataSizeOffset);
    return end <= fileLength;
}

bool IsFileHeader(const std::uint8_t* bytes, std::size_t count, std::uint32_t& dataOffset)
{
    if (count < headerSize || std::memcmp(bytes, signature, sizeof signature) != 0) {
        return false;
    }
    const std::uint32_t offset = ByteOrder::ReadUInt32BE(bytes + dataOffsetOffset);
    // On false, dataOffset keeps the caller's value.
    if (offset < headerSize || offset > maxDataOffset) {
        return false;
    }
    dataOffset = offset;
    return true;
}

namespace {

std::int64_t DifferenceFromExact(std::uint32_t previousTagSize, std::uint32_t dataSize)
{
    // Signed, so a field below the exact size gives a negative difference: 0 after 100 data bytes
    // gives -111.
    return std::int64_t{previousTagSize} - (std::int64_t{dataSize} + static_cast<std::int64_t>(tagHeaderSize));
}

unsigned CommonHabitsOf(std::int64_t difference, std::uint32_t previousTagSize)
{
    return (difference == 0 ? exactSize : 0u) | (difference == 4 ? fourMore : 0u) | (previousTagSize == 0 ? zero : 0u);
}

} // namespace

unsigned PreviousTagSizeHabit::HabitsOf(std::uint32_t previousTagSize, std::uint32_t dataSize) const
{
    const std::int64_t difference = DifferenceFromExact(previousTagSize, dataSize);
    return CommonHabitsOf(difference, previousTagSize) | (observed && difference == firstDifference ? sameDifference : 0u);
}

// Uses no history, so a constant but unusual difference fails here though Matches may accept it.
bool PreviousTagSizeHabit::IsPlausible(std::uint32_t previousTagSize, std::uint32_t dataSize)
{
    return CommonHabitsOf(DifferenceFromExact(previousTagSize, dataSize), previousTagSize) != 0;
}

// A habit once broken never returns: after 100 data bytes each, 111 and then 115 leave no bit, and
// Matches refuses every later value.
void PreviousTagSizeHabit::Observe(std::uint32_t previousTagSize, std::uint32_t dataSize)
{
    // The first value sets the difference that the later ones must repeat.
    habits &= observed ? HabitsOf(previousTagSize, dataSize)
                       : CommonHabitsOf(DifferenceFromExact(previousTagSize, dataSize), previousTagSize) | sameDifference;
    if (!observed) {
        observed = true;
        firstDifference = DifferenceFromExact(previousTagSize, dataSize);
    }
}

bool PreviousTagSizeHabit::Matches(std::uint32_t previousTagSize, std::uint32_t dataSize) const
{
    return (HabitsOf(previousTagSize, dataSize) & habits) != 0;
}

} // namespace Ravik
