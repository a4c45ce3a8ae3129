/*
 * Walks the tags of an FLV file by their size fields and notes where each lies, stopping at the
 * first that is cut short.
 */
#include "support/TagSpans.h"

namespace Ravik {
namespace Test {

namespace {

std::uint64_t BigEndian(const ByteVector& bytes, std::size_t at, int size)
{
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
        value = (value << 8) | bytes[at + i];
    }
    return value;
}

} // namespace

std::vector<TagSpan> WalkTagSpans(const ByteVector& file)
{
    std::vector<TagSpan> tags;
    if (file.size() < 9) {
        return tags;
    }
    // The 4 skips the size field before the first tag: a data offset of 9 gives 13.
    std::uint64_t position = BigEndian(file, 5, 4) + 4;
    while (position + 11 <= file.size()) {
        const std::uint64_t size = BigEndian(file, position + 1, 3);
        if (position + 11 + size > file.size()) {
            break;
        }
        TagSpan tag;
        tag.start = static_cast<std::size_t>(position);
        tag.bodyStart = tag.start + 11;
        tag.end = tag.bodyStart + static_cast<std::size_t>(size);
        tag.type = file[tag.start];
        // The fourth timestamp byte is the highest: 00 00 28 followed by 01 gives 0x01000028.
        tag.timestamp = static_cast<std::uint32_t>(file[tag.start + 7]) << 24
            | static_cast<std::uint32_t>(BigEndian(file, tag.start + 4, 3));
        tags.push_back(tag);
        position = tag.end + 4;
    }
    return tags;
}

} // namespace Test
} // namespace Ravik
