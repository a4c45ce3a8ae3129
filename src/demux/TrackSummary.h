#pragma once

#include <cstdint>
#include <string>

namespace Ravik {

// What a run did with one track, for the report: counted while the tags are routed.
struct TrackSummary {
    bool video = false;
    std::uint8_t id = 0;
    bool enhanced = false;       // the first packet's layout
    std::uint8_t legacyByte = 0; // the first legacy packet's first byte
    std::uint32_t codec = 0;     // a FourCC, or the legacy codec id or sound format (see TrackRouter)
    bool unsupported = false;    // nothing of the track is written
    std::string outputPath;      // "" when the stream is not written
    std::string alphaPath;       // VP6 with alpha: "" when the alpha file is not written
    std::string timecodePath;    // "" without a timecode file
    std::uint64_t messages = 0;  // FLV messages the track kept, configurations included
    std::uint64_t frames = 0;    // coded frames among them (video: the pictures)
    std::int64_t firstTime = 0;  // milliseconds, the earliest frame's (presentation) time
    std::int64_t lastTime = 0;   // the latest frame's
    std::uint64_t gaps = 0;      // steps of more than gapThreshold from one frame's decoding time to the next
    static constexpr std::uint32_t gapThreshold = 1000;

    // One kept message; frame: whether it holds a coded frame, at these times.
    void Count(bool frame, std::int64_t presentationTime, std::uint32_t decodeTime)
    {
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

private:
    std::uint32_t lastDecodeTime = 0;
};

} // namespace Ravik
