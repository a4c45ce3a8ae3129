/*
 * Gives the earliest time in the timecode file to the picture shown first, the next to the second
 * and so on, and measures how far each picture lands from its own time.
 */
#include "support/PictureMoves.h"

#include <algorithm>
#include <utility>

namespace Ravik {
namespace Test {

PictureMoves MovesOfSortedTimes(const std::vector<std::int64_t>& decode, const std::vector<std::int64_t>& presentation)
{
    // Pairs with equal times compare by picture index, which keeps decoding order.
    std::vector<std::pair<std::int64_t, std::size_t>> order; // presentation time, picture
    for (std::size_t i = 0; i < presentation.size() && i < decode.size(); ++i) {
        order.emplace_back(presentation[i], i);
    }
    std::sort(order.begin(), order.end());
    std::vector<std::int64_t> sorted = decode;
    std::sort(sorted.begin(), sorted.end());
    PictureMoves moves;
    for (std::size_t rank = 0; rank < order.size(); ++rank) {
        // For decode 0, 40, 80 and presentation 0, 80, 40, the picture shown second is the third
        // decoded: it gets 40 instead of 80. The other gets 80 instead of 40, so moved is 2 and
        // largest 40.
        const std::int64_t shift = sorted[rank] - decode[order[rank].second];
        moves.moved += shift != 0;
        moves.largest = std::max(moves.largest, shift < 0 ? -shift : shift);
    }
    return moves;
}

} // namespace Test
} // namespace Ravik
