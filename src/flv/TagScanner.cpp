#include "flv/TagScanner.h"

#include "flv/FlvFormat.h"
#include "util/ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace Ravik {

using namespace FlvFormat;

namespace {

// Enough for a PreviousTagSize and the header after it.
const std::size_t lookAhead = previousTagSizeSize + tagHeaderSize;

// The first bytes of a plausible tag header, and of a file header.
struct FirstByteTable {
    bool entries[256] = {};
    FirstByteTable()
    {
        for (int byte = 0; byte < 256; ++byte) {
            entries[byte] = IsPlausibleTagType(static_cast<std::uint8_t>(byte)) || byte == signature[0];
        }
    }
    bool operator[](std::uint8_t byte) const { return entries[byte]; }
};
const FirstByteTable mayStartHeader;

} // namespace

TagScanner::TagScanner(InputFile& input, SourceLength& length, const PreviousTagSizeHabit& habit,
                       std::uint32_t streamId)
    : input(input), length(length), habit(habit), streamId(streamId)
{
}

void TagScanner::LoadWindow(std::uint64_t offset)
{
    length.Release(offset);
    length.Reaches(offset + windowSize);
    windowStart = offset;
    windowLength = static_cast<std::size_t>(std::min<std::uint64_t>(windowSize, length.Known() - offset));
    input.Seek(offset);
    input.ReadBytes(window, static_cast<std::uint32_t>(windowLength));
}

// Successive windows overlap by a header less one byte, so that every offset is tried
// once with its whole header in view: the bytes are read once.
std::uint64_t TagScanner::FindNext(std::uint64_t from)
{
    std::uint64_t offset = from;
    while (length.Reaches(offset + tagHeaderSize)) {
        LoadWindow(offset);
        const std::size_t candidates = windowLength - (tagHeaderSize - 1);
        const std::uint8_t* data = window.data();
        for (std::size_t i = 0; i < candidates; ++i) {
            // Most bytes cannot start a header at all: one table lookup each.
            if (!mayStartHeader[data[i]]) {
                continue;
            }
            const std::uint8_t* bytes = data + i;
            if (bytes[0] == signature[0]) {
                if (IsConfirmedFileHeader(windowStart + i, bytes, windowLength - i)) {
                    return windowStart + i;
                }
            } else if (IsPlausibleAt(bytes, windowStart + i) && IsConfirmedTag(windowStart + i, bytes)) {
                return windowStart + i;
            }
        }
        offset = windowStart + candidates;
    }
    return length.Known();
}

bool TagScanner::IsPlausibleAt(const std::uint8_t* bytes, std::uint64_t offset)
{
    // The type and stream id first: most candidates fail there, before a stream is read on.
    return IsPlausibleTagHeader(bytes, offset, UINT64_MAX, streamId)
           && length.Reaches(offset + tagHeaderSize + ByteOrder::ReadUInt24BE(bytes + dataSizeOffset));
}

bool TagScanner::IsHeaderAt(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count)
{
    std::uint32_t dataOffset = 0;
    return (count >= tagHeaderSize && IsPlausibleAt(bytes, offset)) || IsFileHeader(bytes, count, dataOffset);
}

// At the tag's stated end: its PreviousTagSize and the next header, or the end of the file.
bool TagScanner::IsConfirmedTag(std::uint64_t offset, const std::uint8_t* header)
{
    const std::uint32_t dataSize = ByteOrder::ReadUInt24BE(header + dataSizeOffset);
    const std::uint64_t end = offset + tagHeaderSize + dataSize;
    std::uint8_t next[lookAhead];
    const std::size_t got = BytesAt(end, next, lookAhead);
    if (got < previousTagSizeSize) {
        return true;
    }
    if (habit.Known() && !habit.Matches(ByteOrder::ReadUInt32BE(next), dataSize)) {
        return false;
    }
    const std::uint64_t nextOffset = end + previousTagSizeSize;
    if (got < lookAhead) {
        return true; // no room for another tag
    }
    if (!IsHeaderAt(nextOffset, next + previousTagSizeSize, tagHeaderSize)) {
        return false;
    }
    if (habit.Known() || next[previousTagSizeSize] == signature[0]) {
        return true;
    }
    // No PreviousTagSize to trust: the header after the next one must be plausible too.
    const std::uint64_t second = nextOffset + tagHeaderSize
                                 + ByteOrder::ReadUInt24BE(next + previousTagSizeSize + dataSizeOffset)
                                 + previousTagSizeSize;
    std::uint8_t secondHeader[tagHeaderSize];
    const std::size_t secondGot = BytesAt(second, secondHeader, tagHeaderSize);
    return secondGot < tagHeaderSize || IsHeaderAt(second, secondHeader, secondGot);
}

// The first tag must follow where the header says the data starts.
bool TagScanner::IsConfirmedFileHeader(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count)
{
    std::uint32_t dataOffset = 0;
    if (!IsFileHeader(bytes, count, dataOffset)) {
        return false;
    }
    const std::uint64_t first = offset + dataOffset + previousTagSizeSize;
    std::uint8_t header[tagHeaderSize];
    const std::size_t got = BytesAt(first, header, tagHeaderSize);
    return got < tagHeaderSize || IsPlausibleAt(header, first);
}

std::size_t TagScanner::BytesAt(std::uint64_t offset, std::uint8_t* data, std::size_t count)
{
    if (!length.Reaches(offset + count) && offset >= length.Known()) {
        return 0;
    }
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, length.Known() - offset));
    if (offset >= windowStart && offset + count <= windowStart + windowLength) {
        std::memcpy(data, window.data() + (offset - windowStart), count);
        return count;
    }
    input.Seek(offset);
    return input.Peek(data, count);
}

} // namespace Ravik
