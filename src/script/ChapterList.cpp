#include "script/ChapterList.h"

#include "script/ScriptJson.h"
#include "script/TextTime.h"

#include <algorithm>
#include <cstdio>

namespace Ravik {

namespace {

// One line: line breaks and other control characters become spaces.
std::string OneLine(const std::string& text)
{
    std::string line = ScriptJson::ToUtf8(text);
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20) {
            c = ' ';
        }
    }
    return line;
}

} // namespace

void ChapterList::AddCuePoint(const AmfValue& cue, std::uint32_t time)
{
    std::string name;
    std::string type;
    cue.StringOf("name", name);
    cue.StringOf("type", type);
    cues.push_back(Cue{time, OneLine(name), type == "navigation"});
}

std::vector<ChapterList::Chapter> ChapterList::Chapters() const
{
    const bool anyNavigation = std::any_of(cues.begin(), cues.end(), [](const Cue& cue) { return cue.navigation; });
    std::vector<Cue> chosen;
    for (const Cue& cue : cues) {
        if (cue.navigation || !anyNavigation) {
            chosen.push_back(cue);
        }
    }
    std::stable_sort(chosen.begin(), chosen.end(), [](const Cue& a, const Cue& b) { return a.time < b.time; });
    std::vector<Chapter> chapters;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        chapters.push_back({chosen[i].time, chosen[i].name.empty() ? "Chapter " + std::to_string(i + 1) : chosen[i].name});
    }
    return chapters;
}

std::string ChapterList::Text() const
{
    const std::vector<Chapter> chapters = Chapters();
    std::string text;
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "CHAPTER%02zu", i + 1);
        text += std::string(number) + "=" + ClockTime(chapters[i].time, '.') + "\n";
        text += std::string(number) + "NAME=" + chapters[i].name + "\n";
    }
    return text;
}

} // namespace Ravik
