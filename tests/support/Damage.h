#pragma once

#include "util/ByteVector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {
namespace Test {

// About 700 KB: H.263 pictures and PCM audio of pseudo-random bytes, some tags larger
// than a read block, after a script tag; the pictures 40 ms apart from firstTime.
ByteVector BuiltRecording(std::uint32_t seed, std::uint32_t firstTime = 0, int tags = 900);

// One kind of damage done to a well-formed FLV file, and the file it should read as: the
// same header and exactly the tags the damage left whole.
struct DamageCase {
    std::string name;
    ByteVector damaged;
    ByteVector clean;
};

// The damage table: zero-filled and random-byte holes starting on a tag header (100 B to
// 200 KB), random bytes and 4 KB of zeros inserted between tags, a byte range cut out, a
// tag size set to 0xFFFFFF, a second file header inserted. Random bytes come from seed.
// REQUIRES: flv is well formed, with at least 40 tags and 600 KB.
std::vector<DamageCase> DamageTable(const ByteVector& flv, std::uint32_t seed);

// The same file with every PreviousTagSize after a tag replaced: the exact size plus
// delta, or 0 when zero is true.
ByteVector WithPreviousTagSizes(const ByteVector& flv, std::uint32_t delta, bool zero);

} // namespace Test
} // namespace Ravik
