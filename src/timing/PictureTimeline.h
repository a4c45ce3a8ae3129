#pragma once

#include "timing/FrameRate.h"
#include "util/URational.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace Ravik {

// The pictures of one video track as millisecond times: recorded while the tags are read,
// read at the end by the track's timecode file and by the frame rates, so that both count
// the same pictures. One object per video track.
//
// What counts as a picture is the caller's rule: for a codec with composition times
// (H.264, and HEVC, AV1, VP9 from Enhanced FLV) every coded picture and no configuration
// or end-of-sequence message; for H.263 and VP6 every routed video tag.
//
// Memory stays the same however many pictures come: the times are held in memory up to
// chunkPictures of them, each further chunk goes (sorted, where the order needs it) to
// an unnamed temporary file, and the chunks are merged as the times are read.
class PictureTimeline {
public:
    enum class Order {
        file,         // no reordering (H.263, VP6): the times stay as the tags came
        presentation, // composition times (H.264 and later): sorted ascending
    };

    static constexpr std::size_t defaultChunkPictures = 1 << 20;

    // keepTimes false: only the average frame rate is wanted, and no time is kept.
    explicit PictureTimeline(Order order, bool keepTimes = true, std::size_t chunkPictures = defaultChunkPictures)
        : order(order), keepTimes(keepTimes), chunkPictures(std::max<std::size_t>(chunkPictures, 1))
    {
    }
    ~PictureTimeline();
    PictureTimeline(const PictureTimeline&) = delete;
    PictureTimeline& operator=(const PictureTimeline&) = delete;

    // One picture: decodeTime is the tag's time, compositionTime the signed offset of its
    // presentation time (0 for codecs without one). The presentation time is kept signed.
    void RecordPicture(std::uint32_t decodeTime, std::int32_t compositionTime)
    {
        const std::int64_t time = std::int64_t{decodeTime} + compositionTime;
        if (keepTimes) {
            times.push_back(time);
            if (times.size() >= chunkPictures && !spillFailed) {
                Spill();
            }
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
    std::uint64_t Count() const { return count; }
    // Calls visit with every time in the track's order (see Order). None when the times
    // are not kept.
    void ForEachTime(const std::function<void(std::int64_t)>& visit);
    // The times as CalculateAverageFrameRate and CalculateTrueFrameRate take them (the
    // true rate undetermined when the times are not kept).
    URational AverageFrameRate() const;
    URational TrueFrameRate();

private:
    // Moves the times held to the temporary file, as one more chunk.
    void Spill();

    Order order;
    bool keepTimes;
    std::size_t chunkPictures;
    std::vector<std::int64_t> times; // the times of the chunk not yet spilled
    std::FILE* spill = nullptr;
    std::vector<std::uint64_t> chunkEnds; // in times, in the file
    bool spillFailed = false;             // no temporary file: every time stays in memory
    std::uint64_t count = 0;
    std::int64_t first = 0;
    std::int64_t last = 0;
};

} // namespace Ravik
