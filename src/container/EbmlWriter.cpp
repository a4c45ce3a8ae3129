/*
 * Appends EBML elements to one growing byte vector, numbers big-endian. A size field stands before
 * its data, so the integer calls measure the value first, and a master element takes a body
 * already completed in a second writer.
 */
#include "container/EbmlWriter.h"

#include <cstring>

namespace Ravik {

// The marker bits count as part of the ID, so its magnitude alone gives the length: 0xEC takes one
// byte.
int EbmlWriter::IdLength(std::uint32_t id)
{
    return id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1;
}

int EbmlWriter::LongSizeLength(std::uint64_t size)
{
    // For example 16383 is 2^14 - 1, which two bytes cannot express, so it takes three.
    int length = 1;
    // A value with every bit set means "unknown": each length holds up to 2^(7n) - 2.
    while (length < 8 && size >= (std::uint64_t{1} << (7 * length)) - 1) {
        ++length;
    }
    return length;
}

// Fills from the last byte backwards and drops whatever lies above width bytes; SInt relies on
// this to cut a negative value down to its low bytes.
void EbmlWriter::PutUInt(std::uint8_t* out, std::uint64_t value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<std::uint8_t>(value);
        value >>= 8;
    }
}

void EbmlWriter::Id(std::uint32_t id)
{
    const int length = IdLength(id);
    for (int i = length - 1; i >= 0; --i) {
        bytes_.push_back(static_cast<std::uint8_t>(id >> (8 * i)));
    }
}

void EbmlWriter::Size(std::uint64_t size, int width)
{
    const int length = width > 0 ? width : SizeLength(size);
    std::uint8_t field[8];
    PutUInt(field, size, length);
    // The marker bit goes just above the value bits: 200 is 00 C8 in two bytes and becomes 40 C8.
    // A width passed in must leave that bit free.
    field[0] |= static_cast<std::uint8_t>(0x80 >> (length - 1));
    bytes_.insert(bytes_.end(), field, field + length);
}

namespace {

int UnsignedLength(std::uint64_t value)
{
    int length = 1;
    // Zero still takes one byte. Stopping at 8 also keeps the shift below 64 bits, where it would
    // be undefined.
    while (length < 8 && (value >> (8 * length)) != 0) {
        ++length;
    }
    return length;
}

int SignedLength(std::int64_t value)
{
    int length = 1;
    while (length < 8) {
        // One bit goes to the sign: 127 and -128 fit one byte, 128 needs two.
        const std::int64_t limit = std::int64_t{1} << (8 * length - 1);
        if (value >= -limit && value < limit) {
            break;
        }
        ++length;
    }
    return length;
}

} // namespace

void EbmlWriter::UInt(std::uint32_t id, std::uint64_t value)
{
    const int length = UnsignedLength(value);
    Id(id);
    Size(static_cast<std::uint64_t>(length));
    std::uint8_t data[8];
    PutUInt(data, value, length);
    bytes_.insert(bytes_.end(), data, data + length);
}

void EbmlWriter::SInt(std::uint32_t id, std::int64_t value)
{
    const int length = SignedLength(value);
    Id(id);
    Size(static_cast<std::uint64_t>(length));
    std::uint8_t data[8];
    PutUInt(data, static_cast<std::uint64_t>(value), length);
    bytes_.insert(bytes_.end(), data, data + length);
}

void EbmlWriter::Float(std::uint32_t id, double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    Id(id);
    Size(8);
    std::uint8_t data[8];
    PutUInt(data, bits, 8);
    bytes_.insert(bytes_.end(), data, data + 8);
}

void EbmlWriter::String(std::uint32_t id, const std::string& value)
{
    Id(id);
    Size(value.size());
    bytes_.insert(bytes_.end(), value.begin(), value.end());
}

void EbmlWriter::Binary(std::uint32_t id, ByteSpan value)
{
    Id(id);
    Size(value.size());
    Raw(value);
}

void EbmlWriter::Master(std::uint32_t id, const EbmlWriter& body)
{
    Id(id);
    Size(body.Length());
    Raw(body.Bytes());
}

// A Void of 2..9 bytes has a one-byte size field; past that the field grows so that ID,
// field and data add up to total.
void EbmlWriter::Void(std::size_t total)
{
    Id(0xEC);
    int width = 1;
    // A wider field takes its byte from the data: with total 129 a one-byte field would have to
    // say 127, the reserved value, so the field takes two bytes and the data 126.
    while (width < 8 && static_cast<std::uint64_t>(total - 1 - width) >= (std::uint64_t{1} << (7 * width)) - 1) {
        ++width;
    }
    const std::size_t data = total - 1 - static_cast<std::size_t>(width);
    Size(data, width);
    bytes_.insert(bytes_.end(), data, 0);
}

} // namespace Ravik
