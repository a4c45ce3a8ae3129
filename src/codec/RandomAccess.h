#pragma once

#include "util/ByteSpan.h"

#include <cstddef>

namespace Ravik {

// Where a decoder can start an H.264 or HEVC stream: a picture with an IDR slice (H.264
// NAL unit type 5), an IRAP picture (HEVC types 16 to 23: BLA, IDR, CRA), or a recovery
// point SEI message (payload type 6, in H.264 unit type 6 or HEVC prefix SEI type 39).
enum class NalCodec { h264, hevc };

// Whether a sequence header holds Annex B units (start codes before an SPS and a PPS)
// where a configuration record belongs, as some muxers write it: a record begins with
// its version, 1, never with a start code.
bool IsAnnexBRecord(ByteSpan record);
// The NAL length size (1 to 4) a configuration record (avcC, hvcC) declares; 4 for a
// record too short to say and for an Annex B one (its pictures come with start codes).
std::size_t NalLengthSizeOf(ByteSpan record, NalCodec codec);
// Whether the units of one picture, each behind a big-endian length of lengthSize bytes,
// hold a random-access unit. Units cut short end the search; a picture whose lengths do
// not add up and that begins with a start code is searched as Annex B.
bool IsRandomAccessPicture(ByteSpan units, std::size_t lengthSize, NalCodec codec);

} // namespace Ravik
