#pragma once

#include <cstdint>
#include <vector>

namespace Ravik {

// The pictures of one video track as millisecond times: recorded while the tags are read,
// read at the end by the track's timecode file and by the frame rates, so that both count
// the same pictures. One object per video track (and segment).
//
// What counts as a picture is the caller's rule: for a codec with composition times
// (H.264, HEVC) every coded picture and no configuration or end-of-sequence message; for
// the codecs without reordering (H.263, VP6, AV1, VP9, VP8) every frame.
class PictureTimeline {
public:
    enum class Order {
        file,         // no reordering: the times stay as the tags came, never going back
        presentation, // composition times: sorted ascending
    };

    explicit PictureTimeline(Order order) : order(order) {}

    // One picture: decodeTime is the tag's time, compositionTime the signed offset of its
    // presentation time (0 for codecs without one). The presentation time is kept signed.
    // Without reordering a picture stamped before the one ahead of it takes that one's
    // time: a timecode file must not go back.
    void RecordPicture(std::int64_t decodeTime, std::int32_t compositionTime)
    {
        if (order == Order::file) {
            if (!times.empty() && decodeTime < times.back()) {
                decodeTime = times.back();
                ++steppedBack;
            }
            times.push_back(decodeTime);
            return;
        }
        const std::int64_t presentation = decodeTime + compositionTime;
        if (times.empty()) {
            firstDecode = decodeTime;
            firstPresentation = presentation;
        } else {
            decodeAdvanced = decodeAdvanced || decodeTime > firstDecode;
            presentationAdvanced = presentationAdvanced || presentation > lastPresentation;
        }
        lastPresentation = presentation;
        times.push_back(presentation);
        compositionTimes.push_back(compositionTime);
        sorted = false;
    }

    // The times in the track's order (see Order): sorted on the first call after a
    // recording; the decoding times where the composition times are implausible.
    const std::vector<std::int64_t>& Times();
    std::size_t Count() const { return times.size(); }
    // Pictures without reordering that were stamped before the one ahead of them.
    std::uint64_t PicturesSteppedBack() const { return steppedBack; }
    // Composition times that cannot be right: the decoding times advance, but the
    // presentation never moves forward, or ends before it began. Times() ignores them.
    bool CompositionTimesImplausible() const
    {
        return decodeAdvanced && (!presentationAdvanced || lastPresentation < firstPresentation);
    }

private:
    Order order;
    std::vector<std::int64_t> times;
    std::vector<std::int32_t> compositionTimes; // Order::presentation only
    bool sorted = true;
    bool decodingTimesTaken = false;
    std::uint64_t steppedBack = 0;
    std::int64_t firstDecode = 0;
    std::int64_t firstPresentation = 0;
    std::int64_t lastPresentation = 0;
    bool decodeAdvanced = false;
    bool presentationAdvanced = false;
};

} // namespace Ravik
