#pragma once

#include "codec/RandomAccess.h"
#include "util/ByteSpan.h"

#include <cstddef>
#include <cstdint>

namespace Ravik {

// The picture size, cropping applied, of the first sequence parameter set of an H.264
// (avcC) or HEVC (hvcC) configuration record; false, with width and height unchanged,
// for a record without a readable one.
bool ParseAvcRecordSize(ByteSpan record, std::uint32_t& width, std::uint32_t& height);
bool ParseHevcRecordSize(ByteSpan record, std::uint32_t& width, std::uint32_t& height);
// The same from the first SPS among Annex B units: a sequence header stored with start
// codes instead of a configuration record.
bool ParseAnnexBSize(ByteSpan units, NalCodec codec, std::uint32_t& width, std::uint32_t& height);
// The same from the first SPS among a picture's units (each behind a length of
// lengthSize bytes, or Annex B): a picture that carries its parameter sets.
bool ParsePictureSize(ByteSpan picture, std::size_t lengthSize, NalCodec codec, std::uint32_t& width,
                      std::uint32_t& height);

} // namespace Ravik
