/*
 * Extracts bit runs that need not start or end on a byte boundary, by shifting whole bytes into
 * place and cutting off what lies outside.
 */
#include "util/BitField.h"

#include <algorithm>

namespace Ravik {
namespace BitField {

std::uint64_t ReadBits(ByteSpan bytes, std::int32_t& position, std::int32_t n)
{
    const std::int32_t first = position / 8;
    const std::int32_t offset = position % 8;
    const std::int32_t last = (position + n - 1) / 8;
    std::uint64_t accumulator = 0;
    // Loads only the bytes the field touches, at most the eight that fit, with the first at the
    // top.
    for (std::int32_t i = 0; i <= std::min(last - first, 7); ++i) {
        accumulator |= static_cast<std::uint64_t>(bytes[first + i]) << (56 - 8 * i);
    }
    accumulator <<= offset;
    position += n;
    // With n of 0 this would shift by 64, which is undefined.
    return accumulator >> (64 - n);
}

ByteVector CopyBits(ByteSpan bytes, std::int32_t start, std::int32_t n)
{
    const std::int32_t size = (n + 7) / 8;
    const std::int32_t first = start / 8;
    const std::int32_t last = (start + n - 1) / 8;
    const std::int32_t k = start % 8;
    ByteVector result(size);
    if (k == 0) {
        std::copy(bytes.begin() + first, bytes.begin() + first + size, result.begin());
    } else {
        std::int32_t i = 0;
        for (; i < last - first; ++i) {
            result[i] = static_cast<std::uint8_t>((bytes[first + i] << k) | (bytes[first + i + 1] >> (8 - k)));
        }
        // The last byte has no successor to borrow from: start 6 and n 10 take result[1] from byte
        // 1 alone.
        if (i < size) {
            result[i] = static_cast<std::uint8_t>(bytes[first + i] << k);
        }
    }
    // Clears the bits after the n-th: for n 10 the mask is 0xC0, keeping two.
    result[size - 1] &= static_cast<std::uint8_t>(0xFF << (8 * size - n));
    return result;
}

std::uint32_t ShiftOutBits(std::uint64_t& accumulator, std::int32_t n)
{
    const std::uint32_t result = static_cast<std::uint32_t>(accumulator >> (64 - n));
    accumulator <<= n;
    return result;
}

} // namespace BitField
} // namespace Ravik
