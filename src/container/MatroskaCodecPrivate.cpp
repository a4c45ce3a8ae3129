/*
 * Lays out the setup bytes stored for a codec, in free functions that share no state. The two
 * Windows structures go through PutLE, low byte first, while the AVC and HEVC records use PutUnit,
 * whose lengths are high byte first. SplitAnnexB yields only non-empty units, which AvcRecord and
 * HevcRecord need because they read a unit's first byte straight away. ParameterSetsOf goes the
 * other way, from a finished record back to its units.
 */
#include "container/MatroskaCodecPrivate.h"

#include "codec/Rbsp.h"
#include "util/ByteOrder.h"

namespace Ravik {
namespace MatroskaCodecPrivate {

namespace {

// Keeps the low size bytes of value: 40 in four bytes gives 28 00 00 00. The size must not pass 4,
// as shifting a 32-bit value by 32 is undefined.
void PutLE(ByteVector& bytes, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// The length field has 16 bits, so a unit may hold at most 65535 bytes.
void PutUnit(ByteVector& record, ByteSpan unit)
{
    record.push_back(static_cast<std::uint8_t>(unit.size() >> 8));
    record.push_back(static_cast<std::uint8_t>(unit.size()));
    record.insert(record.end(), unit.begin(), unit.end());
}

} // namespace

ByteVector BitmapInfoHeader(const char (&fourCC)[5], std::uint32_t width, std::uint32_t height, ByteSpan extra)
{
    ByteVector header;
    PutLE(header, static_cast<std::uint32_t>(40 + extra.size()), 4);
    PutLE(header, width, 4);
    PutLE(header, height, 4);
    PutLE(header, 1, 2);
    PutLE(header, 24, 2);
    for (int i = 0; i < 4; ++i) {
        header.push_back(static_cast<std::uint8_t>(fourCC[i]));
    }
    // Multiplied in 64 bits, then capped: 40000 x 40000 x 3 is 4.8 billion, more than the 32-bit
    // field holds.
    PutLE(header, ByteOrder::SaturateToUInt32(std::uint64_t{width} * height * 3), 4);
    header.insert(header.end(), 16, 0);
    header.insert(header.end(), extra.begin(), extra.end());
    return header;
}

ByteVector WaveFormatEx(std::uint16_t formatTag, int channels, int sampleRate, int averageBytes, int blockAlign,
                        int bitsPerSample)
{
    ByteVector format;
    PutLE(format, formatTag, 2);
    PutLE(format, static_cast<std::uint32_t>(channels), 2);
    PutLE(format, static_cast<std::uint32_t>(sampleRate), 4);
    PutLE(format, static_cast<std::uint32_t>(averageBytes), 4);
    PutLE(format, static_cast<std::uint32_t>(blockAlign), 2);
    PutLE(format, static_cast<std::uint32_t>(bitsPerSample), 2);
    PutLE(format, 0, 2);
    return format;
}

bool StartsWithStartCode(ByteSpan bytes)
{
    return (bytes.size() >= 3 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1)
           || (bytes.size() >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 1);
}

std::vector<ByteSpan> SplitAnnexB(ByteSpan bytes)
{
    std::vector<ByteSpan> units;
    std::size_t unitStart = SIZE_MAX;
    std::size_t i = 0;
    const auto close = [&](std::size_t end) {
        // Also drops the first zero of a four-byte start code, as the search matches only 00 00
        // 01. Until a start code is found unitStart is SIZE_MAX, so neither test passes and
        // leading bytes are skipped. 00 00 00 01 67 64 00 00 01 68 gives 67 64 and 68.
        while (end > unitStart && bytes[end - 1] == 0) {
            --end;
        }
        if (unitStart != SIZE_MAX && end > unitStart) {
            units.push_back(bytes.Subspan(unitStart, end - unitStart));
        }
    };
    while (i + 2 < bytes.size()) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
            close(i);
            i += 3;
            unitStart = i;
        } else {
            ++i;
        }
    }
    close(bytes.size());
    return units;
}

ByteVector AvcRecord(const std::vector<ByteSpan>& units)
{
    std::vector<ByteSpan> sps;
    std::vector<ByteSpan> pps;
    for (const ByteSpan& unit : units) {
        const int type = unit[0] & 0x1F;
        // Bytes 1 to 3 of the first SPS go into the record, so a shorter one is passed over.
        if (type == 7 && unit.size() >= 4) {
            sps.push_back(unit);
        } else if (type == 8) {
            pps.push_back(unit);
        }
    }
    if (sps.empty() || pps.empty()) {
        return ByteVector();
    }
    ByteVector record = {1, sps[0][1], sps[0][2], sps[0][3], 0xFF, static_cast<std::uint8_t>(0xE0 | (sps.size() & 0x1F))};
    for (const ByteSpan& unit : sps) {
        PutUnit(record, unit);
    }
    record.push_back(static_cast<std::uint8_t>(pps.size()));
    for (const ByteSpan& unit : pps) {
        PutUnit(record, unit);
    }
    return record;
}

//   0 version 1 | 1 profile space (2) tier (1) profile (5) | 2 compatibility flags (32) |
//   6 constraint flags (48) | 12 level | 13 F000 | min spatial segmentation (12) |
//   15 FC | parallelism (2) | 16 FC | chroma format (2) | 17 F8 | luma depth - 8 |
//   18 F8 | chroma depth - 8 | 19 average frame rate (16) | 21 constant rate (2)
//   temporal layers (3) nested (1) length size - 1 (2) | 22 arrays |
//   per array: completeness (1) 0 (1) NAL type (6) | count (16) | (length16 unit)...
// The SPS's profile_tier_level follows its NAL header and one byte of ids and counts.
ByteVector HevcRecord(const std::vector<ByteSpan>& units)
{
    std::vector<ByteSpan> byType[3]; // VPS 32, SPS 33, PPS 34
    for (const ByteSpan& unit : units) {
        // HEVC keeps the type in bits 1 to 6 of the first byte: 0x42 >> 1 is 33, an SPS.
        const int type = (unit[0] >> 1) & 0x3F;
        if (type >= 32 && type <= 34 && unit.size() >= 2) {
            byType[type - 32].push_back(unit);
        }
    }
    if (byType[0].empty() || byType[1].empty() || byType[2].empty()) {
        return ByteVector();
    }
    // Emulation prevention bytes have to go first, or they would shift the fixed offsets below.
    // The 15 bytes are the NAL header (2), the ids (1) and the profile, flags and level (12).
    const ByteVector sps = Rbsp(byType[1][0]);
    if (sps.size() < 15) {
        return ByteVector();
    }
    ByteVector record = {1};
    record.insert(record.end(), sps.begin() + 3, sps.begin() + 15);
    // Byte 2 of the SPS has the layer count less one in bits 1 to 3 and the nesting flag in bit 0:
    // 0x01 gives 1 << 3 | 1 << 2 | 3 = 0x0F. The last 3 is the number of arrays.
    const std::uint8_t tail[] = {0xF0, 0x00, 0xFC, 0xFD, 0xF8, 0xF8, 0x00, 0x00,
                                 static_cast<std::uint8_t>((((sps[2] >> 1) & 7) + 1) << 3 | (sps[2] & 1) << 2 | 3), 3};
    record.insert(record.end(), std::begin(tail), std::end(tail));
    for (int i = 0; i < 3; ++i) {
        record.push_back(static_cast<std::uint8_t>(0x80 | (32 + i)));
        record.push_back(static_cast<std::uint8_t>(byType[i].size() >> 8));
        record.push_back(static_cast<std::uint8_t>(byType[i].size()));
        for (const ByteSpan& unit : byType[i]) {
            PutUnit(record, unit);
        }
    }
    return record;
}

// avcC: 5 E0|#SPS, (length16 SPS)..., #PPS, (length16 PPS)...
// hvcC: 22 #arrays, per array: type, count16, (length16 unit)...
std::vector<ByteSpan> ParameterSetsOf(ByteSpan record, bool hevc)
{
    std::vector<ByteSpan> sets;
    std::size_t pos = hevc ? 22 : 5;
    const auto take = [&](std::size_t count) {
        for (std::size_t i = 0; i < count && pos + 2 <= record.size(); ++i) {
            const std::size_t length = ByteOrder::ReadUInt16BE(record.data() + pos);
            if (pos + 2 + length > record.size()) {
                // Moving pos to the end also stops the loops outside, so nothing behind a cut-off
                // unit is taken for a count.
                pos = record.size();
                return;
            }
            sets.push_back(record.Subspan(pos + 2, length));
            pos += 2 + length;
        }
    };
    if (pos >= record.size()) {
        return sets;
    }
    if (hevc) {
        const std::size_t arrays = record[pos++];
        for (std::size_t a = 0; a < arrays && pos + 3 <= record.size(); ++a) {
            const std::size_t count = ByteOrder::ReadUInt16BE(record.data() + pos + 1);
            pos += 3;
            take(count);
        }
    } else {
        // The upper three bits are reserved and not part of the count: E1 means one SPS.
        take(record[pos++] & 0x1F);
        if (pos < record.size()) {
            take(record[pos++]);
        }
    }
    return sets;
}

ByteVector FlacPrivate(ByteSpan streamInfo)
{
    // 0x80 is the last-block flag with type 0, STREAMINFO. The length 34 is a constant, hence the
    // required size of streamInfo.
    ByteVector record = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34};
    record.insert(record.end(), streamInfo.begin(), streamInfo.end());
    return record;
}

} // namespace MatroskaCodecPrivate
} // namespace Ravik
