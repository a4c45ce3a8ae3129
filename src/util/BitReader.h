#pragma once

#include "util/ByteSpan.h"

#include <cstddef>
#include <cstdint>

namespace Ravik {

// Reads bit fields most significant bit first from a byte view, never past its end:
// a read that would run past it returns 0 and marks the reader exhausted, so a parser
// can read a whole header and check once at the end.
class BitReader {
public:
    explicit BitReader(ByteSpan bytes) : bytes(bytes) {}

    // REQUIRES: 0 <= n <= 32.
    std::uint32_t Read(int n);
    void Skip(int n);
    // Exp-Golomb-like variable length code of AV1 (uvlc): leading zeros, a one, that many bits.
    std::uint32_t ReadUvlc();
    // False once a read ran past the end.
    bool Ok() const { return ok; }
    // The bits read or skipped so far.
    std::size_t Position() const { return position; }

private:
    ByteSpan bytes;
    std::size_t position = 0; // in bits
    bool ok = true;
};

} // namespace Ravik
