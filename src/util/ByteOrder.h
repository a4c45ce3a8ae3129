#pragma once

#include "util/ByteVector.h"

#include <cstdint>

namespace Ravik {
namespace ByteOrder {

// REQUIRES: bytes offset .. offset + 7 exist in the vector.
std::uint64_t ReadUInt64BE(const ByteVector& bytes, std::size_t offset);

ByteVector UInt64ToBytesBE(std::uint64_t value);
// The same 8 bytes into an array of the caller's, for a per-frame header that should
// not cost an allocation.
void UInt64ToBytesBE(std::uint64_t value, std::uint8_t (&bytes)[8]);
ByteVector UInt32ToBytesBE(std::uint32_t value);
ByteVector UInt64ToBytesLE(std::uint64_t value);
ByteVector UInt32ToBytesLE(std::uint32_t value);

} // namespace ByteOrder
} // namespace Ravik
