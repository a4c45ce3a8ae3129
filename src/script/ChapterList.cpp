#include "script/ChapterList.h"

#include "script/ScriptJson.h"
#include "script/TextTime.h"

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

void ChapterList::Chapters::Add(std::uint32_t time, const std::string& name)
{
    // Equal times keep the order in which they came.
    waiting.emplace_hint(waiting.upper_bound(time), time, name);
    waitingBytes += name.size();
    while (waiting.size() > maxWaiting || (waitingBytes > maxWaitingBytes && waiting.size() > 1)) {
        WriteFirst();
    }
}

void ChapterList::Chapters::WriteFirst()
{
    const auto first = waiting.begin();
    const std::uint64_t number = ++count;
    char label[32];
    std::snprintf(label, sizeof label, "CHAPTER%02llu", static_cast<unsigned long long>(number));
    const std::string name = first->second.empty() ? "Chapter " + std::to_string(number) : first->second;
    text.Append(std::string(label) + "=" + ClockTime(first->first, '.') + "\n" + label + "NAME=" + name + "\n");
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
    std::string name;
    std::string type;
    cue.StringOf("name", name);
    cue.StringOf("type", type);
    name = OneLine(name);
    // Without a navigation cue every cue is a chapter: both choices are written until the end.
    if (type == "navigation") {
        navigation.Add(time, name);
    }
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

} // namespace Ravik
