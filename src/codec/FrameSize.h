#pragma once

#include "util/ByteSpan.h"

#include <cstddef>
#include <cstdint>

namespace Ravik {

// The picture size of a Sorenson H.263 frame (the FLV payload after its first byte);
// false, with width and height unchanged, when the payload has no picture header.
bool ParseH263Size(ByteSpan payload, std::uint32_t& width, std::uint32_t& height);

// The picture size of a Screen Video frame (the FLV payload after its first byte): the
// 12-bit image width and height after the 4-bit block sizes, big-endian; false, with
// width and height unchanged, for a payload shorter than those 4 bytes.
bool ParseScreenVideoSize(ByteSpan payload, std::uint32_t& width, std::uint32_t& height);

// The coded size of a VP6 key frame whose frame header starts at headerOffset (1 for
// codec 4, after the adjustment byte; 4 for codec 5, after the alpha offset too);
// false, with width and height unchanged, for an inter frame or a short payload.
bool ParseVP6Size(ByteSpan payload, std::size_t headerOffset, std::uint32_t& width, std::uint32_t& height);

// The pixels a VP6 adjustment byte says to crop: right in the high 4 bits, bottom in the low 4.
struct VP6Cropping {
    int right = 0;
    int bottom = 0;
};
VP6Cropping VP6CroppingOf(std::uint8_t adjustment);

} // namespace Ravik
