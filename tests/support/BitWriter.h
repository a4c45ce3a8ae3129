#pragma once

#include "util/ByteVector.h"

#include <cstdint>

namespace Ravik {
namespace Test {

// Builds bit fields most significant bit first, for codec headers made in tests.
class BitWriter {
public:
    BitWriter& Put(std::uint64_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            if (used % 8 == 0) {
                bytes.push_back(0);
            }
            if ((value >> i) & 1) {
                bytes.back() |= static_cast<std::uint8_t>(0x80 >> (used % 8));
            }
            ++used;
        }
        return *this;
    }
    // ue(v) of H.264 and HEVC headers: leading zeros, a one, that many bits.
    BitWriter& Ue(std::uint32_t value)
    {
        int length = 0;
        while ((std::uint64_t{value} + 1) >> (length + 1)) {
            ++length;
        }
        Put(0, length);
        return Put(std::uint64_t{value} + 1, length + 1);
    }
    // se(v): 1, -1, 2, -2, ... as ue(v) 1, 2, 3, 4, ...
    BitWriter& Se(std::int32_t value)
    {
        return Ue(value > 0 ? static_cast<std::uint32_t>(2 * value - 1) : static_cast<std::uint32_t>(-2 * std::int64_t{value}));
    }
    // The bits put so far.
    int Bits() const { return used; }
    // The bytes so far; the last one padded with zero bits.
    const ByteVector& Bytes() const { return bytes; }

private:
    ByteVector bytes;
    int used = 0;
};

} // namespace Test
} // namespace Ravik
