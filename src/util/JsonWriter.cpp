/*
 * Appends JSON tokens to one string as the calls come in, with no tree behind them. Values go
 * through Raw, and Raw and Key both call BeforeValue, which settles comma and line break from
 * filled, one flag per open object or array, and afterKey. Strings are made valid UTF-8 before
 * they are escaped.
 */
#include "util/JsonWriter.h"

#include "util/Utf8.h"

#include <cmath>
#include <cstdio>

namespace Ravik {

namespace {

const char* const replacementCharacter = "\xEF\xBF\xBD";

} // namespace

std::string JsonWriter::ValidUtf8(const std::string& value)
{
    std::string result;
    result.reserve(value.size());
    for (std::size_t i = 0; i < value.size();) {
        const std::size_t length = Utf8SequenceLength(value, i);
        if (length == 0) {
            result += replacementCharacter;
            // Moves on by a single byte, so a valid sequence right after a bad byte is kept and
            // two bad bytes give two replacements.
            ++i;
        } else {
            result.append(value, i, length);
            i += length;
        }
    }
    return result;
}

std::string JsonWriter::Escape(const std::string& value)
{
    static const char hex[] = "0123456789abcdef";
    std::string result;
    for (const char c : ValidUtf8(value)) {
        const unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            result += "\\\"";
            break;
        case '\\':
            result += "\\\\";
            break;
        case '\n':
            result += "\\n";
            break;
        case '\r':
            result += "\\r";
            break;
        case '\t':
            result += "\\t";
            break;
        default:
            if (u < 0x20 || u == 0x7F) {
                result += std::string("\\u00") + hex[u >> 4] + hex[u & 15];
            } else {
                result += c;
            }
        }
    }
    return result;
}

void JsonWriter::NewLine()
{
    text += '\n';
    text.append(2 * filled.size(), ' ');
}

void JsonWriter::BeforeValue()
{
    // The key has already written the comma and the indentation, so its value stays on the same
    // line.
    if (afterKey) {
        afterKey = false;
        return;
    }
    if (!filled.empty()) {
        if (filled.back()) {
            text += ',';
        }
        filled.back() = true;
        NewLine();
    }
}

void JsonWriter::Raw(const std::string& token)
{
    BeforeValue();
    text += token;
}

void JsonWriter::BeginObject()
{
    // Raw comes before push_back because the comma and indentation belong to the enclosing level.
    Raw("{");
    filled.push_back(false);
}

void JsonWriter::EndObject()
{
    const bool any = filled.back();
    // Popped before NewLine, so the brace lines up with the line that opened the object; an empty
    // one stays {}.
    filled.pop_back();
    if (any) {
        NewLine();
    }
    text += '}';
}

void JsonWriter::BeginArray()
{
    Raw("[");
    filled.push_back(false);
}

void JsonWriter::EndArray()
{
    EndObject();
    // EndObject leaves its brace as the last character, which is swapped here.
    text.back() = ']';
}

void JsonWriter::Key(const std::string& name)
{
    BeforeValue();
    text += '"' + Escape(name) + "\": ";
    afterKey = true;
}

void JsonWriter::String(const std::string& value)
{
    Raw('"' + Escape(value) + '"');
}
void JsonWriter::Integer(std::int64_t value)
{
    Raw(std::to_string(value));
}
void JsonWriter::Unsigned(std::uint64_t value)
{
    Raw(std::to_string(value));
}
void JsonWriter::Bool(bool value)
{
    Raw(value ? "true" : "false");
}
void JsonWriter::Null()
{
    Raw("null");
}

void JsonWriter::Number(double value)
{
    if (!std::isfinite(value)) {
        Null();
        return;
    }
    // Room enough: the longest results, such as -1.23456789012345e-308, have 22 characters.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    Raw(buffer);
}

} // namespace Ravik
