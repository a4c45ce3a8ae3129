#pragma once

#include "writer/Codec.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {

// What a run did with one track, for the report: counted while the tags are routed.
struct TrackSummary {
    // What a segment's first packet says of its codec.
    struct Codec {
        bool enhanced = false;       // the packet's layout
        std::uint8_t legacyByte = 0; // a legacy packet's first byte
        std::uint32_t codec = 0;     // a FourCC, or the legacy codec id or sound format (CodecIdentity)
        const Ravik::Codec* row = nullptr; // the codec table's row; null for a code it lacks
    };

    bool video = false;
    std::uint8_t id = 0;
    bool enhanced = false;       // the first segment's, as in segmentCodecs.front()
    std::uint8_t legacyByte = 0;
    std::uint32_t codec = 0;
    const Ravik::Codec* row = nullptr;
    std::vector<Codec> segmentCodecs; // every segment's, in order
    bool unsupported = false;    // nothing of the track is written
    std::string outputPath;      // the first segment's; "" when the stream is not written
    std::string alphaPath;       // VP6 with alpha: "" when the alpha file is not written
    std::string timecodePath;    // "" without a timecode file
    unsigned segments = 1;       // the track's outputs: a new codec or picture size starts another
    std::vector<std::string> laterOutputs; // the written files of the segments after the first
    std::uint64_t messages = 0;  // FLV messages the track kept, configurations included
    std::uint64_t frames = 0;    // coded frames among them (video: the pictures)
    std::int64_t firstTime = 0;  // milliseconds, the earliest frame's (presentation) time
    std::int64_t lastTime = 0;   // the latest frame's
    std::uint64_t gaps = 0;      // steps of more than gapThreshold from one frame's decoding time to the next
    static constexpr std::int64_t gapThreshold = 1000;

    // Audio: the silences between one packet's end and the next packet's time that last
    // a packet or more (of the one before: one frame for most codecs). Known only where
    // the writer tells how long its packets last.
    struct AudioGaps {
        struct Gap {
            std::int64_t atMs; // where the audio before it ends
            std::int64_t ms;
        };
        static constexpr std::size_t listed = 1000; // the first ones; count and total take all

        std::uint64_t count = 0;
        std::int64_t totalNanoseconds = 0;
        std::vector<Gap> list;

        // Whether any packet's length was told.
        bool Known() const { return lastLength != unknown; }
        // A packet at timeMs that lasts nanoseconds (< 0: the writer cannot tell; 0: it
        // wrote nothing of it). Inline and short: the legacy AAC path calls it per tag.
        void Packet(std::int64_t timeMs, std::int64_t nanoseconds)
        {
            if (nanoseconds > 0) {
                const std::int64_t start = timeMs * 1000000;
                if (start - end >= lastLength) {
                    Add(start - end);
                }
                end = start + nanoseconds;
                lastLength = nanoseconds;
            }
        }

    private:
        friend struct TrackSummary;
        static constexpr std::int64_t unknown = INT64_MAX;
        void Add(std::int64_t gap)
        {
            ++count;
            totalNanoseconds += gap;
            if (list.size() < listed) {
                list.reserve(listed); // at once: grown piece by piece it fragments the heap of a long run
                list.push_back({(end + 500000) / 1000000, (gap + 500000) / 1000000});
            }
        }

        std::int64_t end = 0;
        std::int64_t lastLength = unknown; // no gap before the first packet
    };
    AudioGaps audioGaps;

    // The files of a segment, in order; empty paths for those not written.
    void AddOutput(const std::string& output, const std::string& timecodes, const std::string& alpha = std::string())
    {
        if (firstOutput) {
            firstOutput = false;
            outputPath = output;
            timecodePath = timecodes;
            alphaPath = alpha;
            return;
        }
        for (const std::string* path : {&output, &alpha, &timecodes}) {
            if (!path->empty()) {
                laterOutputs.push_back(*path);
            }
        }
    }

    // count more messages exactly like the last one counted (the same times).
    void CountAgain(bool frame, std::uint64_t count)
    {
        if (run.active) {
            EndRun();
        }
        messages += count;
        frames += frame ? count : 0;
    }
    // One kept message; frame: whether it holds a coded frame, at these times.
    void Count(bool frame, std::int64_t presentationTime, std::int64_t decodeTime)
    {
        if (run.active) {
            EndRun();
        }
        ++messages;
        if (!frame) {
            return;
        }
        if (frames++ == 0) {
            firstTime = lastTime = presentationTime;
        } else {
            if (decodeTime > lastDecodeTime && decodeTime - lastDecodeTime > gapThreshold) {
                ++gaps;
            }
            firstTime = presentationTime < firstTime ? presentationTime : firstTime;
            lastTime = presentationTime > lastTime ? presentationTime : lastTime;
        }
        lastDecodeTime = decodeTime;
    }

    // An audio packet at timeMs that lasts nanoseconds, for the gaps (as AudioGaps::Packet).
    void AudioPacket(std::int64_t timeMs, std::int64_t nanoseconds)
    {
        if (run.active) {
            EndRun();
        }
        audioGaps.Packet(timeMs, nanoseconds);
    }

    // One audio frame at timeMs, a message of its own, that lasts nanoseconds: Count and
    // AudioPacket at once. The legacy AAC path calls it for every tag, so a frame that
    // changes nothing but the latest time (the step from the frame before at most a
    // second and short of a gap, the same length) only extends a run, which is counted
    // in at the next other call or when the summary is read: the figures are the same.
    void AudioFrame(std::int64_t timeMs, std::int64_t nanoseconds)
    {
        const std::int64_t step = timeMs - run.last;
        if (run.active && nanoseconds == run.length && step >= 0 && step <= run.maxStep) {
            ++run.frames;
            run.last = timeMs;
            return;
        }
        StartRun(timeMs, nanoseconds);
    }
    // Counts in the run of AudioFrame's frames. Copies made before it lack the run.
    void EndRun();

private:
    // Frames after the one that started the run, each one step of at most maxStep ms after
    // the one before.
    struct Run {
        bool active = false;
        std::int64_t last = 0; // the latest frame's time
        std::int64_t length = 0;
        std::int64_t maxStep = 0;
        std::uint64_t frames = 0;
    };
    void StartRun(std::int64_t timeMs, std::int64_t nanoseconds);

    std::int64_t lastDecodeTime = 0;
    bool firstOutput = true;
    Run run;
};

} // namespace Ravik
