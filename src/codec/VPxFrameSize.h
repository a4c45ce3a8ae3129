#pragma once

#include "util/ByteSpan.h"

#include <cstdint>

namespace Ravik {

struct PictureSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The picture size a VP8 key frame states; false for an inter frame or a frame too short.
bool ReadVP8KeyFrameSize(ByteSpan frame, PictureSize& size);
// The picture size the uncompressed header of a VP9 key frame states; false for any other
// frame (inter, intra-only, shown again) or a header cut short or without its sync code.
bool ReadVP9KeyFrameSize(ByteSpan frame, PictureSize& size);

} // namespace Ravik
