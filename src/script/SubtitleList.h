#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {

// Timed text (onTextData, onCaption) as subtitles: each cue lasts until the next one
// starts, at most maxDuration; an empty text only ends the cue before it.
class SubtitleList {
public:
    static const std::uint32_t maxDuration = 5000; // milliseconds

    // text: the tag's "text" string, as it is stored; time: the tag's.
    void Add(const std::string& text, std::uint32_t time);
    // Whether a cue holds any text.
    bool Empty() const;
    // SRT in UTF-8: cues in time order, numbered from 1, "00:00:01,000 --> 00:00:03,500",
    // the text's lines (blank ones left out), an empty line. Cues of the same time are one
    // cue of both texts. No cue lasts past streamEnd (the last audio or video tag's time)
    // unless it starts there or later.
    std::string Srt(std::uint32_t streamEnd) const;
    // The same cues, with their end times (ms), in time order.
    struct TimedCue {
        std::uint32_t start;
        std::uint64_t end;
        std::string text;
    };
    std::vector<TimedCue> TimedCues(std::uint32_t streamEnd) const;

private:
    struct Cue {
        std::uint32_t time;
        std::string text; // UTF-8, lines ended by "\n" but the last
    };
    std::vector<Cue> cues;
};

} // namespace Ravik
