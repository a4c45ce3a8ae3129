#pragma once

#include <cstdint>

namespace Ravik {

// The recording's clock: the 32-bit millisecond stamps of the tags as one 64-bit time line
// for the whole file.
// - Stamps count as RTMP counts them: the step from one tag of a stream to the next is
//   their difference modulo 2^32 read as a signed 32-bit number. A stream whose first stamp
//   lies just below 2^32 starts before 0; a stream runs on past 2^32 ms.
// - Only tags that deliver a frame move the clock (Map); sequence headers, commands and
//   the like ask Peek, which changes nothing.
// - A join (a new recording appended) is an event of the file: every stream is moved by
//   the same offset, chosen so that the appended recording starts one usual frame step
//   after the latest time any stream reached. A join is a step back of more than a
//   second; or, at another file header or a new onMetaData followed by sequence headers,
//   any step back and a step forward of more than a second.
// - A lone tag whose stamp is far from both its neighbours' (a damaged header) is no join:
//   it is taken at the time of the tag before it and moves nothing.
class Timeline {
public:
    enum Stream : int { audio = 0, video = 1 };
    static constexpr std::int64_t maxStep = 1000; // milliseconds

    // The stamp of the tag after the one being read, from its header, when the walk knows it.
    void SetNextStamp(bool known, std::uint32_t stamp)
    {
        nextKnown = known;
        nextStamp = stamp;
    }
    // Another FLV file header: the next frame may start an appended recording.
    void FileHeaderSeen()
    {
        armed = true;
        metadataSeen = false;
    }
    // An onMetaData script tag; sequence headers after it announce a new recording.
    void MetadataSeen() { metadataSeen = true; }
    // Another file header, or an onMetaData after the first frame, came since the last
    // frame: what a reconnect brings.
    bool AnnouncesRecording() const { return armed || (metadataSeen && anyStarted); }
    void SequenceHeaderSeen()
    {
        if (metadataSeen && anyStarted) {
            armed = true;
        }
    }

    // The time of a tag of stream that delivers a frame. Inline: every such tag asks.
    std::int64_t Map(Stream stream, std::uint32_t stamp)
    {
        Clock& clock = clocks[stream];
        // The usual frame: at most a second from its stream's last, nothing announced.
        if (clock.started && !armed) {
            const std::int64_t unwrapped = clock.unwrapped + SignedStep(clock.stamp, stamp);
            const std::int64_t time = unwrapped + offset;
            if (time >= clock.last - maxStep && time <= clock.last + maxStep) {
                metadataSeen = false;
                if (time > clock.last) {
                    clock.step = time - clock.last;
                }
                clock.stamp = stamp;
                clock.unwrapped = unwrapped;
                clock.last = time;
                latest = time > latest ? time : latest;
                reference = stream;
                return time;
            }
        }
        bool joined = false;
        const std::int64_t unwrapped = Unwrap(clock, stamp);
        std::int64_t time = unwrapped + offset;
        if (clock.started) {
            const bool back = time < clock.last - maxStep;
            const bool forward = time > clock.last + maxStep;
            if ((back || forward) && !armed && IsLone(clock, stamp)) {
                ++lone;
                return clock.last;
            }
            if (back || (armed && (time < clock.last || forward))) {
                time = Join(clock, unwrapped);
                joined = true;
            }
        } else if (armed && anyStarted && (time < latest || time > latest + maxStep)) {
            time = Join(clock, unwrapped);
            joined = true;
        }
        armed = false;
        metadataSeen = false;
        if (!joined && clock.started && time > clock.last && time - clock.last <= maxStep) {
            clock.step = time - clock.last;
        }
        clock.started = true;
        clock.stamp = stamp;
        clock.unwrapped = unwrapped;
        clock.last = time;
        if (!anyStarted) {
            first = time;
        }
        if (!anyStarted || time > latest) {
            latest = time;
        }
        anyStarted = true;
        reference = stream;
        return time;
    }
    // A picture of the frame at frameTime is presented compositionTime later: a recording
    // appended later starts after it (composition times beyond a second are not believed).
    void Presented(std::int64_t frameTime, std::int32_t compositionTime)
    {
        if (compositionTime > 0 && compositionTime <= maxStep && frameTime + compositionTime > latest) {
            latest = frameTime + compositionTime;
        }
    }
    // The time of a tag of stream that delivers no frame; moves nothing.
    std::int64_t Peek(Stream stream, std::uint32_t stamp) const { return Unwrap(clocks[stream], stamp) + offset; }
    // The time of a tag of neither stream (script data): counted from the last frame.
    std::int64_t PeekFile(std::uint32_t stamp) const
    {
        return (reference >= 0 ? Unwrap(clocks[reference], stamp) : SignedStep(0, stamp)) + offset;
    }

    // Whether a tag of stream stamped stamp lies more than a second from the stream's last
    // frame, with no file header or new metadata to announce a new recording: the mark of
    // a damaged tag header.
    bool IsFar(Stream stream, std::uint32_t stamp) const
    {
        const Clock& clock = clocks[stream];
        if (!clock.started || armed) {
            return false;
        }
        const std::int64_t step = Peek(stream, stamp) - clock.last;
        return step < -maxStep || step > maxStep;
    }

    // How often a new recording was appended, and how many lone tags were taken at their
    // neighbour's time.
    std::uint64_t Joins() const { return joins; }
    // Whether a frame has been timed; the first frame's time and the latest reached.
    bool Started() const { return anyStarted; }
    std::int64_t First() const { return first; }
    std::int64_t Latest() const { return latest; }
    std::uint64_t LoneTags() const { return lone; }

private:
    struct Clock {
        bool started = false;
        std::uint32_t stamp = 0;     // the last frame's stamp
        std::int64_t unwrapped = 0;  // and its count in 64 bits
        std::int64_t last = 0;       // and its time
        std::int64_t step = 0;       // the last step forward of at most a second
    };

    static std::int64_t SignedStep(std::uint32_t from, std::uint32_t to)
    {
        return static_cast<std::int32_t>(to - from);
    }
    // A stream's first frame counts from the latest frame of any stream, the file's first from 0.
    std::int64_t Unwrap(const Clock& clock, std::uint32_t stamp) const
    {
        const Clock* from = clock.started ? &clock : reference >= 0 ? &clocks[reference] : nullptr;
        return from ? from->unwrapped + SignedStep(from->stamp, stamp) : SignedStep(0, stamp);
    }
    // The tag after this one is back near the stream's time, far from this tag's stamp.
    bool IsLone(const Clock& clock, std::uint32_t stamp) const
    {
        if (!nextKnown) {
            return false;
        }
        const std::int64_t fromStream = SignedStep(clock.stamp, nextStamp);
        const std::int64_t fromTag = SignedStep(stamp, nextStamp);
        return fromStream >= -maxStep && fromStream <= maxStep && (fromTag < -maxStep || fromTag > maxStep);
    }
    std::int64_t Join(const Clock& clock, std::int64_t unwrapped)
    {
        std::int64_t step = clock.step;
        for (const Clock& other : clocks) {
            if (step == 0) {
                step = other.step;
            }
        }
        const std::int64_t continued = latest + step;
        offset = continued - unwrapped;
        ++joins;
        return continued;
    }

    Clock clocks[2];
    int reference = -1; // the stream of the latest frame
    bool anyStarted = false;
    std::int64_t latest = 0; // the latest time any stream reached
    std::int64_t first = 0;  // the first frame's time
    std::int64_t offset = 0; // added to every unwrapped stamp since the last join
    bool armed = false;      // a file header or metadata with sequence headers came before this frame
    bool metadataSeen = false;
    bool nextKnown = false;
    std::uint32_t nextStamp = 0;
    std::uint64_t joins = 0;
    std::uint64_t lone = 0;
};

} // namespace Ravik
