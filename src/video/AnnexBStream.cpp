#include "video/AnnexBStream.h"

#include "util/ByteOrder.h"

#include <algorithm>

namespace Ravik {

namespace {

// The short start code is the last three bytes of the long one.
const std::uint8_t startCode[4] = {0x00, 0x00, 0x00, 0x01};

// Whether a picture that does not parse as length-prefixed units is Annex B instead: it
// begins with 00 00 00 01 (as a 4-byte length, a one-byte unit, which no picture begins
// with). 00 00 01 only counts with lengths of 1 or 2 bytes: with 3 or 4 it is also how a
// unit of 256 to 511 bytes begins, which a cut picture may hold.
bool StartsWithStartCode(ByteSpan data, std::size_t lengthSize)
{
    const std::size_t n = data.size();
    const bool shortCode = n >= 3 && data[0] == 0 && data[1] == 0 && data[2] == 1;
    const bool longCode = n >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1;
    return longCode || (shortCode && lengthSize <= 2);
}

bool SameBytes(const std::uint8_t* a, std::size_t aLength, const std::uint8_t* b, std::size_t bLength)
{
    return aLength == bLength && std::equal(a, a + aLength, b);
}

} // namespace

AnnexBStream::AnnexBStream(OutputFile& output, bool longStartCodes, UnitTest isParameterSet, UnitTest isDelimiter,
                           SetKey keyOf)
    : output(output), longStartCodes(longStartCodes), isParameterSet(isParameterSet), isDelimiter(isDelimiter),
      keyOf(keyOf)
{
}

void AnnexBStream::WriteParameterSet(ByteSpan unit)
{
    if (unit.empty()) {
        return;
    }
    if (order) {
        order->Unit(unit);
    }
    const int key = keyOf(unit);
    const auto replaced = [&](const HeldSet& set) {
        return (key >= 0 && set.key == key) || SameBytes(set.bytes.data(), set.bytes.size(), unit.data(), unit.size());
    };
    pending.erase(std::remove_if(pending.begin(), pending.end(), replaced), pending.end());
    pending.push_back({ByteVector(unit.begin(), unit.end()), key});
}

void AnnexBStream::WriteAnnexBParameterSets(ByteSpan data)
{
    SplitAnnexB(data);
    const std::vector<Unit> sets = units;
    for (const Unit& unit : sets) {
        WriteParameterSet(ByteSpan(unit.bytes, unit.length));
    }
    units.clear();
}

bool AnnexBStream::WritePicture(ByteSpan data, std::size_t lengthSize)
{
    bool complete = SplitLengthPrefixed(data, lengthSize);
    if (!complete && StartsWithStartCode(data, lengthSize)) {
        SplitAnnexB(data);
        ++annexBPictures;
        complete = true;
    }
    if (order) {
        order->NewPicture();
        for (const Unit& unit : units) {
            order->Unit(ByteSpan(unit.bytes, unit.length));
        }
    }
    const bool delimiterFirst = !units.empty() && isDelimiter(units.front().bytes[0]);
    std::size_t next = 0;
    if (delimiterFirst) {
        WriteUnit(units[0].bytes, units[0].length, longStartCodes);
        next = 1;
    } else if (order && !delimiter.empty() && order->LooksLikeThePictureBefore()) {
        WriteUnit(delimiter.data(), delimiter.size(), longStartCodes);
        ++addedDelimiters;
    }
    WritePendingSets(units);
    for (; next < units.size(); ++next) {
        const Unit& unit = units[next];
        WriteUnit(unit.bytes, unit.length, longStartCodes && (next == 0 || isParameterSet(unit.bytes[0])));
    }
    return complete;
}

// data: per unit a length (lengthSize bytes, BE), then the unit's bytes.
bool AnnexBStream::SplitLengthPrefixed(ByteSpan data, std::size_t lengthSize)
{
    const std::size_t n = data.size();
    std::size_t pos = 0;
    units.clear();
    while (pos < n) {
        if (lengthSize > n - pos) {
            return false;
        }
        const std::size_t length = ByteOrder::ReadUIntBE(data, pos, lengthSize);
        pos += lengthSize;
        if (length > n - pos) {
            return false;
        }
        // An empty unit would leave a bare start code: nothing to write.
        if (length > 0) {
            units.push_back({data.data() + pos, length});
        }
        pos += length;
    }
    return true;
}

// data: [zero bytes] 00 00 01 unit [zero bytes] 00 00 01 unit ...
void AnnexBStream::SplitAnnexB(ByteSpan data)
{
    const std::uint8_t* const begin = data.data();
    const std::uint8_t* const end = begin + data.size();
    units.clear();
    const std::uint8_t* unit = nullptr;
    const std::uint8_t* p = begin;
    while (p + 3 <= end) {
        if (p[0] == 0 && p[1] == 0 && p[2] == 1) {
            if (unit) {
                AddAnnexBUnit(unit, p);
            }
            p += 3;
            unit = p;
        } else {
            ++p;
        }
    }
    if (unit) {
        AddAnnexBUnit(unit, end);
    }
}

void AnnexBStream::AddAnnexBUnit(const std::uint8_t* unit, const std::uint8_t* end)
{
    while (end > unit && end[-1] == 0) {
        --end;
    }
    if (end > unit) {
        units.push_back({unit, static_cast<std::size_t>(end - unit)});
    }
}

void AnnexBStream::Flush()
{
    units.clear();
    WritePendingSets(units);
}

void AnnexBStream::WritePendingSets(const std::vector<Unit>& picture)
{
    for (const HeldSet& set : pending) {
        const bool carried = std::any_of(picture.begin(), picture.end(), [&](const Unit& unit) {
            return isParameterSet(unit.bytes[0])
                   && ((set.key >= 0 && keyOf(ByteSpan(unit.bytes, unit.length)) == set.key)
                       || SameBytes(unit.bytes, unit.length, set.bytes.data(), set.bytes.size()));
        });
        if (!carried) {
            WriteUnit(set.bytes.data(), set.bytes.size(), longStartCodes);
        }
    }
    pending.clear();
}

// A two-byte unit first in the stream (an H.264 access unit delimiter) gets a zero byte
// after it (trailing_zero_8bits): VLC's probe skips four bytes past a unit's start and
// would miss the start code right behind it, and take the stream for something else.
void AnnexBStream::WriteUnit(const std::uint8_t* unit, std::size_t length, bool longStartCode)
{
    output.Write(longStartCode ? startCode : startCode + 1, longStartCode ? 4 : 3);
    output.Write(unit, length);
    if (!started && length == 2 && isDelimiter(unit[0])) {
        output.Write(startCode, 1);
    }
    started = true;
}

} // namespace Ravik
