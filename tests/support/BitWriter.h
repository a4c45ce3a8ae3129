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
    // The bytes so far; the last one padded with zero bits.
    const ByteVector& Bytes() const { return bytes; }

private:
    ByteVector bytes;
    int used = 0;
};

} // namespace Test
} // namespace Ravik
