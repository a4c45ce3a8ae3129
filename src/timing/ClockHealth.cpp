#include "timing/ClockHealth.h"

#include "codec/AudioSpecificConfig.h"
#include "codec/MpegAudioHeader.h"
#include "codec/OpusPacket.h"
#include "util/ByteOrder.h"

#include <algorithm>
#include <cmath>

namespace Ravik {

namespace {

const std::int64_t gapThreshold = 1000; // ms: a longer step forward is a pause
const std::size_t commonIntervals = 5;
const std::uint32_t aacRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                    22050, 16000, 12000, 11025, 8000,  7350};

// Milliseconds of the MPEG audio frames that begin in a tag's payload; a frame may run on
// into the next tag (skip: its bytes there). 0 when the payload does not start where a
// frame was expected.
double Mp3Milliseconds(ByteSpan payload, std::size_t& skip)
{
    double milliseconds = 0;
    std::size_t position = skip;
    MpegAudioHeader header;
    while (position + 4 <= payload.size()
           && MpegAudioHeader::Parse(ByteOrder::ReadUInt32BE(payload.data() + position), header)
           && header.sampleRate > 0 && header.frameLength > 0) {
        milliseconds += header.SamplesPerFrame() * 1000.0 / header.sampleRate;
        position += header.frameLength;
    }
    skip = position > payload.size() ? position - payload.size() : 0;
    return milliseconds;
}

} // namespace

double ClockHealth::Track::DriftPerHour() const
{
    return sampleMilliseconds > 0 ? (stampMilliseconds - sampleMilliseconds) / sampleMilliseconds * 3600000 : 0;
}

// Stamps in whole milliseconds err by under a millisecond each, without adding up unless
// a muxer stamps by adding rounded durations; beyond half a percent (and 50 ms in all)
// the stamps and the audio disagree.
bool ClockHealth::Track::Suspicious() const
{
    const double difference = std::fabs(stampMilliseconds - sampleMilliseconds);
    return sampled && sampleMilliseconds > 0 && difference > 50 && difference > sampleMilliseconds * 0.005;
}

ClockHealth::Track& ClockHealth::Find(bool video, std::uint8_t id, Clock*& clock)
{
    // Most frames are of the track before: one comparison.
    if (lastFound < tracks.size() && tracks[lastFound].video == video && tracks[lastFound].id == id) {
        clock = &clocks[lastFound];
        return tracks[lastFound];
    }
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (tracks[i].video == video && tracks[i].id == id) {
            lastFound = i;
            clock = &clocks[i];
            return tracks[i];
        }
    }
    lastFound = tracks.size();
    rawTrack = nullptr; // the vectors may move
    rawClock = nullptr;
    tracks.emplace_back();
    tracks.back().video = video;
    tracks.back().id = id;
    clocks.emplace_back();
    clock = &clocks.back();
    return tracks.back();
}

bool ClockHealth::Advance(Track& track, Clock& clock, std::uint32_t stamp, std::int64_t time,
                          std::uint64_t tagStart)
{
    ++track.frames;
    if (!clock.started) {
        clock.started = true;
        clock.stamp = stamp;
        clock.time = time;
        return false;
    }
    const std::int64_t stampStep = static_cast<std::int32_t>(stamp - clock.stamp);
    const std::int64_t step = time - clock.time;
    clock.stamp = stamp;
    clock.time = time;
    // The chart draws each column's extremes: a step equal to the one before adds nothing.
    if (keepSteps && (track.steps.empty() || track.steps.back().time != time || track.steps.back().size != step)) {
        track.steps.push_back(Step{time, step});
    }
    if (stampStep < 0 || step != stampStep) {
        if (track.jumpCount++ < maxEvents) {
            track.jumps.push_back(Jump{tagStart, time, stampStep});
        }
        return false;
    }
    if (step > gapThreshold) {
        if (track.gapCount++ < maxEvents) {
            track.gaps.push_back(Gap{tagStart, time, step});
        }
        return false;
    }
    clock.step = step;
    if (clock.counts.empty()) {
        clock.counts.resize(gapThreshold + 1);
    }
    ++clock.counts[static_cast<std::size_t>(step)];
    return true;
}

void ClockHealth::Picture(std::uint8_t id, std::uint32_t stamp, std::int64_t time, std::int64_t presentation,
                          std::uint64_t tagStart)
{
    Clock* clock = nullptr;
    Track& track = Find(true, id, clock);
    if (track.frames == 0 || presentation < track.firstTime) {
        track.firstTime = presentation;
    }
    if (track.frames == 0 || presentation > track.lastTime) {
        track.lastTime = presentation;
    }
    Advance(track, *clock, stamp, time, tagStart);
}

void ClockHealth::PicturesAgain(std::uint8_t id, std::uint32_t stamp, std::int64_t time, std::int64_t presentation,
                                std::uint64_t tagStart, std::uint64_t count)
{
    if (count == 0) {
        return;
    }
    Clock* clock = nullptr;
    Track& track = Find(true, id, clock);
    if (!clock->started || clock->stamp != stamp || clock->time != time) {
        for (; count > 0; --count) {
            Picture(id, stamp, time, presentation, tagStart);
        }
        return;
    }
    // What Advance does with a step of 0 on a stamp step of 0, count times (the steps kept
    // for the chart hold that step once already).
    Advance(track, *clock, stamp, time, tagStart);
    --count;
    track.frames += count;
    clock->step = 0;
    if (clock->counts.empty()) {
        clock->counts.resize(gapThreshold + 1);
    }
    clock->counts[0] += count;
}

void ClockHealth::AudioConfig(std::uint8_t id, ByteSpan bytes)
{
    Clock* clock = nullptr;
    Track& track = Find(false, id, clock);
    // The frames after it are counted one by one again until one of the new length is seen.
    Fold(track, *clock);
    rawTrack = nullptr;
    rawClock = nullptr;
    AudioSpecificConfig config;
    // The frames of SBR hold 1024 samples of the core rate.
    const std::uint32_t rate = AudioSpecificConfig::Read(bytes, config) && config.sampleRateIndex < 13
                                   ? aacRates[config.sampleRateIndex]
                                   : 0;
    clock->aacFrameMilliseconds = rate ? 1024.0 * 1000 / rate : 0;
}

void ClockHealth::AudioFrame(std::uint8_t id, std::uint32_t stamp, std::int64_t time, std::uint64_t tagStart,
                             AudioKind kind, ByteSpan payload)
{
    Clock* clock = nullptr;
    Track& track = Find(false, id, clock);
    if (track.frames == 0) {
        track.firstTime = time;
    }
    track.lastTime = std::max(track.lastTime, time);
    const bool steady = Advance(track, *clock, stamp, time, tagStart);
    double duration = clock->aacFrameMilliseconds;
    if (kind == AudioKind::mp3) {
        duration = Mp3Milliseconds(payload, clock->mp3Skip);
    } else if (kind == AudioKind::opus) {
        duration = payload.empty() ? 0 : OpusPacket::Duration(payload) / 48.0;
    } else if (kind != AudioKind::aac) {
        duration = 0;
    }
    // A step from a frame of known length: the stamps' share against the samples'. A step
    // well beyond both the frame and the recent steps is frames lost, not a clock that runs
    // fast; steps of 0 and of more than a frame are a clock of coarser steps (a video's)
    // when they even out.
    const std::int64_t step = clock->step;
    const auto withinRecent = [clock, step]() {
        const std::int64_t recent = *std::max_element(clock->recentSteps, clock->recentSteps + Clock::recent);
        return static_cast<double>(step) <= static_cast<double>(recent) * 1.5 + 1;
    };
    if (steady && clock->lastSampleMilliseconds > 0 && (step <= clock->sampleLimit || withinRecent())) {
        clock->recentSteps[clock->nextRecent++ % Clock::recent] = step;
        track.sampled = true;
        track.stampMilliseconds += static_cast<double>(step);
        track.sampleMilliseconds += clock->lastSampleMilliseconds;
    }
    if (duration != clock->lastSampleMilliseconds) {
        Fold(track, *clock);
        clock->lastSampleMilliseconds = duration;
        clock->sampleLimit = duration > 0 ? static_cast<std::int64_t>(duration * 1.5 + 1) : -1;
        clock->roundedFrame = static_cast<std::int64_t>(duration + 0.5);
    }
    if (kind == AudioKind::aac && id == 0 && duration > 0 && !keepSteps && !clock->counts.empty()) {
        rawTrack = &track;
        rawClock = clock;
        rawCounts = clock->counts.data();
    }
    if (duration > 0) {
        track.lastEnd = std::max(track.lastEnd, time + static_cast<std::int64_t>(duration + 0.5));
    }
}

void ClockHealth::AudioFramesAgain(std::uint8_t id, std::uint32_t stamp, std::int64_t time, std::uint64_t tagStart,
                                   AudioKind kind, ByteSpan payload, std::uint64_t count)
{
    if (count == 0) {
        return;
    }
    Clock* clock = nullptr;
    Find(false, id, clock);
    const bool again = payload.empty() && clock->started && clock->stamp == stamp && clock->time == time;
    // The first one as any frame: from the second on each is a step of 0 after a frame of
    // its own length (kept for the chart once).
    AudioFrame(id, stamp, time, tagStart, kind, payload);
    --count;
    if (!again) {
        for (; count > 0; --count) {
            AudioFrame(id, stamp, time, tagStart, kind, payload);
        }
        return;
    }
    Track& track = Find(false, id, clock);
    // What AudioFrame does with a step of 0 after a frame of the same length, count times.
    track.frames += count;
    clock->step = 0;
    if (clock->counts.empty()) {
        clock->counts.resize(gapThreshold + 1);
    }
    clock->counts[0] += count;
    if (clock->lastSampleMilliseconds > 0) {
        track.sampled = true;
        for (; count > 0; --count) { // one addition a frame: the same sum
            clock->recentSteps[clock->nextRecent++ % Clock::recent] = 0;
            track.sampleMilliseconds += clock->lastSampleMilliseconds;
        }
    }
}

void ClockHealth::Fold(Track& track, Clock& clock)
{
    if (clock.inlineSteps > 0) {
        track.sampled = true;
        track.stampMilliseconds += static_cast<double>(clock.inlineStamps);
        track.sampleMilliseconds += static_cast<double>(clock.inlineSteps) * clock.lastSampleMilliseconds;
        clock.inlineStamps = 0;
        clock.inlineSteps = 0;
    }
}

void ClockHealth::Damage(std::uint64_t offset, std::uint64_t bytes)
{
    std::int64_t latest = 0;
    for (std::size_t i = 0; i < clocks.size(); ++i) {
        latest = i == 0 ? clocks[i].time : std::max(latest, clocks[i].time);
    }
    if (damages.size() < maxEvents) {
        damages.push_back(DamageMark{offset, bytes, latest});
    }
}

void ClockHealth::Finish()
{
    rawTrack = nullptr;
    rawClock = nullptr;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        Track& track = tracks[i];
        Fold(track, clocks[i]);
        std::vector<Interval> counts;
        for (std::size_t step = 0; step < clocks[i].counts.size(); ++step) {
            if (clocks[i].counts[step] > 0) {
                counts.push_back(Interval{static_cast<std::int64_t>(step), clocks[i].counts[step]});
            }
        }
        std::stable_sort(counts.begin(), counts.end(),
                         [](const Interval& a, const Interval& b) { return a.count > b.count; });
        counts.resize(std::min(counts.size(), commonIntervals));
        track.intervals = counts;
        if (track.video || track.lastEnd <= track.lastTime) {
            const std::int64_t usual = counts.empty() ? 0 : counts.front().milliseconds;
            track.lastEnd = std::max(track.lastEnd, track.lastTime + usual);
        }
    }
    std::stable_sort(tracks.begin(), tracks.end(), [](const Track& a, const Track& b) { return a.video > b.video; });
    const auto firstOf = [this](bool video) -> const Track* {
        for (const Track& track : tracks) {
            if (track.video == video && track.frames > 0) {
                return &track;
            }
        }
        return nullptr;
    };
    const Track* video = firstOf(true);
    const Track* audio = firstOf(false);
    if (video && audio) {
        offset.known = true;
        offset.start = video->firstTime - audio->firstTime;
        offset.end = video->lastEnd - audio->lastEnd;
        const std::int64_t length = video->lastEnd - video->firstTime;
        offset.driftPerHour = length > 0 ? static_cast<double>(offset.end - offset.start) / length * 3600000 : 0;
    }
}

} // namespace Ravik
