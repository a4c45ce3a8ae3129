/*
 * Assembles FLV bytes by appending to one growing buffer: the constructor lays down the file
 * header, then each chained call adds a tag or raw bytes, and WriteTo saves the result. Audio and
 * Video only put their first byte before the payload and hand over to Tag, which does the framing.
 * Field values are not checked, so malformed files can be built too.
 */
#include "support/FlvBuilder.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace Ravik {
namespace Test {

void AppendBE(ByteVector& bytes, std::uint32_t value, int size)
{
    // The first shift selects the top byte kept: 0x012345 with size 3 shifts by 16, 8 and 0,
    // giving 01 23 45. Higher bits are dropped.
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

FlvBuilder::FlvBuilder(std::uint32_t dataOffset, std::uint8_t version)
{
    bytes = {'F', 'L', 'V', version, 0x05};
    AppendBE(bytes, dataOffset, 4);
    // An offset of 12 adds three zeros; one of 9 or less adds none, though the field still holds
    // it.
    while (bytes.size() < dataOffset) {
        bytes.push_back(0);
    }
    AppendBE(bytes, 0, 4);
}

FlvBuilder& FlvBuilder::Tag(std::uint8_t type, std::uint32_t timestamp, const ByteVector& body)
{
    bytes.push_back(type);
    AppendBE(bytes, static_cast<std::uint32_t>(body.size()), 3);
    // FLV splits the time: 0x01020304 is stored as 02 03 04, then its high byte 01.
    AppendBE(bytes, timestamp & 0xFFFFFF, 3);
    bytes.push_back(static_cast<std::uint8_t>(timestamp >> 24));
    AppendBE(bytes, 0, 3);
    bytes.insert(bytes.end(), body.begin(), body.end());
    // The size counts the 11-byte tag header too: a 5-byte body gives 16.
    AppendBE(bytes, static_cast<std::uint32_t>(body.size() + 11), 4);
    return *this;
}

FlvBuilder& FlvBuilder::Audio(std::uint8_t formatByte, const ByteVector& payload, std::uint32_t timestamp)
{
    ByteVector body{formatByte};
    body.insert(body.end(), payload.begin(), payload.end());
    return Tag(8, timestamp, body);
}

FlvBuilder& FlvBuilder::Video(std::uint8_t firstByte, const ByteVector& payload, std::uint32_t timestamp)
{
    ByteVector body{firstByte};
    body.insert(body.end(), payload.begin(), payload.end());
    return Tag(9, timestamp, body);
}

// No size field is added, so a cut or damaged tag can be appended as it stands.
FlvBuilder& FlvBuilder::Raw(const ByteVector& raw)
{
    bytes.insert(bytes.end(), raw.begin(), raw.end());
    return *this;
}

void FlvBuilder::WriteTo(const std::string& path) const
{
    WriteFile(path, bytes);
}

void WriteFile(const std::string& path, const ByteVector& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
        throw std::runtime_error("cannot write " + path);
    }
}

ByteVector ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path);
    }
    return ByteVector(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return "<no file>";
    }
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

ByteVector BE(std::uint32_t value, int size)
{
    ByteVector bytes;
    AppendBE(bytes, value, size);
    return bytes;
}

ByteVector Join(const std::vector<ByteVector>& pieces)
{
    ByteVector joined;
    for (const ByteVector& piece : pieces) {
        joined.insert(joined.end(), piece.begin(), piece.end());
    }
    return joined;
}

} // namespace Test
} // namespace Ravik
