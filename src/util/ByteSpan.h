#pragma once

#include "util/ByteVector.h"

#include <cstddef>
#include <cstdint>

namespace Ravik {

// A read-only view of bytes someone else owns: a payload inside the input block or
// a byte vector. Valid only as long as that storage is; writers copy what they keep.
class ByteSpan {
public:
    ByteSpan() = default;
    ByteSpan(const std::uint8_t* data, std::size_t size) : bytes(data), count(size) {}
    ByteSpan(const ByteVector& vector) : bytes(vector.data()), count(vector.size()) {}

    const std::uint8_t* data() const { return bytes; }
    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    const std::uint8_t* begin() const { return bytes; }
    const std::uint8_t* end() const { return bytes + count; }
    // REQUIRES: index < size().
    std::uint8_t operator[](std::size_t index) const { return bytes[index]; }
    // The bytes from offset on, at most length of them; empty past the end.
    ByteSpan Subspan(std::size_t offset, std::size_t length = static_cast<std::size_t>(-1)) const
    {
        if (offset >= count) {
            return ByteSpan();
        }
        const std::size_t left = count - offset;
        return ByteSpan(bytes + offset, length < left ? length : left);
    }
    ByteVector ToVector() const { return ByteVector(bytes, bytes + count); }

private:
    const std::uint8_t* bytes = nullptr;
    std::size_t count = 0;
};

} // namespace Ravik
