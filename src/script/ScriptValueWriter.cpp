#include "script/ScriptValueWriter.h"

#include "script/ScriptJson.h"
#include "util/Utf8.h"

#include <cstring>

namespace Ravik {

namespace {

const std::size_t drainSize = 64 * 1024;

const char* TypeName(AmfValue::Type type)
{
    using Type = AmfValue::Type;
    switch (type) {
    case Type::number:
        return "number";
    case Type::boolean:
        return "boolean";
    case Type::string:
        return "string";
    case Type::object:
        return "object";
    case Type::null:
        return "null";
    case Type::undefined:
        return "undefined";
    case Type::reference:
        return "reference";
    case Type::ecmaArray:
        return "ecmaArray";
    case Type::strictArray:
        return "strictArray";
    case Type::date:
        return "date";
    case Type::longString:
        return "longString";
    case Type::unsupported:
        return "unsupported";
    case Type::xmlDocument:
        return "xmlDocument";
    case Type::typedObject:
        return "typedObject";
    }
    return "unknown";
}

// Equal scalars write the same JSON (a NaN's bits aside: every NaN is null).
bool SameScalar(const AmfValue& a, const AmfValue& b)
{
    return a.type == b.type && std::memcmp(&a.number, &b.number, sizeof a.number) == 0 && a.boolean == b.boolean
           && a.timeZone == b.timeZone && a.reference == b.reference && a.text == b.text;
}

} // namespace

ScriptValueWriter::ScriptValueWriter(std::string& out, int indent, bool bare, std::uint64_t limit, OutputFile* output)
    : out(out), bare(bare), limit(limit), output(output)
{
    // The outer list: bare, its one value has no separator, and it is written at indent.
    levels.emplace_back(bare ? indent - 2 : indent, true);
}

std::string ScriptValueWriter::ScalarJson(const AmfValue& value)
{
    using Type = AmfValue::Type;
    std::string json = "{\"type\": \"";
    json += TypeName(value.type);
    json += '"';
    switch (value.type) {
    case Type::number:
        json += ", \"value\": " + ScriptJson::Number(value.number);
        break;
    case Type::boolean:
        json += value.boolean ? ", \"value\": true" : ", \"value\": false";
        break;
    case Type::string:
    case Type::longString:
    case Type::xmlDocument:
        json += ", \"value\": " + ScriptJson::Quote(value.text);
        if (!IsUtf8(value.text)) {
            json += ", \"utf8\": false";
        }
        break;
    case Type::reference:
        json += ", \"index\": " + std::to_string(value.reference);
        break;
    case Type::date: {
        const std::string iso = ScriptJson::IsoDate(value.number);
        json += ", \"value\": " + (iso.empty() ? std::string("null") : "\"" + iso + "\"");
        json += ", \"milliseconds\": " + ScriptJson::Number(value.number);
        json += ", \"timeZone\": " + std::to_string(value.timeZone);
        break;
    }
    default:
        break;
    }
    json += '}';
    return json;
}

void ScriptValueWriter::Put(const std::string& text)
{
    out += text;
    written += text.size();
    if (output && out.size() >= drainSize) {
        output->Write(out.data(), out.size());
        out.clear();
    }
}

void ScriptValueWriter::Prefix(Level& level, const std::string* name)
{
    std::string prefix;
    if (!(bare && levels.size() == 1)) {
        prefix = level.values == 0 ? "\n" : ",\n";
        prefix.append(static_cast<std::size_t>(level.indent + 2), ' ');
    }
    if (name) {
        prefix += ScriptJson::Quote(*name) + ": ";
    }
    ++level.values;
    Put(prefix);
}

// A run of one is the value as it is; a longer one carries its length before the brace.
void ScriptValueWriter::WriteRun(Level& level)
{
    if (level.runLength == 0) {
        return;
    }
    std::string json = std::move(level.run);
    if (level.runLength > 1) {
        json.insert(json.size() - 1, ", \"repeated\": " + std::to_string(level.runLength));
    }
    level.run.clear();
    level.runLength = 0;
    Prefix(level, nullptr);
    Put(json);
}

void ScriptValueWriter::Scalar(const std::string* name, const AmfValue& value)
{
    if (cut) {
        return;
    }
    Level& level = levels.back();
    const bool list = level.list && name == nullptr;
    if (list && level.runLength > 0 && SameScalar(value, level.runValue)) {
        ++level.runLength;
        return;
    }
    std::string json = ScalarJson(value);
    if (!Fits(json.size() + (name ? name->size() : 0) + static_cast<std::size_t>(level.indent) + 8)) {
        cut = true;
        WriteRun(level);
        return;
    }
    if (list) {
        WriteRun(level);
        level.run = std::move(json);
        level.runValue = value;
        level.runLength = 1;
        return;
    }
    Prefix(level, name);
    Put(json);
}

void ScriptValueWriter::Begin(const std::string* name, const AmfValue& container)
{
    using Type = AmfValue::Type;
    if (cut || !Fits(static_cast<std::size_t>(levels.back().indent) + 64 + (name ? name->size() : 0))) {
        cut = true;
        WriteRun(levels.back());
        ++skipped;
        return;
    }
    Level& level = levels.back();
    WriteRun(level);
    Prefix(level, name);
    std::string json = "{\"type\": \"";
    json += TypeName(container.type);
    json += '"';
    if (container.type == Type::typedObject) {
        json += ", \"className\": " + ScriptJson::Quote(container.text);
    }
    if (container.type == Type::ecmaArray) {
        json += ", \"count\": " + std::to_string(container.declaredCount);
    }
    const bool list = container.type == Type::strictArray;
    json += list ? ", \"value\": [" : ", \"value\": {";
    Put(json);
    levels.emplace_back(level.indent + 2, list);
}

void ScriptValueWriter::End()
{
    if (skipped > 0) {
        --skipped;
        return;
    }
    Level& level = levels.back();
    WriteRun(level);
    std::string json;
    if (level.values > 0) {
        json = "\n" + std::string(static_cast<std::size_t>(level.indent), ' ');
    }
    json += level.list ? "]}" : "}}";
    levels.pop_back();
    Put(json);
}

bool ScriptValueWriter::Close()
{
    Level& level = levels.front();
    WriteRun(level);
    if (!bare) {
        Put(level.values > 0 ? "\n" + std::string(static_cast<std::size_t>(level.indent), ' ') + "]" : "]");
    }
    if (output && !out.empty()) {
        output->Write(out.data(), out.size());
        out.clear();
    }
    return !cut;
}

} // namespace Ravik
