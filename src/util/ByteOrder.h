#pragma once

#include "util/ByteSpan.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Ravik {
namespace ByteOrder {

// Big-endian reads of size bytes at a pointer. REQUIRES: the bytes exist.
inline std::uint32_t ReadUIntBE(const std::uint8_t* bytes, std::size_t size)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}
// The fixed sizes as plain loads: every tag header asks for several.
inline std::uint32_t ReadUInt16BE(const std::uint8_t* bytes)
{
    return (std::uint32_t{bytes[0]} << 8) | bytes[1];
}
inline std::uint32_t ReadUInt24BE(const std::uint8_t* bytes)
{
    return (std::uint32_t{bytes[0]} << 16) | (std::uint32_t{bytes[1]} << 8) | bytes[2];
}
inline std::uint32_t ReadUInt32BE(const std::uint8_t* bytes)
{
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    value = __builtin_bswap32(value);
#endif
    return value;
}
// REQUIRES: size <= 4 and bytes offset .. offset + size - 1 exist.
inline std::uint32_t ReadUIntBE(ByteSpan bytes, std::size_t offset, std::size_t size)
{
    return ReadUIntBE(bytes.data() + offset, size);
}
// Little-endian 16- and 32-bit reads. REQUIRES: the bytes exist.
inline std::uint32_t ReadUInt16LE(const std::uint8_t* bytes) { return bytes[0] | (std::uint32_t{bytes[1]} << 8); }
inline std::uint32_t ReadUInt32LE(const std::uint8_t* bytes)
{
    return ReadUInt16LE(bytes) | (ReadUInt16LE(bytes + 2) << 16);
}

// A count for a 32-bit field: larger values are stated as the largest it holds.
inline std::uint32_t SaturateToUInt32(std::uint64_t value)
{
    return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
}

// REQUIRES: bytes offset .. offset + 7 exist.
std::uint64_t ReadUInt64BE(ByteSpan bytes, std::size_t offset);

// Little-endian 16-bit value written over 2 bytes in place. REQUIRES: they exist.
inline void PutUInt16LE(std::uint8_t* bytes, std::uint16_t value)
{
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}
// Little-endian 32-bit value written over 4 bytes in place. REQUIRES: they exist.
inline void PutUInt32LE(std::uint8_t* bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}
// Big-endian 32-bit value written over 4 bytes in place. REQUIRES: they exist.
inline void PutUInt32BE(std::uint8_t* bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
}

// A four-character code written over 4 bytes in place. REQUIRES: they exist.
inline void PutFourCC(std::uint8_t* bytes, const char (&code)[5])
{
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(code[i]);
    }
}

ByteVector UInt64ToBytesBE(std::uint64_t value);
// The same 8 bytes into an array of the caller's, for a per-frame header that should
// not cost an allocation.
void UInt64ToBytesBE(std::uint64_t value, std::uint8_t (&bytes)[8]);
ByteVector UInt32ToBytesBE(std::uint32_t value);
ByteVector UInt64ToBytesLE(std::uint64_t value);
ByteVector UInt32ToBytesLE(std::uint32_t value);

} // namespace ByteOrder
} // namespace Ravik
