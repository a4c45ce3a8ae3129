#pragma once

#include "util/ByteSpan.h"

#include <cstdint>

namespace Ravik {
namespace BitField {

// Bit position p is bit (7 - p % 8) of byte p / 8: position 0 is the most
// significant bit of the first byte.

// Reads n bits at position, right-aligned, and advances position by n.
// REQUIRES: 1 <= n, position % 8 + n <= 64, bytes position/8 .. (position+n-1)/8 exist.
std::uint64_t ReadBits(ByteSpan bytes, std::int32_t& position, std::int32_t n);

// The n bits starting at start, left-aligned in ceil(n / 8) bytes; bits after the n-th are 0.
// REQUIRES: n >= 1, bytes start/8 .. (start+n-1)/8 exist.
ByteVector CopyBits(ByteSpan bytes, std::int32_t start, std::int32_t n);

// The top n bits of the accumulator, right-aligned; the accumulator is shifted left by n.
// REQUIRES: 1 <= n <= 32.
std::uint32_t ShiftOutBits(std::uint64_t& accumulator, std::int32_t n);

} // namespace BitField
} // namespace Ravik
