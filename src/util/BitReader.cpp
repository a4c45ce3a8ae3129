/*
 * Reads bit by bit from a running position; a read that does not fit leaves the position alone and
 * makes later ones return 0.
 */
#include "util/BitReader.h"

namespace Ravik {

std::uint32_t BitReader::Read(int n)
{
    if (!ok || position + static_cast<std::size_t>(n) > 8 * bytes.size()) {
        ok = false;
        return 0;
    }
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i, ++position) {
        value = (value << 1) | ((bytes[position / 8] >> (7 - position % 8)) & 1u);
    }
    return value;
}

void BitReader::Skip(int n)
{
    while (n > 32) {
        Read(32);
        n -= 32;
    }
    Read(n);
}

std::uint32_t BitReader::ReadUvlc()
{
    int leadingZeros = 0;
    while (ok && Read(1) == 0) {
        ++leadingZeros;
    }
    if (!ok || leadingZeros >= 32) {
        return 0xFFFFFFFFu;
    }
    // Two zeros, a one, then 01 give 1 + 3 = 4.
    return Read(leadingZeros) + ((1u << leadingZeros) - 1);
}

} // namespace Ravik
