#pragma once

#include "util/ByteOrder.h"
#include "util/ByteSpan.h"
#include "util/ByteVector.h"

#include <cstddef>
#include <cstdint>

namespace Ravik {

// The two ways an FLV tag stores H.264 and HEVC NAL units: each behind a big-endian
// length (the configuration record's length size), or, as some muxers write them, as
// Annex B, each behind a 00 00 01 start code.

// Whether units begin with a start code: 00 00 01 or 00 00 00 01.
inline bool StartsWithStartCode(ByteSpan units)
{
    return units.size() >= 4 && units[0] == 0 && units[1] == 0 && (units[2] == 1 || (units[2] == 0 && units[3] == 1));
}

inline bool StartCodeAt(ByteSpan units, std::size_t i)
{
    return i + 3 <= units.size() && units[i] == 0 && units[i + 1] == 0 && units[i + 2] == 1;
}

// Calls found(unit) for each unit behind a start code, in order, until it returns true
// (then true). A unit runs to the next start code; its trailing zero bytes go with that
// start code, and an empty unit is passed over, as are the bytes before the first one.
template <typename Found>
bool FindAnnexBUnit(ByteSpan units, Found found)
{
    std::size_t i = 0;
    while (i < units.size() && !StartCodeAt(units, i)) {
        ++i;
    }
    while (i < units.size()) {
        const std::size_t start = i + 3;
        std::size_t end = start;
        while (end < units.size() && !StartCodeAt(units, end)) {
            ++end;
        }
        std::size_t last = end;
        while (last > start && units[last - 1] == 0) {
            --last;
        }
        if (last > start && found(units.Subspan(start, last - start))) {
            return true;
        }
        i = end;
    }
    return false;
}

// How a walk over units behind lengths ended: found() said stop, all were walked, or a
// length ran past the end.
enum class LengthWalk { found, end, cut };

// Calls found(unit) for each non-empty unit of a picture, each behind a big-endian length
// of lengthSize bytes, until it returns true.
template <typename Found>
LengthWalk WalkNalLengths(ByteSpan picture, std::size_t lengthSize, Found found)
{
    std::size_t position = 0;
    while (picture.size() - position > lengthSize) {
        const std::size_t length = ByteOrder::ReadUIntBE(picture, position, lengthSize);
        position += lengthSize;
        if (length > picture.size() - position) {
            return LengthWalk::cut;
        }
        if (length != 0 && found(picture.Subspan(position, length))) {
            return LengthWalk::found;
        }
        position += length;
    }
    return LengthWalk::end;
}

// Calls found(unit) for each unit of a picture, each behind a big-endian length of
// lengthSize bytes, until it returns true (then true); a length that runs past the end
// ends the walk. A picture whose lengths do not fit and that begins with a start code is
// walked as Annex B instead. Empty units are passed over.
template <typename Found>
bool FindNalUnit(ByteSpan picture, std::size_t lengthSize, Found found)
{
    if (StartsWithStartCode(picture)
        && WalkNalLengths(picture, lengthSize, [](ByteSpan) { return false; }) == LengthWalk::cut) {
        return FindAnnexBUnit(picture, found);
    }
    return WalkNalLengths(picture, lengthSize, found) == LengthWalk::found;
}

// A type or size of an SEI message read at position of the payload without emulation
// prevention: each FF byte adds 255, the first other byte ends it; false past the end.
bool ReadSeiValue(const ByteVector& rbsp, std::size_t& position, std::uint64_t& value);

} // namespace Ravik
