#pragma once

#include "util/ByteVector.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Ravik {
namespace Test {

// Where one complete tag lies in an FLV file.
struct TagSpan {
    std::size_t start = 0;     // the tag header's first byte
    std::size_t bodyStart = 0; // start + 11
    std::size_t end = 0;       // one past the body: its previous-tag-size field follows
    std::uint8_t type = 0;
    std::uint32_t timestamp = 0;
};

// The complete tags of FLV bytes in file order, walked from the header's data offset as
// the demuxer walks them: a tag counts when its header and body are within the bytes.
// Empty for bytes shorter than the 9-byte header.
std::vector<TagSpan> WalkTagSpans(const ByteVector& file);

} // namespace Test
} // namespace Ravik
