#pragma once

#include "util/ByteSpan.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {

// The health of a recording's clock, track by track, from the frames as they are routed:
// the usual steps between frames, where the stamps jump or the recording pauses, the A/V
// offset at both ends, and for audio of fixed frame lengths how its stamps run against
// its sample count. The tracks' frames come in file order.
class ClockHealth {
public:
    enum class AudioKind { aac, mp3, opus, other };
    static const std::size_t maxEvents = 1000;

    // A step of the stamps that the clock did not follow as stamped: backwards, or
    // rejoined after an appended recording. size: the stamps' step (ms).
    struct Jump {
        std::uint64_t offset = 0; // of the tag after the step
        std::int64_t time = 0;    // on the recording's clock, ms
        std::int64_t size = 0;
    };
    // A step forward of more than a second that the clock kept: nothing was recorded.
    using Gap = Jump;
    struct Interval {
        std::int64_t milliseconds = 0;
        std::uint64_t count = 0;
    };
    // One point of the plot: a frame's time and the step to it from the frame before.
    struct Step {
        std::int64_t time = 0;
        std::int64_t size = 0;
    };
    struct Track {
        bool video = false;
        std::uint8_t id = 0;
        std::uint64_t frames = 0;
        std::int64_t firstTime = 0; // presentation, ms
        std::int64_t lastTime = 0;
        std::int64_t lastEnd = 0;   // the last frame's end: its time and its duration
        std::vector<Interval> intervals; // the most common first, at most five
        std::vector<Jump> jumps; // the first maxEvents
        std::vector<Gap> gaps;
        std::uint64_t jumpCount = 0;
        std::uint64_t gapCount = 0;
        // Audio of fixed-length frames: the stamps' and the samples' time over the steady
        // steps; sampled false when the codec's frames do not say.
        bool sampled = false;
        double stampMilliseconds = 0;
        double sampleMilliseconds = 0;
        double DriftPerHour() const; // ms of stamps gained per hour of samples
        bool Suspicious() const;     // more than jitter explains
        std::vector<Step> steps;     // with KeepSteps
    };
    struct AvOffset {
        bool known = false;          // a video and an audio track with frames
        std::int64_t start = 0;      // first picture's presentation minus first audio frame's time
        std::int64_t end = 0;        // last picture's end minus last audio frame's end
        double driftPerHour = 0;     // (end - start) over the recording's length
    };

    // Keep every frame's step, for the plot.
    void KeepSteps() { keepSteps = true; }

    // A picture: its stamp, its decoding time and presentation time on the recording's clock.
    void Picture(std::uint8_t track, std::uint32_t stamp, std::int64_t time, std::int64_t presentation,
                 std::uint64_t tagStart);
    // count more pictures exactly like the track's last one (the same stamp and times):
    // steps of 0, counted at once.
    void PicturesAgain(std::uint8_t track, std::uint32_t stamp, std::int64_t time, std::int64_t presentation,
                       std::uint64_t tagStart, std::uint64_t count);
    // The AAC configuration of an audio track (AudioSpecificConfig).
    void AudioConfig(std::uint8_t track, ByteSpan config);
    // An audio frame of that kind, its payload for the sample count.
    void AudioFrame(std::uint8_t track, std::uint32_t stamp, std::int64_t time, std::uint64_t tagStart,
                    AudioKind kind, ByteSpan payload);
    // count more frames exactly like the track's last one (the same stamp, time and empty
    // payload): steps of 0, counted at once.
    void AudioFramesAgain(std::uint8_t track, std::uint32_t stamp, std::int64_t time, std::uint64_t tagStart,
                          AudioKind kind, ByteSpan payload, std::uint64_t count);

    // Damaged bytes skipped at offset, after the frames so far.
    void Damage(std::uint64_t offset, std::uint64_t bytes);
    struct DamageMark {
        std::uint64_t offset = 0;
        std::uint64_t bytes = 0;
        std::int64_t time = 0; // the latest frame's before it
    };
    const std::vector<DamageMark>& Damages() const { return damages; }

    // A legacy AAC frame of audio track 0, the stream of the most and smallest tags: the
    // steady step inline, the rest as AudioFrame. Inline: every such tag calls.
    void RawAacFrame(std::uint32_t stamp, std::int64_t time, std::uint64_t tagStart)
    {
        if (rawClock) {
            Track& track = *rawTrack;
            Clock& clock = *rawClock;
            const std::int64_t step = time - clock.time;
            if (step == static_cast<std::int32_t>(stamp - clock.stamp) && step >= 0 && step <= clock.sampleLimit) {
                ++track.frames;
                clock.stamp = stamp;
                clock.time = time;
                clock.step = step;
                ++rawCounts[step];
                clock.inlineStamps += step; // and one frame's samples each: see Fold
                ++clock.inlineSteps;
                track.lastTime = time > track.lastTime ? time : track.lastTime;
                track.lastEnd = time + clock.roundedFrame > track.lastEnd ? time + clock.roundedFrame : track.lastEnd;
                return;
            }
        }
        AudioFrame(0, stamp, time, tagStart, AudioKind::aac, ByteSpan());
    }

    // The tracks, video first, with their intervals sorted; valid after Finish.
    void Finish();
    const std::vector<Track>& Tracks() const { return tracks; }
    const AvOffset& Offset() const { return offset; }

private:
    struct Clock {
        bool started = false;
        std::uint32_t stamp = 0;
        std::int64_t time = 0;
        std::int64_t step = 0;              // the last steady step
        double lastSampleMilliseconds = 0;  // the frame before's duration by its samples
        std::int64_t sampleLimit = -1;      // a step beyond it, of that frame, may be frames lost
        std::int64_t roundedFrame = 0;      // that frame's length, rounded
        double aacFrameMilliseconds = 0;    // AAC: 1024 samples at the configuration's rate
        std::size_t mp3Skip = 0;            // MP3: bytes of a frame begun in the tag before
        static const std::size_t recent = 8;
        std::int64_t recentSteps[recent] = {}; // the last steady steps of known frames
        std::size_t nextRecent = 0;
        std::vector<std::uint64_t> counts;     // per step of 0 to 1000 ms, how often
        // Steady steps taken inline (RawAacFrame), each after a frame of lastSampleMilliseconds.
        std::int64_t inlineStamps = 0;
        std::uint64_t inlineSteps = 0;
    };
    Track& Find(bool video, std::uint8_t id, Clock*& clock);
    // Adds the inline steps to the track's sums (before the frame length changes, and at the end).
    static void Fold(Track& track, Clock& clock);
    // The step to a frame; false for a jump or gap (recorded).
    bool Advance(Track& track, Clock& clock, std::uint32_t stamp, std::int64_t time, std::uint64_t tagStart);

    bool keepSteps = false;
    std::vector<DamageMark> damages; // the first maxEvents
    std::vector<Track> tracks;
    std::vector<Clock> clocks; // beside tracks
    std::size_t lastFound = 0; // the track of the last frame
    // Audio track 0 once it has frames of a known length, without KeepSteps; null when the
    // vectors may have moved.
    Track* rawTrack = nullptr;
    Clock* rawClock = nullptr;
    std::uint64_t* rawCounts = nullptr;
    AvOffset offset;
};

} // namespace Ravik
