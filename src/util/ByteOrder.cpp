#include "util/ByteOrder.h"

namespace Ravik {
namespace ByteOrder {

std::uint64_t ReadUInt64BE(ByteSpan bytes, std::size_t offset)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        value = (value << 8) | bytes[offset + i];
    }
    return value;
}

namespace {

ByteVector ToBigEndian(std::uint64_t value, int size)
{
    ByteVector bytes(size);
    for (int i = size - 1; i >= 0; --i) {
        bytes[i] = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
    return bytes;
}

ByteVector ToLittleEndian(std::uint64_t value, int size)
{
    ByteVector bytes(size);
    for (int i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
    return bytes;
}

} // namespace

ByteVector UInt64ToBytesBE(std::uint64_t value) { return ToBigEndian(value, 8); }

// Spelt out byte by byte, and out of line, so that the compiler makes it one 8-byte
// store: a caller reading the bytes back from eight separate stores stalls.
void UInt64ToBytesBE(std::uint64_t value, std::uint8_t (&bytes)[8])
{
    bytes[0] = static_cast<std::uint8_t>(value >> 56);
    bytes[1] = static_cast<std::uint8_t>(value >> 48);
    bytes[2] = static_cast<std::uint8_t>(value >> 40);
    bytes[3] = static_cast<std::uint8_t>(value >> 32);
    bytes[4] = static_cast<std::uint8_t>(value >> 24);
    bytes[5] = static_cast<std::uint8_t>(value >> 16);
    bytes[6] = static_cast<std::uint8_t>(value >> 8);
    bytes[7] = static_cast<std::uint8_t>(value);
}
ByteVector UInt32ToBytesBE(std::uint32_t value) { return ToBigEndian(value, 4); }
ByteVector UInt64ToBytesLE(std::uint64_t value) { return ToLittleEndian(value, 8); }
ByteVector UInt32ToBytesLE(std::uint32_t value) { return ToLittleEndian(value, 4); }

} // namespace ByteOrder
} // namespace Ravik
