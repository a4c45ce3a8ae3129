#include "script/SubtitleList.h"

#include "script/ScriptJson.h"
#include "script/TextTime.h"

#include <algorithm>

namespace Ravik {

namespace {

// The text's non-blank lines (CR LF, CR and LF all end a line), joined by "\n".
std::string Lines(const std::string& stored)
{
    const std::string text = ScriptJson::ToUtf8(stored);
    std::string lines;
    std::string line;
    const auto endLine = [&lines, &line]() {
        if (line.find_first_not_of(" \t") != std::string::npos) {
            lines += (lines.empty() ? "" : "\n") + line;
        }
        line.clear();
    };
    for (const char c : text) {
        if (c == '\n' || c == '\r') {
            endLine();
        } else {
            line += c;
        }
    }
    endLine();
    return lines;
}

} // namespace

void SubtitleList::Add(const std::string& text, std::uint32_t time)
{
    cues.push_back(Cue{time, Lines(text)});
}

bool SubtitleList::Empty() const
{
    return std::all_of(cues.begin(), cues.end(), [](const Cue& cue) { return cue.text.empty(); });
}

std::vector<SubtitleList::TimedCue> SubtitleList::TimedCues(std::uint32_t streamEnd) const
{
    std::vector<Cue> sorted = cues;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Cue& a, const Cue& b) { return a.time < b.time; });
    std::vector<Cue> merged;
    for (Cue& cue : sorted) {
        if (!merged.empty() && merged.back().time == cue.time) {
            if (!cue.text.empty()) {
                merged.back().text += (merged.back().text.empty() ? "" : "\n") + cue.text;
            }
        } else {
            merged.push_back(std::move(cue));
        }
    }
    std::vector<TimedCue> timed;
    for (std::size_t i = 0; i < merged.size(); ++i) {
        const Cue& cue = merged[i];
        if (cue.text.empty()) {
            continue;
        }
        std::uint64_t end = std::uint64_t{cue.time} + maxDuration;
        if (i + 1 < merged.size()) {
            end = std::min<std::uint64_t>(end, merged[i + 1].time);
        }
        if (streamEnd > cue.time) {
            end = std::min<std::uint64_t>(end, streamEnd);
        }
        timed.push_back({cue.time, end, cue.text});
    }
    return timed;
}

std::string SubtitleList::Srt(std::uint32_t streamEnd) const
{
    std::string srt;
    unsigned number = 0;
    for (const TimedCue& cue : TimedCues(streamEnd)) {
        srt += std::to_string(++number) + "\n" + ClockTime(cue.start, ',') + " --> " + ClockTime(cue.end, ',') + "\n"
               + cue.text + "\n\n";
    }
    return srt;
}

} // namespace Ravik
