/*
 * Writes AMF values as indented JSON while they arrive, within a byte limit. levels is the stack
 * of open containers with the outer list at its bottom: Begin pushes, End pops and Scalar adds to
 * the top. In a list a run of equal scalars is held back until another value, the list's end or
 * the limit forces it out. Once a value does not fit, cut is set and later values are ignored, yet
 * open containers are still closed, so the JSON stays well-formed. Close comes after the last End,
 * and Restart before the writer is used again.
 */
#include "script/ScriptValueWriter.h"

#include "script/ScriptJson.h"

#include <cstring>

namespace Ravik {

namespace {

// With an output, text gathers in out up to this size, which saves a write for each value.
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

// A line break and up to this many spaces of indent in one piece.
const char newLineIndent[] = ",\n                                                                ";
// sizeof counts the comma, the line break and the terminating zero besides the spaces, hence the
// 3.
const std::size_t maxPieceIndent = sizeof newLineIndent - 3;

void AppendLineStart(std::string& out, bool first, std::size_t indent)
{
    if (indent > maxPieceIndent) {
        out += first ? "\n" : ",\n";
        out.append(indent, ' ');
    } else {
        // The first value skips the comma by starting one character in: at an indent of 6 it takes
        // 7 characters, a later value 8.
        out.append(newLineIndent + (first ? 1 : 0), indent + (first ? 1 : 2));
    }
}

// Equal scalars write the same JSON (a NaN's bits aside: every NaN is null).
bool SameScalar(const AmfValue& a, const AmfValue& b)
{
    // Numbers are compared by their bits: 0 and -0 print differently and must stay apart, and a
    // NaN can equal itself, which == would deny.
    return a.type == b.type && std::memcmp(&a.number, &b.number, sizeof a.number) == 0 && a.boolean == b.boolean
           && a.timeZone == b.timeZone && a.reference == b.reference && a.text == b.text;
}

} // namespace

ScriptValueWriter::ScriptValueWriter(std::string& out, int indent, bool bare, std::uint64_t limit, OutputFile* output)
    : out(out), indent(indent), bare(bare), limit(limit), output(output)
{
    // The outer list: bare, its one value has no separator, and it is written at indent.
    levels.emplace_back(bare ? indent - 2 : indent, true);
}

// out is left as it is: ScriptDataLog has already put the entry's head there, and that text does
// not count in written.
void ScriptValueWriter::Restart(std::uint64_t newLimit, OutputFile* newOutput)
{
    limit = newLimit;
    output = newOutput;
    levels.erase(levels.begin() + 1, levels.end());
    levels.front() = Level(bare ? indent - 2 : indent, true);
    written = 0;
    skipped = 0;
    cut = false;
}

std::string ScriptValueWriter::ScalarJson(const AmfValue& value)
{
    std::string json;
    AppendScalar(json, value);
    return json;
}

void ScriptValueWriter::AppendScalar(std::string& json, const AmfValue& value)
{
    using Type = AmfValue::Type;
    switch (value.type) {
    case Type::number:
        json += "{\"type\": \"number\", \"value\": ";
        ScriptJson::AppendNumber(json, value.number);
        json += '}';
        return;
    case Type::string:
        json += "{\"type\": \"string\", \"value\": ";
        if (!ScriptJson::AppendQuoted(json, value.text)) {
            json += ", \"utf8\": false";
        }
        json += '}';
        return;
    default:
        break;
    }
    json += "{\"type\": \"";
    json += TypeName(value.type);
    json += '"';
    switch (value.type) {
    case Type::boolean:
        json += value.boolean ? ", \"value\": true" : ", \"value\": false";
        break;
    case Type::longString:
    case Type::xmlDocument:
        json += ", \"value\": ";
        if (!ScriptJson::AppendQuoted(json, value.text)) {
            json += ", \"utf8\": false";
        }
        break;
    case Type::reference:
        json += ", \"index\": ";
        ScriptJson::AppendDigits(json, value.reference);
        break;
    case Type::date: {
        const std::string iso = ScriptJson::IsoDate(value.number);
        // A date that IsoDate cannot express gets null here, while its number is still given as
        // milliseconds.
        json += ", \"value\": " + (iso.empty() ? std::string("null") : "\"" + iso + "\"");
        json += ", \"milliseconds\": " + ScriptJson::Number(value.number);
        json += ", \"timeZone\": " + std::to_string(value.timeZone);
        break;
    }
    default:
        break;
    }
    json += '}';
}

void ScriptValueWriter::Put(const std::string& text)
{
    out += text;
    Wrote(text.size());
}

// Counts text that is already in out. It may empty out, so a size of out taken before this call
// must not be used after it.
void ScriptValueWriter::Wrote(std::size_t size)
{
    written += size;
    if (output && out.size() >= drainSize) {
        output->Write(out.data(), out.size());
        out.clear();
    }
}

void ScriptValueWriter::Prefix(Level& level, const std::string* name)
{
    const std::size_t before = out.size();
    // The single value of a bare writer follows whatever the caller has put in out, without a line
    // break of its own.
    if (!(bare && levels.size() == 1)) {
        AppendLineStart(out, level.values == 0, static_cast<std::size_t>(level.indent + 2));
    }
    if (name) {
        ScriptJson::AppendQuoted(out, *name);
        out += ": ";
    }
    ++level.values;
    Wrote(out.size() - before);
}

// A run of one is the value as it is; a longer one carries its length before the brace.
void ScriptValueWriter::WriteRun(Level& level)
{
    if (level.runLength == 0) {
        return;
    }
    if (level.runLength > 1) {
        std::string length = ", \"repeated\": ";
        ScriptJson::AppendDigits(length, level.runLength);
        // The held text ends in its closing brace, so the length goes in before the last
        // character: three zeros become {"type": "number", "value": 0, "repeated": 3}.
        level.run.insert(level.run.size() - 1, length);
    }
    level.runLength = 0;
    Prefix(level, nullptr);
    Put(level.run);
    level.run.clear();
}

void ScriptValueWriter::Scalar(const std::string* name, const AmfValue& value)
{
    if (cut) {
        return;
    }
    Level& level = levels.back();
    const bool list = level.list && name == nullptr;
    // A repeat only raises the count, so it needs no room of its own and is not formatted. Named
    // values are not merged, since each name has to appear.
    if (list && level.runLength > 0 && SameScalar(value, level.runValue)) {
        ++level.runLength;
        return;
    }
    scratch.clear();
    AppendScalar(scratch, value);
    // The 8 allows for separator, quotes and colon. In a bare writer at indent 0 the outer level's
    // indent is -2: the cast wraps, and adding the 8 wraps the sum back to a small number.
    if (!Fits(scratch.size() + (name ? name->size() : 0) + static_cast<std::size_t>(level.indent) + 8)) {
        cut = true;
        // The values in the held run were accepted earlier, so they are written although this one
        // is refused.
        WriteRun(level);
        return;
    }
    if (list) {
        WriteRun(level);
        level.run.assign(scratch);
        level.runValue = value;
        level.runLength = 1;
        return;
    }
    Prefix(level, name);
    Put(scratch);
}

// The first as any value; the others lengthen the run it is in.
void ScriptValueWriter::Repeated(const AmfValue& value, std::uint64_t count)
{
    if (count == 0) {
        return;
    }
    Scalar(nullptr, value);
    Level& level = levels.back();
    // One addition covers the rest: after a run of 5 equal values, a count of 1000 makes 6 in
    // Scalar and 1005 here.
    if (!cut && level.list && level.runLength > 0 && SameScalar(value, level.runValue)) {
        level.runLength += count - 1;
        return;
    }
    for (; count > 1; --count) {
        Scalar(nullptr, value);
    }
}

void ScriptValueWriter::Begin(const std::string* name, const AmfValue& container)
{
    using Type = AmfValue::Type;
    if (cut || !Fits(static_cast<std::size_t>(levels.back().indent) + 64 + (name ? name->size() : 0))) {
        cut = true;
        WriteRun(levels.back());
        // Remembers the refused container so that its End is ignored. With one refused container
        // inside another, skipped reaches 2, and the two matching End calls bring it back to 0.
        ++skipped;
        return;
    }
    Level& level = levels.back();
    WriteRun(level);
    Prefix(level, name);
    // Taken after Prefix, which may have emptied out: an older size could exceed the new one and
    // make the difference wrap.
    const std::size_t before = out.size();
    out += "{\"type\": \"";
    out += TypeName(container.type);
    out += '"';
    if (container.type == Type::typedObject) {
        out += ", \"className\": ";
        ScriptJson::AppendQuoted(out, container.text);
    }
    if (container.type == Type::ecmaArray) {
        out += ", \"count\": ";
        ScriptJson::AppendDigits(out, container.declaredCount);
    }
    const bool list = container.type == Type::strictArray;
    out += list ? ", \"value\": [" : ", \"value\": {";
    // Copied first, so that level is not read once levels has grown.
    const int indent = level.indent + 2;
    Wrote(out.size() - before);
    levels.emplace_back(indent, list);
}

void ScriptValueWriter::End()
{
    if (skipped > 0) {
        --skipped;
        return;
    }
    Level& level = levels.back();
    // Comes before the test of level.values, which a held run has not raised yet; a list holding
    // only that run would otherwise look empty.
    WriteRun(level);
    const std::size_t before = out.size();
    // An empty container closes on the line that opened it.
    if (level.values > 0) {
        AppendLineStart(out, true, static_cast<std::size_t>(level.indent));
    }
    out += level.list ? "]}" : "}}";
    levels.pop_back();
    Wrote(out.size() - before);
}

// Each Begin must have had its End by now, since only the outer list is closed here. The held run
// goes first, as it may be the list's only value and so decides where the bracket stands.
bool ScriptValueWriter::Close()
{
    Level& level = levels.front();
    WriteRun(level);
    if (!bare) {
        Put(level.values > 0 ? "\n" + std::string(static_cast<std::size_t>(level.indent), ' ') + "]" : "]");
    }
    // Writes what is left below drainSize. Without an output the text stays in out for the caller.
    if (output && !out.empty()) {
        output->Write(out.data(), out.size());
        out.clear();
    }
    return !cut;
}

} // namespace Ravik
