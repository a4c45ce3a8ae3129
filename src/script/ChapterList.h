#pragma once

#include "flv/AmfValue.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {

// The chapters of a file: its onCuePoint tags, the navigation ones when there are any,
// otherwise all of them, at the times of their tags.
class ChapterList {
public:
    // cue: the onCuePoint tag's object ("name", "type", "time", "parameters"); time: the tag's.
    void AddCuePoint(const AmfValue& cue, std::uint32_t time);
    bool Empty() const { return cues.empty(); }
    // mkvmerge's simple chapter format, in UTF-8, chapters in time order:
    //   CHAPTER01=00:00:00.000
    //   CHAPTER01NAME=Intro
    // A cue without a name is called after its number ("Chapter 3").
    std::string Text() const;
    // The same chapters: time (ms) and name, in time order.
    struct Chapter {
        std::uint32_t time;
        std::string name;
    };
    std::vector<Chapter> Chapters() const;

private:
    struct Cue {
        std::uint32_t time;
        std::string name;
        bool navigation;
    };
    std::vector<Cue> cues;
};

} // namespace Ravik
