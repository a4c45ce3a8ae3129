#include "support/FlvTags.h"

namespace Ravik {
namespace Test {

namespace {

std::uint32_t BigEndian(const ByteVector& bytes, std::size_t offset, int size)
{
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) {
        value = (value << 8) | bytes[offset + static_cast<std::size_t>(i)];
    }
    return value;
}

} // namespace

std::vector<FlvTag> ReadFlvTags(const ByteVector& file)
{
    std::vector<FlvTag> tags;
    if (file.size() < 9) {
        return tags;
    }
    // header: "FLV", version, flags, data offset (4); then previous-tag-size (4) before each tag
    std::size_t position = BigEndian(file, 5, 4) + 4;
    while (position + 11 <= file.size()) {
        FlvTag tag;
        tag.type = file[position];
        const std::uint32_t size = BigEndian(file, position + 1, 3);
        tag.timestamp = (static_cast<std::uint32_t>(file[position + 7]) << 24) | BigEndian(file, position + 4, 3);
        if (position + 11 + size > file.size()) {
            break;
        }
        const auto begin = file.begin() + static_cast<std::ptrdiff_t>(position + 11);
        tag.body.assign(begin, begin + size);
        tags.push_back(std::move(tag));
        position += 11 + size + 4;
    }
    return tags;
}

} // namespace Test
} // namespace Ravik
