#pragma once

#include "codec/RandomAccess.h"
#include "util/ByteSpan.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Ravik {

// One cc_data construct of ATSC A/53 user data: a CEA-608 byte pair of field 1 or 2, or
// a CEA-708 (DTVCC) packet byte pair. The bytes keep their parity bits.
struct CaptionPair {
    enum Type : std::uint8_t { field1 = 0, field2 = 1, dtvccData = 2, dtvccStart = 3 };
    Type type = field1;
    std::uint8_t first = 0;
    std::uint8_t second = 0;
};

// Appends the valid cc_data pairs of one picture's caption SEI messages (payload type 4,
// ITU-T T.35 country 0xB5, provider 0x0031, user identifier "GA94", type code 3) to pairs,
// in the order they are stored. The picture's units are length-prefixed (lengthSize 1 to
// 4) or, where the lengths do not add up and it begins with a start code, Annex B.
// H.264 SEI is unit type 6, HEVC prefix and suffix SEI types 39 and 40.
void ReadCaptionPairs(ByteSpan picture, std::size_t lengthSize, NalCodec codec, std::vector<CaptionPair>& pairs);

// The same for the payload of one SEI message of type 4 (the bytes after its size).
void ReadCaptionPayload(ByteSpan payload, std::vector<CaptionPair>& pairs);

} // namespace Ravik
