#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace Ravik {

// Compares the presentation order a stream gives its pictures (their POC) with the
// order of the FLV's presentation times. A remuxer that takes its times from a timecode
// file sorts the times and hands them out in the stream's own order: a picture whose
// rank differs in the two orders gets another picture's time. Pictures are taken in
// decoding order; an order starts afresh at a picture that resets the count.
class PictureOrderCheck {
public:
    // presentationMs: the FLV's time of the picture.
    void Add(std::int64_t presentationMs, std::int64_t poc, bool resets);
    // Ends the last order; call once, after the last picture.
    void Finish() { Settle(); }

    // The pictures that would be moved, and by how much at most.
    std::uint64_t Moved() const { return moved; }
    std::int64_t LargestShiftMs() const { return largestShift; }

private:
    // Compares the pictures of the current order and forgets them.
    void Settle();

    // (POC, presentation time) of the current order's pictures, in decoding order; an
    // order of more pictures than this is settled in pieces (a stream that never resets).
    static constexpr std::size_t settledAt = 1 << 16;
    std::vector<std::pair<std::int64_t, std::int64_t>> pictures;
    std::vector<std::int64_t> times; // reused by Settle
    std::uint64_t moved = 0;
    std::int64_t largestShift = 0;
};

} // namespace Ravik
