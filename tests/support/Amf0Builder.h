/*
 * Builds AMF0 values as plain byte vectors, so larger values are made by joining smaller ones. The
 * scalar functions put a type marker in front of their big-endian fields, and the containers take
 * members that are already encoded, markers included. ScriptBody comes last and joins a name and
 * its values into one tag body. Nothing is checked against the format, so a test can also build
 * malformed values, such as an object without its end.
 */
#pragma once

#include "support/FlvBuilder.h"
#include "util/ByteVector.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace Ravik {
namespace Test {

// AMF0 values as bytes, for script-data tag bodies built in tests: a type marker and
// its big-endian fields.
namespace Amf0 {

inline ByteVector Bytes(const std::string& text) { return ByteVector(text.begin(), text.end()); }
// A name or short string without its marker: length (2), bytes.
inline ByteVector Name(const std::string& text) { return Join({BE(static_cast<std::uint32_t>(text.size()), 2), Bytes(text)}); }
// The bit pattern is copied with memcpy because reading a double through an integer pointer is
// undefined. The high half goes first: 1.0 gives 3F F0 and six zero bytes.
inline ByteVector Double(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return Join({BE(static_cast<std::uint32_t>(bits >> 32), 4), BE(static_cast<std::uint32_t>(bits), 4)});
}
inline ByteVector Number(double value) { return Join({{0x00}, Double(value)}); }
inline ByteVector Boolean(bool value) { return {0x01, static_cast<std::uint8_t>(value ? 1 : 0)}; }
inline ByteVector String(const std::string& text) { return Join({{0x02}, Name(text)}); }
// The length takes four bytes where Name has two, which is what a text above 65535 bytes needs.
inline ByteVector LongString(const std::string& text)
{
    return Join({{0x0C}, BE(static_cast<std::uint32_t>(text.size()), 4), Bytes(text)});
}
inline ByteVector Null() { return {0x05}; }
inline ByteVector Undefined() { return {0x06}; }
inline ByteVector Reference(std::uint16_t index) { return Join({{0x07}, BE(index, 2)}); }
// The zone goes through uint16_t so that a negative one keeps its two's complement form: -60 is
// written as FF C4.
inline ByteVector Date(double milliseconds, std::int16_t timeZone)
{
    return Join({{0x0B}, Double(milliseconds), BE(static_cast<std::uint16_t>(timeZone), 2)});
}
// An empty name (length 00 00) followed by the object-end marker 09.
inline const ByteVector endMarker = {0x00, 0x00, 0x09};

using Properties = std::vector<std::pair<std::string, ByteVector>>;
// Keys are written without a marker, values as given. Order and duplicate names are kept.
inline ByteVector PropertyBytes(const Properties& properties, bool withEnd)
{
    ByteVector bytes;
    for (const auto& property : properties) {
        const ByteVector piece = Join({Name(property.first), property.second});
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    if (withEnd) {
        bytes.insert(bytes.end(), endMarker.begin(), endMarker.end());
    }
    return bytes;
}
inline ByteVector Object(const Properties& properties, bool withEnd = true)
{
    return Join({{0x03}, PropertyBytes(properties, withEnd)});
}
inline ByteVector EcmaArray(const Properties& properties, bool withEnd = true)
{
    // The count leaves out the end marker: two properties state 2, with or without it.
    return Join({{0x08}, BE(static_cast<std::uint32_t>(properties.size()), 4), PropertyBytes(properties, withEnd)});
}
// count: what the array states, whatever it holds (Red5 writes 0).
inline ByteVector EcmaArrayCounted(std::uint32_t count, const Properties& properties, bool withEnd = true)
{
    return Join({{0x08}, BE(count, 4), PropertyBytes(properties, withEnd)});
}
// Items have no names and no end marker follows, so the count alone tells a reader where the array
// stops. An empty list gives 0A and four zero bytes.
inline ByteVector StrictArray(const std::vector<ByteVector>& items)
{
    std::vector<ByteVector> pieces = {{0x0A}, BE(static_cast<std::uint32_t>(items.size()), 4)};
    pieces.insert(pieces.end(), items.begin(), items.end());
    return Join(pieces);
}
// A script-data tag body: the name as a string value, then the values.
inline ByteVector ScriptBody(const std::string& name, const std::vector<ByteVector>& values)
{
    // The name carries its string marker here, unlike a property key: "onMetaData" starts 02 00
    // 0A.
    std::vector<ByteVector> pieces = {String(name)};
    pieces.insert(pieces.end(), values.begin(), values.end());
    return Join(pieces);
}

} // namespace Amf0

} // namespace Test
} // namespace Ravik
