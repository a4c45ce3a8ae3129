#pragma once

#include "util/ByteVector.h"

#include <cstdint>

namespace Ravik {

// Moving an MP4's index (its moov box) in front of the media data it points into.
namespace Mp4IndexMove {

// Where the media data box begins in a file that starts with ftyp (and then maybe a free
// box that the muxer keeps for a 64-bit mdat size): the file's first bytes; 0 when they
// are not so.
std::uint64_t MediaDataStart(const ByteVector& head);

// The size of the box whose header is at offset at of bytes (a 64-bit size where it has
// one); 0 when the bytes end before its header.
std::uint64_t BoxSize(const ByteVector& bytes, std::uint64_t at);

// Adds delta to every chunk offset (stco, co64) in moov, a whole moov box. False, with
// moov unchanged, when the boxes do not nest as they should or a 32-bit offset would
// overflow.
bool ShiftChunkOffsets(ByteVector& moov, std::uint64_t delta);
// Whether ShiftChunkOffsets would succeed with delta; changes nothing.
bool CanShiftChunkOffsets(ByteVector& moov, std::uint64_t delta);

// Takes the trak of trackId (its tkhd's track_ID) out of moov, a whole moov box. False,
// with moov unchanged, when there is none.
bool RemoveTrack(ByteVector& moov, std::uint32_t trackId);

} // namespace Mp4IndexMove

} // namespace Ravik
