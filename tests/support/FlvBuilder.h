#pragma once

#include "util/ByteVector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {
namespace Test {

// Builds FLV bytes in memory, so that each edge case reads plainly in its test; the
// bodies of Enhanced FLV tags come from support/EnhancedFlv.h.
class FlvBuilder {
public:
    // The 9-byte file header (signature, version, flags, data offset) and the
    // first previous-tag-size field; bytes between 9 and dataOffset are zeros.
    explicit FlvBuilder(std::uint32_t dataOffset = 9, std::uint8_t version = 1);

    // One tag with the given body, followed by its previous-tag-size field.
    FlvBuilder& Tag(std::uint8_t type, std::uint32_t timestamp, const ByteVector& body);
    FlvBuilder& Audio(std::uint8_t formatByte, const ByteVector& payload, std::uint32_t timestamp = 0);
    FlvBuilder& Video(std::uint8_t firstByte, const ByteVector& payload, std::uint32_t timestamp);
    FlvBuilder& Raw(const ByteVector& bytes);

    const ByteVector& Bytes() const { return bytes; }
    void WriteTo(const std::string& path) const;

private:
    ByteVector bytes;
};

// Appends the low size bytes of value, most significant first (FLV sizes, timestamps,
// tag-body fields). REQUIRES: size <= 4.
void AppendBE(ByteVector& bytes, std::uint32_t value, int size);
// value as size big-endian bytes.
ByteVector BE(std::uint32_t value, int size);
// The pieces one after the other.
ByteVector Join(const std::vector<ByteVector>& pieces);

// Writes bytes to a file, replacing it.
void WriteFile(const std::string& path, const ByteVector& bytes);
ByteVector ReadFile(const std::string& path);
// A file's contents as text, or "<no file>" when it does not exist.
std::string ReadText(const std::string& path);

} // namespace Test
} // namespace Ravik
