#pragma once

#include "timing/FrameRate.h"
#include "util/URational.h"
#include "util/UnnamedFile.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace Ravik {

// How many pictures' times all the timelines that share it may hold in memory together;
// past that, each timeline moves what it holds to its temporary file.
struct PictureBudget {
    static constexpr std::size_t defaultPictures = 1 << 19;
    explicit PictureBudget(std::size_t pictures = defaultPictures) : pictures(std::max<std::size_t>(pictures, 1)) {}
    const std::size_t pictures;
    std::size_t held = 0; // as the timelines last reported it
};

// The pictures of one video track as millisecond times: recorded while the tags are read,
// read at the end by the track's timecode file and by the frame rates, so that both count
// the same pictures. One object per video track (and segment).
//
// What counts as a picture is the caller's rule: for a codec with composition times
// (H.264, HEVC) every coded picture and no configuration or end-of-sequence message; for
// the codecs without reordering (H.263, VP6, AV1, VP9, VP8) every frame.
//
// Memory does not grow with the number of pictures: a timeline that keeps no times
// keeps their count and ends only; one that keeps them holds them in memory within its
// budget and moves each further chunk (sorted, where the order needs it) to an unnamed
// temporary file, whose chunks are merged as the times are read.
class PictureTimeline {
public:
    enum class Order {
        file,         // no reordering: the times stay as the tags came, never going back
        presentation, // composition times: sorted ascending
    };

    // keepTimes false: only the count, the average frame rate and the earliest time are
    // wanted. budget null: a budget of the timeline's own.
    explicit PictureTimeline(Order order, bool keepTimes = true, PictureBudget* budget = nullptr);
    ~PictureTimeline();
    PictureTimeline(const PictureTimeline&) = delete;
    PictureTimeline& operator=(const PictureTimeline&) = delete;

    // One picture: decodeTime is the tag's time, compositionTime the signed offset of its
    // presentation time (0 for codecs without one). The presentation time is kept signed.
    // Without reordering a picture stamped before the one ahead of it takes that one's
    // time: a timecode file must not go back.
    void RecordPicture(std::int64_t decodeTime, std::int32_t compositionTime)
    {
        if (order == Order::file) {
            if (count != 0 && decodeTime < lastDecode) {
                decodeTime = lastDecode;
                ++steppedBack;
            }
            if (count == 0) {
                firstDecode = decodeTime;
            }
            lastDecode = decodeTime;
            ++count;
            if (keepTimes) {
                times.push_back(decodeTime);
                if (times.size() >= checkAt) {
                    CheckBudget();
                }
            }
            return;
        }
        const std::int64_t presentation = decodeTime + compositionTime;
        if (count == 0) {
            firstDecode = decodeTime;
            firstPresentation = presentation;
            minPresentation = maxPresentation = presentation;
            minDecode = maxDecode = decodeTime;
        } else {
            decodeAdvanced = decodeAdvanced || decodeTime > firstDecode;
            presentationAdvanced = presentationAdvanced || presentation > lastPresentation;
            minPresentation = std::min(minPresentation, presentation);
            maxPresentation = std::max(maxPresentation, presentation);
            minDecode = std::min(minDecode, decodeTime);
            maxDecode = std::max(maxDecode, decodeTime);
        }
        lastPresentation = presentation;
        ++count;
        if (keepTimes) {
            times.push_back(presentation);
            compositionTimes.push_back(compositionTime);
            sorted = false;
            if (times.size() >= checkAt) {
                CheckBudget();
            }
        }
    }

    // count more pictures exactly like the last one recorded (the same times).
    // Without reordering the times hold one mark for them.
    void RecordAgain(std::int64_t decodeTime, std::int32_t compositionTime, std::uint64_t more)
    {
        if (count == 0 || (keepTimes && order != Order::file)) {
            for (; more > 0; --more) {
                RecordPicture(decodeTime, compositionTime);
            }
            return;
        }
        count += more; // nothing else moves for the same times but these counts
        if (order == Order::file && decodeTime < lastDecode) {
            steppedBack += more;
        }
        if (keepTimes && more > 0) {
            for (std::uint64_t marked = 0; more > 0; more -= marked) {
                marked = std::min(more, maxMarked);
                times.push_back(repeatMark + static_cast<std::int64_t>(marked));
            }
            repeatsHeld = true;
            if (times.size() >= checkAt) {
                CheckBudget();
            }
        }
    }
    std::uint64_t Count() const { return count; }
    bool KeepsTimes() const { return keepTimes; }
    // Every time is in memory: the times in the track's order (see Order), sorted on the
    // first call after a recording; the decoding times where the composition times are
    // implausible. Null when times went to the temporary file, are not kept or hold
    // repeats (RecordAgain).
    const std::vector<std::int64_t>* Times();
    // Calls visit with every time in the track's order (none when the times are not kept).
    // Throws OutputError when the temporary file cannot be read back.
    void ForEachTime(const std::function<void(std::int64_t)>& visit);
    // The frame rates of the times in the track's order (the true rate undetermined when
    // the times are not kept), and the earliest of them (0 without a picture).
    URational AverageFrameRate();
    URational TrueFrameRate();
    std::int64_t EarliestTime();
    // Pictures without reordering that were stamped before the one ahead of them.
    std::uint64_t PicturesSteppedBack() const { return steppedBack; }
    // Composition times that cannot be right: the decoding times advance, but the
    // presentation never moves forward, or ends before it began. The times ignore them.
    bool CompositionTimesImplausible() const
    {
        return decodeAdvanced && (!presentationAdvanced || lastPresentation < firstPresentation);
    }
    // Whether some times went to the temporary file.
    bool Spilled() const { return !chunkEnds.empty(); }

private:
    // RecordAgain's mark among the times: the time before it, repeated n more times, held
    // as repeatMark + n. Marks lie far below any time (below markLimit).
    static constexpr std::int64_t repeatMark = INT64_MIN;
    static constexpr std::int64_t markLimit = INT64_MIN / 2;
    static constexpr std::uint64_t maxMarked = std::uint64_t{1} << 61;

    // Visits the times as held: marks included.
    void VisitStored(const std::function<void(std::int64_t)>& visit);
    // Reports the times held to the budget; moves them to the temporary file when the
    // budget is spent.
    void CheckBudget();
    void Spill();
    // The held times as Times() gives them.
    void PrepareHeld();

    Order order;
    bool keepTimes;
    PictureBudget ownBudget;
    PictureBudget* budget;
    std::size_t checkStep;
    std::size_t checkAt;
    std::size_t reported = 0; // of the held times, in the budget
    std::vector<std::int64_t> times;            // held in memory
    std::vector<std::int32_t> compositionTimes; // Order::presentation only
    bool sorted = true;
    bool decodingTimesTaken = false;
    // The temporary file: chunks of times (for Order::presentation, each chunk its
    // presentation times sorted, then its decoding times sorted).
    UnnamedFile spill;
    bool spillFailed = false;                 // no room: every further time stays in memory
    std::vector<std::uint64_t> chunkEnds;     // in times, in the file
    std::uint64_t count = 0;
    bool repeatsHeld = false; // times holds marks
    std::uint64_t steppedBack = 0;
    std::int64_t firstDecode = 0;
    std::int64_t lastDecode = 0;
    std::int64_t firstPresentation = 0;
    std::int64_t lastPresentation = 0;
    std::int64_t minPresentation = 0;
    std::int64_t maxPresentation = 0;
    std::int64_t minDecode = 0;
    std::int64_t maxDecode = 0;
    bool decodeAdvanced = false;
    bool presentationAdvanced = false;
};

} // namespace Ravik
