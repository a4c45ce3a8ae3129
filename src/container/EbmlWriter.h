#pragma once

#include "util/ByteSpan.h"
#include "util/ByteVector.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Ravik {

// Builds EBML elements into a byte vector. An element is its ID (1 to 4 bytes, marker
// bits included), its size as a variable-length integer, then its data:
//   size < 2^7 - 1:  1sssssss          size < 2^14 - 1: 01ssssss ssssssss   ...
//   unknown size:    01 FF FF FF FF FF FF FF (eight bytes, every value bit set)
// Integers take the fewest bytes that hold them, floats 8 bytes, strings no terminator.
class EbmlWriter {
public:
    static constexpr std::uint64_t unknownSize = 0x00FFFFFFFFFFFFFFull;

    void Id(std::uint32_t id);
    // The size field: the fewest bytes, or exactly width bytes (1..8) when width is given.
    void Size(std::uint64_t size, int width = 0);
    void UInt(std::uint32_t id, std::uint64_t value);
    void SInt(std::uint32_t id, std::int64_t value);
    void Float(std::uint32_t id, double value);
    void String(std::uint32_t id, const std::string& value);
    void Binary(std::uint32_t id, ByteSpan value);
    // A master element whose children body holds.
    void Master(std::uint32_t id, const EbmlWriter& body);
    // A Void element of exactly total bytes. REQUIRES: total >= 2.
    void Void(std::size_t total);
    void Raw(ByteSpan bytes) { bytes_.insert(bytes_.end(), bytes.begin(), bytes.end()); }

    const ByteVector& Bytes() const { return bytes_; }
    std::size_t Length() const { return bytes_.size(); }
    void Clear() { bytes_.clear(); }

    static int IdLength(std::uint32_t id);
    // The fewest bytes of a size field for size (1..8); inline for those of most blocks.
    static int SizeLength(std::uint64_t size)
    {
        return size < 0x7F ? 1 : size < 0x3FFF ? 2 : LongSizeLength(size);
    }
    static int LongSizeLength(std::uint64_t size);
    // Bytes of an element with data of dataSize: ID, size field, data.
    static std::size_t ElementLength(std::uint32_t id, std::uint64_t dataSize)
    {
        return static_cast<std::size_t>(IdLength(id) + SizeLength(dataSize) + dataSize);
    }
    // The big-endian unsigned value of width bytes into out. REQUIRES: out holds width bytes.
    static void PutUInt(std::uint8_t* out, std::uint64_t value, int width);
    // A size field of the fewest bytes into out; returns its length. REQUIRES: out holds 8 bytes.
    static int PutSize(std::uint8_t* out, std::uint64_t size)
    {
        // Inline for the sizes of most blocks: one or two bytes.
        if (size < 0x7F) {
            out[0] = static_cast<std::uint8_t>(0x80 | size);
            return 1;
        }
        if (size < 0x3FFF) {
            out[0] = static_cast<std::uint8_t>(0x40 | (size >> 8));
            out[1] = static_cast<std::uint8_t>(size);
            return 2;
        }
        const int length = SizeLength(size);
        PutUInt(out, size, length);
        out[0] |= static_cast<std::uint8_t>(0x80 >> (length - 1));
        return length;
    }

private:
    ByteVector bytes_;
};

} // namespace Ravik
