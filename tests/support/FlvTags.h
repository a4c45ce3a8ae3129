#pragma once

#include "util/ByteVector.h"

#include <cstdint>
#include <vector>

namespace Ravik {
namespace Test {

struct FlvTag {
    std::uint8_t type = 0; // 8 audio, 9 video, 18 script data
    std::uint32_t timestamp = 0;
    ByteVector body; // the whole tag body, first byte included
};

// The complete tags of an FLV file in file order (a cut-off last tag is left out).
std::vector<FlvTag> ReadFlvTags(const ByteVector& file);

} // namespace Test
} // namespace Ravik
