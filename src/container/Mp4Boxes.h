#pragma once

#include "util/ByteSpan.h"
#include "util/ByteVector.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Ravik {

class OutputFile;

// Nested ISO boxes built in memory, their sizes filled in as they close:
//   box: size 4 (big-endian, of the whole box) | type 4 | content
//   full box: box whose content begins with version 1 | flags 3
// The large tables of an index stay where they are kept (spilled to a file) until the
// boxes are written: Later takes their size now and writes their bytes at WriteTo.
class Mp4Boxes {
public:
    void Begin(const char (&type)[5]);
    void BeginFull(const char (&type)[5], std::uint8_t version, std::uint32_t flags);
    // Closes the innermost open box.
    void End();

    void U8(std::uint8_t value) { bytes.push_back(value); }
    void U16(std::uint16_t value);
    void U24(std::uint32_t value);
    void U32(std::uint32_t value);
    void U64(std::uint64_t value);
    void FourCC(const char (&code)[5]);
    void Bytes(ByteSpan data);
    void Zeros(std::size_t count) { bytes.insert(bytes.end(), count, 0); }
    // A version 0 or 1 field: 32 bits when the box's version is 0, else 64.
    void Sized(bool wide, std::uint64_t value) { wide ? U64(value) : U32(static_cast<std::uint32_t>(value)); }

    // size bytes that write puts out at WriteTo, in their place. Throws nothing now.
    void Later(std::uint64_t size, std::function<void(OutputFile&)> write);

    // Every byte built, in order, the Later pieces included. REQUIRES: no box open.
    std::uint64_t Size() const { return bytes.size() + laterSize; }
    void WriteTo(OutputFile& output) const;
    // The bytes built, for boxes without Later pieces.
    ByteSpan Built() const { return ByteSpan(bytes); }

private:
    struct Open {
        std::size_t at;
        std::uint64_t laterBefore;
    };
    struct Piece {
        std::size_t at; // in bytes: what is built before it
        std::function<void(OutputFile&)> write;
    };
    ByteVector bytes;
    std::vector<Open> open;
    std::vector<Piece> pieces;
    std::uint64_t laterSize = 0;
};

} // namespace Ravik
