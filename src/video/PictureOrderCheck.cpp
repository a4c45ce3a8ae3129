/*
 * Gathers pictures until the count resets or the buffer fills, then compares each one's time with
 * the sorted time of its rank in POC order.
 */
#include "video/PictureOrderCheck.h"

#include <algorithm>

namespace Ravik {

void PictureOrderCheck::Add(std::int64_t presentationMs, std::int64_t poc, bool resets)
{
    // The picture that resets belongs to the new order, so the old one is settled before it is
    // stored.
    if (resets || pictures.size() >= settledAt) {
        Settle();
    }
    pictures.emplace_back(poc, presentationMs);
}

void PictureOrderCheck::Settle()
{
    times.clear();
    for (const auto& picture : pictures) {
        times.push_back(picture.second);
    }
    std::sort(times.begin(), times.end());
    // Equal counts keep their decoding order, as a remuxer's stable sort does.
    std::stable_sort(pictures.begin(), pictures.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Times 0, 40, 80 with POCs 0, 4, 2 give shifts 0, -40, 40: two moved, largest 40.
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const std::int64_t shift = times[i] - pictures[i].second;
        if (shift != 0) {
            ++moved;
            largestShift = std::max(largestShift, shift < 0 ? -shift : shift);
        }
    }
    pictures.clear();
}

} // namespace Ravik
