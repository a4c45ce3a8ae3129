/*
 * Streams script-data tags into one JSON document and ends it with the metadata check. The
 * constructor opens the array, each Read adds an entry and Finish closes the array, so the calls
 * must come in that order. Within an entry, Head puts the opening text into entry, writer adds the
 * values behind it, and the closing brace follows once Close has told whether all of them were
 * written. Without an output, Read still parses the tag but writes nothing.
 */
#include "script/ScriptDataLog.h"

#include "flv/FlvFormat.h"
#include "script/ScriptJson.h"
#include "script/ScriptValueWriter.h"

namespace Ravik {

namespace {

const char* EndingName(ScriptTag::Ending ending)
{
    switch (ending) {
    case ScriptTag::Ending::complete: return "complete";
    case ScriptTag::Ending::cut: return "cut short";
    case ScriptTag::Ending::tooDeep: return "nested too deep";
    case ScriptTag::Ending::unknownMarker: return "unknown type marker";
    }
    return "";
}

} // namespace

// entry is declared before writer, so the writer gets a reference to a string that already exists.
// With an indent of 4 the values stand at 6 spaces and their closing bracket at 4.
ScriptDataLog::ScriptDataLog(std::unique_ptr<OutputFile> output)
    : output(std::move(output)), writer(entry, 4, false, 0)
{
    Write("{\n  \"scriptTags\": [");
}

void ScriptDataLog::Write(const std::string& text)
{
    if (output) {
        output->Write(text.data(), text.size());
    }
}

// Picks the comma by tags, so it must run before tags is raised for this entry. The bracket it
// leaves open is closed by the writer's Close.
void ScriptDataLog::Head(const ScriptTag& tag, std::uint32_t time, std::uint64_t offset, std::string& head) const
{
    head.assign(tags == 0 ? "\n    {\"name\": " : ",\n    {\"name\": ");
    ScriptJson::AppendQuoted(head, tag.name);
    head += ", \"time\": ";
    ScriptJson::AppendDigits(head, time);
    head += ", \"offset\": ";
    ScriptJson::AppendDigits(head, offset);
    if (tag.setDataFrame) {
        head += ", \"setDataFrame\": true";
    }
    head += ", \"ending\": \"";
    head += EndingName(tag.ending);
    head += "\", \"values\": [";
}

std::uint64_t ScriptDataLog::Room(ByteSpan body, const std::string& head) const
{
    // A body of 100 bytes makes a tag of 11 + 100 + 4 = 115 bytes and a budget of 920; a head of
    // 80 bytes then leaves 840 for the values. A head over the budget leaves 0 rather than
    // wrapping around.
    const std::uint64_t tagSize = FlvFormat::tagHeaderSize + body.size() + FlvFormat::previousTagSizeSize;
    const std::uint64_t budget = maxGrowth * tagSize;
    return budget > head.size() ? budget - head.size() : 0;
}

// Most tags are read once, their entry held until the reading shows their ending (which
// comes before the values); a tag that did not end as complete has its entry written
// from a second reading (its head, and so its values' room, differ). A tag whose entry may
// grow past maxHeld is written as it is read, after a first reading that finds its ending.
ScriptTag ScriptDataLog::Read(ByteSpan body, std::uint32_t time, std::uint64_t offset, bool& whole)
{
    ScriptTag tag = Amf0Reader::ReadName(body);
    whole = true;
    if (!output) {
        Amf0Reader::ReadValues(body, tag, nullptr);
        return tag;
    }
    // With a growth of 8 and 1 MiB held at most, tags of up to 131072 bytes are held.
    const bool held = maxGrowth * (FlvFormat::tagHeaderSize + body.size() + FlvFormat::previousTagSizeSize) <= maxHeld;
    if (!held) {
        tag.ending = Amf0Reader::EndingOf(body, tag);
    }
    // A held tag's ending may still change in ReadValues; Add then builds the head again.
    Head(tag, time, offset, entry);
    writer.Restart(Room(body, entry), held ? nullptr : output.get());
    Amf0Reader::ReadValues(body, tag, &writer);
    if (held && tag.ending != ScriptTag::Ending::complete) {
        // The writer had no output during the first reading, so none of that text has been written
        // and Add can start entry afresh.
        whole = Add(tag, body, time, offset);
        return tag;
    }
    ++tags;
    whole = writer.Close();
    // For a tag that was not held, Close has already written the text and emptied entry, so this
    // adds nothing.
    Write(entry);
    Write(whole ? "}" : ", \"valuesCut\": true}");
    return tag;
}

bool ScriptDataLog::Add(const ScriptTag& tag, ByteSpan body, std::uint32_t time, std::uint64_t offset)
{
    Head(tag, time, offset, entry);
    ++tags;
    writer.Restart(Room(body, entry), output.get());
    Amf0Reader::StreamValues(body, tag, writer);
    const bool whole = writer.Close();
    Write(whole ? "}" : ", \"valuesCut\": true}");
    return whole;
}

std::string ScriptDataLog::ComparisonJson(const MetadataComparison& comparison, int indent)
{
    if (!comparison.hasMetadata) {
        return "null";
    }
    const std::string inner(static_cast<std::size_t>(indent + 2), ' ');
    std::string json = "{\n" + inner + "\"offset\": " + std::to_string(comparison.metadataOffset) + ",\n";
    json += inner + "\"allAgree\": " + (comparison.AllAgree() ? "true" : "false") + ",\n";
    json += inner + "\"looksTruncated\": " + (comparison.LooksTruncated() ? "true" : "false") + ",\n";
    json += inner + "\"fields\": {";
    for (std::size_t i = 0; i < comparison.checks.size(); ++i) {
        const ClaimCheck& check = comparison.checks[i];
        json += (i == 0 ? "\n" : ",\n") + inner + "  " + ScriptJson::Quote(check.field) + ": {\"verdict\": \""
                + MetadataCheck::VerdictName(check.verdict) + "\"";
        // Check stores 0 for an unknown side; leaving the number out keeps that 0 from being read
        // as a value.
        if (check.verdict != ClaimCheck::Verdict::notClaimed) {
            json += ", \"claimed\": " + ScriptJson::Number(check.claimed);
        }
        if (check.verdict == ClaimCheck::Verdict::agrees || check.verdict == ClaimCheck::Verdict::differs) {
            json += ", \"observed\": " + ScriptJson::Number(check.observed);
        }
        json += "}";
    }
    json += "\n" + inner + "}\n" + std::string(static_cast<std::size_t>(indent), ' ') + "}";
    return json;
}

void ScriptDataLog::Finish(const MetadataComparison& comparison)
{
    if (!output) {
        return;
    }
    Write(tags == 0 ? "],\n" : "\n  ],\n");
    Write("  \"metadataCheck\": " + ComparisonJson(comparison, 2) + "\n}\n");
    output->Close();
    // From here on the log is one without an output: a further Read or Finish writes nothing.
    output.reset();
}

} // namespace Ravik
