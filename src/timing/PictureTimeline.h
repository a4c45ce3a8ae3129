#pragma once

#include "util/URational.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Ravik {

// The pictures of one video track as millisecond times: recorded while the tags are read,
// read at the end by the track's timecode file and by the frame rates, so that both count
// the same pictures. One object per video track.
//
// What counts as a picture is the caller's rule: for a codec with composition times
// (H.264, and HEVC, AV1, VP9 from Enhanced FLV) every coded picture and no configuration
// or end-of-sequence message; for H.263 and VP6 every routed video tag.
class PictureTimeline {
public:
    enum class Order {
        file,         // no reordering (H.263, VP6): the times stay as the tags came
        presentation, // composition times (H.264 and later): sorted ascending
    };

    // keepTimes false: only the average frame rate is wanted, and memory stays the same
    // however many pictures come (a timeline of every time takes 8 bytes a picture).
    explicit PictureTimeline(Order order, bool keepTimes = true) : order(order), keepTimes(keepTimes) {}

    // One picture: decodeTime is the tag's time, compositionTime the signed offset of its
    // presentation time (0 for codecs without one). The presentation time is kept signed.
    void RecordPicture(std::uint32_t decodeTime, std::int32_t compositionTime)
    {
        const std::int64_t time = std::int64_t{decodeTime} + compositionTime;
        if (keepTimes) {
            times.push_back(time);
            sorted = false;
        }
        // The ends of the times in the track's order: the extremes once sorted.
        if (count == 0) {
            first = time;
            last = time;
        } else if (order == Order::presentation) {
            first = std::min(first, time);
            last = std::max(last, time);
        } else {
            last = time;
        }
        ++count;
    }

    bool KeepsTimes() const { return keepTimes; }
    // The presentation times in the track's order (see Order); sorts on the first call
    // after a recording. Empty when the times are not kept.
    const std::vector<std::int64_t>& Times();
    std::uint64_t Count() const { return count; }
    // CalculateAverageFrameRate of the times, kept or not.
    URational AverageFrameRate() const;

private:
    Order order;
    bool keepTimes;
    std::vector<std::int64_t> times;
    bool sorted = true;
    std::uint64_t count = 0;
    std::int64_t first = 0;
    std::int64_t last = 0;
};

} // namespace Ravik
