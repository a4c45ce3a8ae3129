/*
 * Sums bytes with one table lookup each; callers carry the running checksum from piece to piece.
 */
#include "audio/ogg/OggCrc32.h"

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
            // For i = 1 the top bit is first set after seven shifts, so entry 1 is 0x04C11DB7.
            entry = (entry & 0x80000000u) ? (entry << 1) ^ 0x04C11DB7u : entry << 1;
        }
        table[i] = entry;
    }
    return table;
}

} // namespace

std::uint32_t OggCrc32Update(std::uint32_t crc, const std::uint8_t* data, std::size_t size)
{
    // Built on first use, once (thread-safe static initialisation).
    static const CrcTable table = MakeCrcTable();
    for (std::size_t i = 0; i < size; ++i) {
        // One lookup replaces eight single-bit steps on the outgoing top byte.
        crc = (crc << 8) ^ table[(data[i] ^ (crc >> 24)) & 0xFF];
    }
    return crc;
}

std::uint32_t OggCrc32(const ByteVector& bytes, std::int32_t length)
{
    // The sign is tested before the cast, which would turn -1 into a huge count.
    const std::size_t count = length > 0 ? std::min(static_cast<std::size_t>(length), bytes.size()) : 0;
    return OggCrc32Update(0, bytes.data(), count);
}

} // namespace Ravik
