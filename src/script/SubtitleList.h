#pragma once

#include "script/SpilledText.h"

#include <cstdint>
#include <map>
#include <string>

namespace Ravik {

// Timed text (onTextData, onCaption) as SubRip subtitles: each cue lasts until the next
// one starts, at most maxDuration; an empty text only ends the cue before it. Cues are
// written as they come: only the last maxWaiting texts (at most maxWaitingBytes of them)
// wait to be put in time order, the rest is text (SpilledText); the streams' end bounds
// the cues still waiting at the end.
class SubtitleList {
public:
    static const std::uint32_t maxDuration = 5000; // milliseconds
    // A stored text as a cue shows it: UTF-8, its non-blank lines joined by "\n".
    static std::string CueText(const std::string& stored);
    static const std::size_t maxWaiting = 4096;
    static const std::size_t maxWaitingBytes = 1 << 20;

    // text: the tag's "text" string, as it is stored; time: the tag's.
    void Add(const std::string& text, std::uint32_t time);
    // Whether a cue holds any text.
    bool Empty() const { return !anyText; }
    // Writes the cues still waiting, then the whole text to output. Throws OutputError.
    void WriteTo(std::uint32_t streamEnd, OutputFile& output);
    // The same as text (small lists: tests). SRT in UTF-8: cues in time order, numbered
    // from 1, "00:00:01,000 --> 00:00:03,500", the text's lines (blank ones left out), an
    // empty line. Cues of the same time are one cue of both texts. No cue lasts past
    // streamEnd (the last audio or video tag's time) unless it starts there or later.
    std::string Srt(std::uint32_t streamEnd);

private:
    // Writes the first cue waiting; it ends at the next one or at streamEnd.
    void WriteFirst(bool hasStreamEnd, std::uint32_t streamEnd);
    void Flush(std::uint32_t streamEnd);

    std::map<std::uint32_t, std::string> waiting; // by time: UTF-8, lines ended by "\n" but the last
    std::size_t waitingBytes = 0;
    unsigned number = 0; // cues written
    bool anyText = false;
    SpilledText text;
};

} // namespace Ravik
