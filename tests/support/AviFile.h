#pragma once

#include "support/ByteReads.h"
#include "util/ByteVector.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Ravik {
namespace Test {

// Whether the header has the plain layout (224 bytes, the list "movi" right after "strf")
// rather than the one with room for OpenDML (4620 bytes); and its size.
bool HasPlainAviLayout(const ByteVector& file);
std::size_t AviHeaderSize(const ByteVector& file);
// A file of one RIFF with room for OpenDML as the same file of the plain layout: the two
// "JUNK" chunks out, the sizes of the RIFF, "hdrl" and "strl" told again (the frame
// chunks and "idx1" count from the "movi" list type, the same in both). Any other file as it is.
ByteVector AviWithoutRoom(const ByteVector& file);
// The header of a one-stream AVI, in either layout, as named fields in file order: codes
// as their four characters, numbers in decimal, so that a failed comparison names the field.
using HeaderFields = std::vector<std::pair<std::string, std::string>>;
HeaderFields AviHeaderFields(const ByteVector& file);

struct AviChunk {
    std::size_t position = 0; // of the chunk id, from the start of the file
    std::string id;
    std::uint32_t length = 0; // as the chunk header states it
};

struct AviIndexEntry {
    std::string id;
    std::uint32_t flags = 0;
    std::uint32_t offset = 0; // from the "movi" list type (at 220 or 4616)
    std::uint32_t length = 0;
};

// The chunks after the header, walked by their stated lengths (plus pad bytes) up to the
// first "idx1", and the entries of that index. indexFound is false without an "idx1".
struct AviLayout {
    std::vector<AviChunk> moviChunks;
    std::size_t indexPosition = 0;
    bool indexFound = false;
    std::uint32_t indexSize = 0;
    std::vector<AviIndexEntry> index;
    bool wellFormed = true; // every chunk lies within the file
};
AviLayout ReadAviLayout(const ByteVector& file);

// The data of a chunk (the bytes after its 8-byte header, without the pad byte).
ByteVector ChunkData(const ByteVector& file, const AviChunk& chunk);

} // namespace Test
} // namespace Ravik
