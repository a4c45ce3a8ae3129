#pragma once

#include "util/ByteSpan.h"

#include <cstdint>

namespace Ravik {

// The picture size, cropping applied, of the first sequence parameter set of an H.264
// (avcC) or HEVC (hvcC) configuration record; false, with width and height unchanged,
// for a record without a readable one.
bool ParseAvcRecordSize(ByteSpan record, std::uint32_t& width, std::uint32_t& height);
bool ParseHevcRecordSize(ByteSpan record, std::uint32_t& width, std::uint32_t& height);

} // namespace Ravik
