#include "codec/AV1Obu.h"

#include "util/BitReader.h"

namespace Ravik {

namespace {

const std::uint8_t extensionFlag = 0x04;
const std::uint8_t sizeFieldFlag = 0x02;

// Little-endian base-128 number of at most 8 bytes; false when it runs past data.
bool ReadLeb128(ByteSpan data, std::size_t& pos, std::uint64_t& value)
{
    value = 0;
    for (int i = 0; i < 8; ++i) {
        if (pos >= data.size()) {
            return false;
        }
        const std::uint8_t byte = data[pos++];
        value |= std::uint64_t{byte & 0x7Fu} << (7 * i);
        if ((byte & 0x80) == 0) {
            return true;
        }
    }
    return true;
}

void AppendLeb128(ByteVector& bytes, std::uint64_t value)
{
    do {
        std::uint8_t byte = value & 0x7F;
        value >>= 7;
        bytes.push_back(value != 0 ? byte | 0x80 : byte);
    } while (value != 0);
}

} // namespace

// OBU header: forbidden (1) | type (4) | extension flag (1) | has size field (1) | reserved (1)
//   extension flag: temporal id (3) | spatial id (2) | reserved (3)
//   has size field: payload size (leb128)
bool ReadAV1Obu(ByteSpan data, std::size_t start, AV1Obu& obu)
{
    if (start >= data.size()) {
        return false;
    }
    const std::uint8_t header = data[start];
    std::size_t pos = start + 1 + ((header & extensionFlag) ? 1 : 0);
    if (pos > data.size()) {
        return false;
    }
    obu.type = (header >> 3) & 0x0F;
    obu.start = start;
    obu.hasSizeField = (header & sizeFieldFlag) != 0;
    std::uint64_t payloadSize = 0;
    if (obu.hasSizeField) {
        if (!ReadLeb128(data, pos, payloadSize) || payloadSize > data.size() - pos) {
            return false;
        }
    } else {
        payloadSize = data.size() - pos;
    }
    obu.headerSize = pos - start;
    obu.payloadSize = static_cast<std::size_t>(payloadSize);
    return true;
}

// Sequence header OBU, as far as the maximum frame size:
//   profile (3) | still picture (1) | reduced still picture header (1)
//   reduced: level (5)
//   else: timing info present (1)
//           [units per tick (32), time scale (32), equal interval (1) [ticks per picture (uvlc)]
//            decoder model info present (1)
//            [buffer delay length minus 1 (5), units per decoding tick (32), 2 lengths (5 + 5)]]
//         initial display delay present (1) | operating points minus 1 (5)
//         per point: idc (12), level (5) [level > 7: tier (1)]
//           [decoder model info: present for this point (1) [2 delays (n each), low delay (1)]]
//           [initial display delay: present for this point (1) [delay minus 1 (4)]]
//   width bits minus 1 (4) | height bits minus 1 (4)
//   max width minus 1 (width bits) | max height minus 1 (height bits)
bool ReadAV1SequenceHeaderSize(ByteSpan payload, PictureSize& size)
{
    BitReader bits(payload);
    bits.Skip(4);
    if (bits.Read(1) != 0) {
        bits.Skip(5);
    } else {
        bool decoderModel = false;
        int delayLength = 0;
        if (bits.Read(1) != 0) {
            bits.Skip(64);
            if (bits.Read(1) != 0) {
                bits.ReadUvlc();
            }
            decoderModel = bits.Read(1) != 0;
            if (decoderModel) {
                delayLength = static_cast<int>(bits.Read(5)) + 1;
                bits.Skip(32 + 5 + 5);
            }
        }
        const bool displayDelay = bits.Read(1) != 0;
        const std::uint32_t points = bits.Read(5) + 1;
        for (std::uint32_t i = 0; i < points && bits.Ok(); ++i) {
            bits.Skip(12);
            if (bits.Read(5) > 7) {
                bits.Skip(1);
            }
            if (decoderModel && bits.Read(1) != 0) {
                bits.Skip(2 * delayLength + 1);
            }
            if (displayDelay && bits.Read(1) != 0) {
                bits.Skip(4);
            }
        }
    }
    const int widthBits = static_cast<int>(bits.Read(4)) + 1;
    const int heightBits = static_cast<int>(bits.Read(4)) + 1;
    const std::uint32_t width = bits.Read(widthBits) + 1;
    const std::uint32_t height = bits.Read(heightBits) + 1;
    if (!bits.Ok()) {
        return false;
    }
    size.width = width;
    size.height = height;
    return true;
}

ByteVector AV1ObuWithSizeField(ByteSpan data, const AV1Obu& obu)
{
    const std::uint8_t* begin = data.data() + obu.start;
    if (obu.hasSizeField) {
        return ByteVector(begin, begin + obu.headerSize + obu.payloadSize);
    }
    ByteVector bytes(begin, begin + obu.headerSize);
    bytes[0] |= sizeFieldFlag;
    AppendLeb128(bytes, obu.payloadSize);
    bytes.insert(bytes.end(), begin + obu.headerSize, begin + obu.headerSize + obu.payloadSize);
    return bytes;
}

ByteSpan AV1SizedTemporalUnit(ByteSpan data, ByteVector& scratch)
{
    AV1Obu obu;
    bool asIs = true;
    for (std::size_t pos = 0; pos < data.size() && asIs; pos = obu.End()) {
        asIs = ReadAV1Obu(data, pos, obu) && obu.type != AV1Obu::temporalDelimiter && obu.hasSizeField;
    }
    if (asIs) {
        return data;
    }
    scratch.clear();
    for (std::size_t pos = 0; pos < data.size() && ReadAV1Obu(data, pos, obu); pos = obu.End()) {
        if (obu.type == AV1Obu::temporalDelimiter) {
            continue;
        }
        if (obu.hasSizeField) {
            scratch.insert(scratch.end(), data.begin() + obu.start, data.begin() + obu.End());
        } else {
            const ByteVector sized = AV1ObuWithSizeField(data, obu);
            scratch.insert(scratch.end(), sized.begin(), sized.end());
        }
    }
    return ByteSpan(scratch);
}

} // namespace Ravik
