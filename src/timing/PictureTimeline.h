#pragma once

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

    explicit PictureTimeline(Order order) : order(order) {}

    // One picture: decodeTime is the tag's time, compositionTime the signed offset of its
    // presentation time (0 for codecs without one). The presentation time is kept signed.
    void RecordPicture(std::uint32_t decodeTime, std::int32_t compositionTime)
    {
        times.push_back(std::int64_t{decodeTime} + compositionTime);
        sorted = false;
    }

    // The presentation times in the track's order (see Order); sorts on the first call
    // after a recording.
    const std::vector<std::int64_t>& Times();
    std::size_t Count() const { return times.size(); }

private:
    Order order;
    std::vector<std::int64_t> times;
    bool sorted = true;
};

} // namespace Ravik
