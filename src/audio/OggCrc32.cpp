/*
 * Computes the checksum a byte at a time from a 256-entry table, each entry holding the result of
 * eight single-bit steps.
 */
#include "audio/OggCrc32.h"

#include <algorithm>
#include <array>

namespace Ravik {

namespace {

using CrcTable = std::array<std::uint32_t, 256>;

CrcTable MakeCrcTable()
{
    CrcTable table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t entry = i << 24;
        for (int bit = 0; bit < 8; ++bit) {
            entry = (entry & 0x80000000u) ? (entry << 1) ^ 0x04C11DB7u : entry << 1;
        }
        table[i] = entry;
    }
    return table;
}

} // namespace

std::uint32_t OggCrc32(const ByteVector& bytes, std::int32_t length)
{
    // Built on first use, once (thread-safe static initialisation).
    static const CrcTable table = MakeCrcTable();
    std::uint32_t crc = 0;
    // The sign is tested before the cast, which would turn a negative length into a huge count.
    const std::size_t count = length > 0 ? std::min(static_cast<std::size_t>(length), bytes.size()) : 0;
    for (std::size_t i = 0; i < count; ++i) {
        // The byte shifted out at the top, XORed with the input byte, picks the entry.
        crc = (crc << 8) ^ table[(bytes[i] ^ (crc >> 24)) & 0xFF];
    }
    return crc;
}

} // namespace Ravik
