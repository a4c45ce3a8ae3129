#pragma once

#include "flv/AmfValue.h"
#include "script/SpilledText.h"

#include <cstdint>
#include <map>
#include <string>

namespace Ravik {

// The chapters of a file: its onCuePoint tags, the navigation ones when there are any,
// otherwise all of them, at the times of their tags, in mkvmerge's simple chapter format.
// They are written as they come: only the last maxWaiting cues (and at most maxWaitingBytes
// of their names) wait to be put in time order, the rest is text (SpilledText). Cues
// far out of order (thousands of cues later) keep their place in the file.
class ChapterList {
public:
    static const std::size_t maxWaiting = 4096;
    static const std::size_t maxWaitingBytes = 1 << 20;

    // A cue point's stored name as a chapter's: UTF-8, one line.
    static std::string NameOf(const std::string& stored);
    // cue: the onCuePoint tag's object ("name", "type", "time", "parameters"); time: the tag's.
    void AddCuePoint(const AmfValue& cue, std::uint32_t time);
    bool Empty() const { return all.Empty() && navigation.Empty(); }
    // Writes the cues still waiting, then the chosen text to output. Throws OutputError.
    void WriteTo(OutputFile& output);
    // The same as text (small lists: tests):
    //   CHAPTER01=00:00:00.000
    //   CHAPTER01NAME=Intro
    // A cue without a name is called after its number ("Chapter 3").
    std::string Text();
    // Each line of that text, without building it whole.
    void ForEachLine(const std::function<void(const std::string&)>& take);

private:
    // One choice of cues, in time order within its window.
    struct Chapters {
        std::multimap<std::uint32_t, std::string> waiting; // by time, names
        std::size_t waitingBytes = 0;
        std::uint64_t count = 0; // written
        SpilledText text;
        std::string line; // the chapter being written

        bool Empty() const { return count == 0 && waiting.empty(); }
        void Add(std::uint32_t time, const std::string& name);
        void WriteFirst();
        void Flush();
    };

    // The navigation cues when there are any, else all: their waiting ones written.
    Chapters& Chosen();

    Chapters all; // until the first navigation cue
    Chapters navigation;
};

} // namespace Ravik
