#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Ravik {
namespace Test {

// What a remuxer does that pairs the sorted times of a timecode file with the pictures
// in their presentation order: how many pictures it moves, and by how much at most.
struct PictureMoves {
    std::uint64_t moved = 0;
    std::int64_t largest = 0;
};

// decode: each picture's time in the timecode file, in decoding order; presentation: its
// true presentation time, in the same order (ties keep the decoding order).
PictureMoves MovesOfSortedTimes(const std::vector<std::int64_t>& decode, const std::vector<std::int64_t>& presentation);

} // namespace Test
} // namespace Ravik
