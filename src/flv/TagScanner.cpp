#include "flv/TagScanner.h"

#include "flv/FlvFormat.h"
#include "util/ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace Ravik {

using namespace FlvFormat;

namespace {

// How many candidates wait for their bytes at once.
const std::size_t lineLength = 32;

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
    windowStart = offset;
    length.Release(offset);
    length.Reaches(offset + windowSize);
    windowLength = static_cast<std::size_t>(std::min<std::uint64_t>(windowSize, length.Known() - offset));
    input.Seek(offset);
    input.ReadBytes(window, static_cast<std::uint32_t>(windowLength));
}

// Successive windows overlap by a header less one byte, so that every offset is tried
// once with its whole header in view: the bytes are read once. A scan that starts again
// within the window it ended in reads nothing again.
std::uint64_t TagScanner::FindNext(std::uint64_t from)
{
    std::uint64_t offset = from;
    while (length.Reaches(offset + tagHeaderSize)) {
        const bool inWindow = windowLength >= tagHeaderSize && offset >= windowStart
                              && offset - windowStart < windowLength - (tagHeaderSize - 1);
        if (!inWindow) {
            // A hole of a sparse file holds no tag: the scan goes on where data is.
            const std::uint64_t data = input.NextData(offset);
            if (data == UINT64_MAX || !length.Reaches(data + tagHeaderSize)) {
                return length.Known();
            }
            LoadWindow(data);
            if (input.ReadPastEnd()) {
                return length.Known(); // the source shrank or failed: the reader tells
            }
            offset = data;
        }
        const std::size_t candidates = windowLength - (tagHeaderSize - 1);
        const std::uint8_t* data = window.data();
        // The bytes a candidate is checked against lie anywhere up to 16 MiB on: a few
        // candidates wait in line while those bytes are fetched, and are confirmed in order.
        std::size_t waiting[lineLength];
        std::size_t first = 0;
        std::size_t count = 0;
        for (std::size_t i = static_cast<std::size_t>(offset - windowStart); i < candidates; ++i) {
            // Most bytes cannot start a header at all: one table lookup each.
            if (!mayStartHeader[data[i]]) {
                continue;
            }
            const std::uint8_t* bytes = data + i;
            if (bytes[0] != signature[0]) {
                if (!IsPlausibleAt(bytes, windowStart + i)) {
                    continue;
                }
                input.PrefetchAt(windowStart + i + tagHeaderSize + ByteOrder::ReadUInt24BE(bytes + dataSizeOffset));
            }
            if (count == lineLength) {
                if (IsConfirmedAt(waiting[first])) {
                    return windowStart + waiting[first];
                }
                first = (first + 1) % lineLength;
                --count;
            }
            waiting[(first + count) % lineLength] = i;
            ++count;
        }
        for (; count != 0; --count, first = (first + 1) % lineLength) {
            if (IsConfirmedAt(waiting[first])) {
                return windowStart + waiting[first];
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

// A candidate at index of the window: a plausible tag header, or a file header's first byte.
bool TagScanner::IsConfirmedAt(std::size_t index)
{
    const std::uint8_t* bytes = window.data() + index;
    if (bytes[0] == signature[0]) {
        return IsConfirmedFileHeader(windowStart + index, bytes, windowLength - index);
    }
    return IsConfirmedTag(windowStart + index, bytes);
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
    return input.PeekAt(offset, data, count);
}

} // namespace Ravik
