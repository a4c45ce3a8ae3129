/*
 * Turns cue points into chapter text through two windows ordered by time: one takes cues of any
 * type until a navigation cue comes, the other takes navigation cues. Adding to a window writes
 * its earliest cue out whenever the window is over its limits. The output methods go through
 * Chosen, which flushes the window it picks, so they belong after the last AddCuePoint: a cue
 * added later would be numbered and written behind the flushed ones.
 */
#include "script/ChapterList.h"

#include "script/ScriptJson.h"
#include "script/TextTime.h"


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

void ChapterList::Chapters::Add(std::uint32_t time, const std::string& name)
{
    // Equal times keep the order in which they came.
    waiting.emplace_hint(waiting.upper_bound(time), time, name);
    waitingBytes += name.size();
    // A single name longer than maxWaitingBytes may wait alone; it goes out when another cue comes
    // or at the flush.
    while (waiting.size() > maxWaiting || (waitingBytes > maxWaitingBytes && waiting.size() > 1)) {
        WriteFirst();
    }
}

void ChapterList::Chapters::WriteFirst()
{
    const auto first = waiting.begin();
    const std::uint64_t number = ++count;
    line.assign("CHAPTER");
    ScriptJson::AppendDigits(line, number, 2);
    const std::size_t labelSize = line.size();
    line += '=';
    AppendClockTime(line, first->first, '.');
    line += '\n';
    // Copies the label from the line's own start: for chapter 3 "CHAPTER03" is repeated before
    // "NAME=".
    line.append(line, 0, labelSize);
    line += "NAME=";
    if (first->second.empty()) {
        line += "Chapter ";
        ScriptJson::AppendDigits(line, number);
    } else {
        line += first->second;
    }
    line += '\n';
    text.Append(line);
    waitingBytes -= first->second.size();
    waiting.erase(first);
}

void ChapterList::Chapters::Flush()
{
    while (!waiting.empty()) {
        WriteFirst();
    }
}

std::string ChapterList::NameOf(const std::string& stored)
{
    return OneLine(stored);
}

void ChapterList::AddCuePoint(const AmfValue& cue, std::uint32_t time)
{
    const AmfValue* stored = cue.Find("name");
    const AmfValue* type = cue.Find("type");
    const std::string name = stored && stored->IsString() ? OneLine(stored->text) : std::string();
    // Without a navigation cue every cue is a chapter: both choices are written until the end.
    if (type && type->IsString() && type->text == "navigation") {
        navigation.Add(time, name);
    }
    // Empty looks at the written count too, so the choice stays with navigation even after its
    // cues have left the window.
    if (!navigation.Empty()) {
        all.waiting.clear(); // the other choice is no longer needed
        all.waitingBytes = 0;
    } else {
        all.Add(time, name);
    }
}

ChapterList::Chapters& ChapterList::Chosen()
{
    Chapters& chosen = navigation.Empty() ? all : navigation;
    chosen.Flush();
    return chosen;
}

void ChapterList::WriteTo(OutputFile& output)
{
    Chosen().text.WriteTo(output);
}

std::string ChapterList::Text()
{
    return Chosen().text.Text();
}

void ChapterList::ForEachLine(const std::function<void(const std::string&)>& take)
{
    Chosen().text.ForEachLine(take);
}

} // namespace Ravik
