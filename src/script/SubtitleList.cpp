#include "script/SubtitleList.h"

#include "script/ScriptJson.h"
#include "script/TextTime.h"

#include <algorithm>
#include <iterator>

namespace Ravik {

namespace {

// A text line holding the arrow of a timing line ("00:00:00,000 --> 10:00:00,000") would
// read as the start of another cue: the arrow loses a dash ("->"), which no SRT reader
// takes for one. Blank lines, which end a cue, are left out.
void BreakArrows(std::string& line)
{
    // "--->" holds the arrow again after the erase, one byte earlier.
    for (std::size_t at = line.find("-->"); at != std::string::npos; at = line.find("-->", at == 0 ? 0 : at - 1)) {
        line.erase(at, 1);
    }
}

// The text's non-blank lines (CR LF, CR and LF all end a line), joined by "\n".
std::string Lines(const std::string& stored)
{
    const std::string text = ScriptJson::ToUtf8(stored);
    std::string lines;
    std::string line;
    const auto endLine = [&lines, &line]() {
        if (line.find_first_not_of(" \t") != std::string::npos) {
            BreakArrows(line);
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

std::string SubtitleList::CueText(const std::string& stored)
{
    return Lines(stored);
}

void SubtitleList::Add(const std::string& stored, std::uint32_t time)
{
    const std::string lines = Lines(stored);
    anyText = anyText || !lines.empty();
    // Texts of the same time are one cue; an empty one adds nothing.
    std::string& cue = waiting[time];
    if (!lines.empty()) {
        waitingBytes += lines.size() + (cue.empty() ? 0 : 1);
        cue += (cue.empty() ? "" : "\n") + lines;
    }
    while (waiting.size() > maxWaiting || (waitingBytes > maxWaitingBytes && waiting.size() > 1)) {
        WriteFirst(false, 0);
    }
}

void SubtitleList::WriteFirst(bool hasStreamEnd, std::uint32_t streamEnd)
{
    const auto first = waiting.begin();
    const auto next = std::next(first);
    const std::uint32_t time = first->first;
    if (!first->second.empty()) {
        std::uint64_t end = std::uint64_t{time} + maxDuration;
        if (next != waiting.end()) {
            end = std::min<std::uint64_t>(end, next->first);
        }
        if (hasStreamEnd && streamEnd > time) {
            end = std::min<std::uint64_t>(end, streamEnd);
        }
        text.Append(std::to_string(++number) + "\n" + ClockTime(time, ',') + " --> " + ClockTime(end, ',') + "\n"
                    + first->second + "\n\n");
    }
    waitingBytes -= std::min(waitingBytes, first->second.size());
    waiting.erase(first);
}

void SubtitleList::Flush(std::uint32_t streamEnd)
{
    while (!waiting.empty()) {
        WriteFirst(true, streamEnd);
    }
}

void SubtitleList::WriteTo(std::uint32_t streamEnd, OutputFile& output)
{
    Flush(streamEnd);
    text.WriteTo(output);
}

std::string SubtitleList::Srt(std::uint32_t streamEnd)
{
    Flush(streamEnd);
    return text.Text();
}

} // namespace Ravik
