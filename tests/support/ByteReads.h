#pragma once

#include "util/ByteOrder.h"
#include "util/ByteVector.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace Ravik {
namespace Test {

// The program's byte-order reads at an offset of a file read back in a test; a read past
// the end throws (an output cut short must fail its test, not read beyond the vector).
inline const std::uint8_t* BytesAt(const ByteVector& bytes, std::size_t offset, std::size_t size)
{
    if (offset > bytes.size() || size > bytes.size() - offset) {
        throw std::out_of_range("read of " + std::to_string(size) + " bytes at " + std::to_string(offset) + " of "
                                + std::to_string(bytes.size()));
    }
    return bytes.data() + offset;
}
inline std::uint32_t ReadLE16(const ByteVector& bytes, std::size_t offset)
{
    return ByteOrder::ReadUInt16LE(BytesAt(bytes, offset, 2));
}
inline std::uint32_t ReadLE32(const ByteVector& bytes, std::size_t offset)
{
    return ByteOrder::ReadUInt32LE(BytesAt(bytes, offset, 4));
}
inline std::uint64_t ReadLE64(const ByteVector& bytes, std::size_t offset)
{
    return ReadLE32(bytes, offset) | (std::uint64_t{ReadLE32(bytes, offset + 4)} << 32);
}
// REQUIRES: size <= 4.
inline std::uint32_t ReadBE(const ByteVector& bytes, std::size_t offset, std::size_t size)
{
    return ByteOrder::ReadUIntBE(BytesAt(bytes, offset, size), size);
}

} // namespace Test
} // namespace Ravik
