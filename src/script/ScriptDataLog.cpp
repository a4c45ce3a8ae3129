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

ScriptDataLog::ScriptDataLog(std::unique_ptr<OutputFile> output) : output(std::move(output))
{
    Write("{\n  \"scriptTags\": [");
}

void ScriptDataLog::Write(const std::string& text)
{
    if (output) {
        output->Write(text.data(), text.size());
    }
}

bool ScriptDataLog::Add(const ScriptTag& tag, ByteSpan body, std::uint32_t time, std::uint64_t offset)
{
    if (!output) {
        return true;
    }
    std::string entry = tags++ == 0 ? "\n" : ",\n";
    entry += "    {\"name\": " + ScriptJson::Quote(tag.name) + ", \"time\": " + std::to_string(time)
             + ", \"offset\": " + std::to_string(offset);
    if (tag.setDataFrame) {
        entry += ", \"setDataFrame\": true";
    }
    entry += std::string(", \"ending\": \"") + EndingName(tag.ending) + "\", \"values\": [";
    const std::uint64_t tagSize = FlvFormat::tagHeaderSize + body.size() + FlvFormat::previousTagSizeSize;
    const std::uint64_t budget = maxGrowth * tagSize;
    const std::uint64_t limit = budget > entry.size() ? budget - entry.size() : 0;
    ScriptValueWriter writer(entry, 4, false, limit, output.get());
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
    output.reset();
}

} // namespace Ravik
