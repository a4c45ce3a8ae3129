#pragma once

#include "util/ByteSpan.h"

#include <cstdint>
#include <vector>

namespace Ravik {

// Where the frames of an FLV Speex payload lie: Speex frames back to back at bit level.
// Elements, most significant bit first:
//   0 + 4-bit submode 1..8 (or 0)  narrow-band layer, starts a frame
//   1 + 3-bit submode 1..4 (or 0)  wide-band layer, belongs to the frame before it
//   0 + 1110 + 4-bit code          in-band signal, a number of bits by code follows
//   0 + 1101 + 5-bit n             user in-band block, 8 * n bits follow
//   0 + 1111                       terminator: the rest of the payload is padding
// A frame runs from a narrow-band layer up to the next one. Fills bounds with where each
// frame starts, then where the last one ends (bit positions; empty for no frame); false
// when the payload is not valid Speex.
// REQUIRES: payload.size() < 2^28 (FLV tag bodies are below 2^24 bytes).
bool FindSpeexFrames(ByteSpan payload, std::vector<std::int32_t>& bounds);

} // namespace Ravik
