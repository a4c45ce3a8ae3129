/*
 * Turns strings, numbers, dates and whole AMF values into JSON text. The Append functions add to
 * the caller's string, and Quote and Number wrap them for a single result. Bytes that are not part
 * of well-formed UTF-8 are handled one at a time, so decoding is tried again at the very next
 * byte: ToUtf8 recodes them, AppendQuoted escapes them. AppendValue walks a kept value through
 * ScriptValueWriter, which in turn uses these functions for its pieces.
 */
#include "script/ScriptJson.h"

#include "script/ScriptValueWriter.h"
#include "util/Utf8.h"

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>

namespace Ravik {

namespace ScriptJson {

namespace {

// Holds for bytes from 0x80 up, which take two bytes in UTF-8: 0xE9 becomes 0xC3 0xA9.
void AppendLatin1(std::string& out, unsigned char byte)
{
    out += static_cast<char>(0xC0 | (byte >> 6));
    out += static_cast<char>(0x80 | (byte & 0x3F));
}

// Callers pass a single byte's value, so the text is six characters and fits with its terminator.
void AppendEscape(std::string& out, unsigned value)
{
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", value);
    out += escape;
}

// Hands a kept value to the writer as the reader hands it on.
void Feed(ScriptValueWriter& writer, const std::string* name, const AmfValue& value)
{
    using Type = AmfValue::Type;
    const bool container = value.HasProperties() || value.type == Type::strictArray;
    if (!container) {
        writer.Scalar(name, value);
        return;
    }
    // Each Begin must have its End, since the writer keeps a stack of open containers. The
    // recursion goes as deep as the value is nested.
    writer.Begin(name, value);
    for (const AmfValue& item : value.items) {
        Feed(writer, nullptr, item);
    }
    for (const auto& property : value.properties) {
        Feed(writer, &property.first, property.second);
    }
    writer.End();
}

} // namespace

std::string ToUtf8(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = Utf8SequenceLength(bytes, at);
        if (length == 0) {
            AppendLatin1(out, static_cast<unsigned char>(bytes[at]));
            ++at;
        } else {
            out.append(bytes, at, length);
            at += length;
        }
    }
    return out;
}

std::string Quote(const std::string& bytes)
{
    std::string out;
    AppendQuoted(out, bytes);
    return out;
}

namespace {

// Printable ASCII but the quote and the backslash: written as it is.
bool IsPlain(unsigned char byte)
{
    return byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\';
}

} // namespace

bool AppendQuoted(std::string& out, const std::string& bytes)
{
    const std::size_t size = bytes.size();
    std::size_t plain = 0;
    // A string of plain bytes alone is copied whole. Otherwise this count is dropped and the loop
    // below starts again from the first byte.
    while (plain < size && IsPlain(static_cast<unsigned char>(bytes[plain]))) {
        ++plain;
    }
    if (plain == size) {
        out += '"';
        out += bytes;
        out += '"';
        return true;
    }
    out += '"';
    bool utf8 = true;
    for (std::size_t at = 0; at < size;) {
        // Runs of plain bytes go in one piece.
        std::size_t end = at;
        while (end < size && IsPlain(static_cast<unsigned char>(bytes[end]))) {
            ++end;
        }
        if (end > at) {
            out.append(bytes, at, end - at);
            at = end;
            continue;
        }
        const unsigned char byte = static_cast<unsigned char>(bytes[at]);
        const std::size_t length = Utf8SequenceLength(bytes, at);
        if (length == 0) {
            utf8 = false;
            AppendEscape(out, byte);
            ++at;
            continue;
        }
        if (length > 1) {
            out.append(bytes, at, length);
        } else if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else {
            AppendEscape(out, byte);
        }
        at += length;
    }
    out += '"';
    return utf8;
}

void AppendDigits(std::string& out, std::uint64_t value, int width)
{
    // Filled from its end backwards. A 64-bit value needs at most 20 digits, and a width beyond
    // the 24 places is not padded further. The do loop gives 0 its one digit.
    char digits[24];
    char* const end = digits + sizeof digits;
    char* at = end;
    do {
        *--at = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (end - at < width && at > digits) {
        *--at = '0';
    }
    out.append(at, static_cast<std::size_t>(end - at));
}

std::string Number(double value)
{
    std::string out;
    AppendNumber(out, value);
    return out;
}

void AppendNumber(std::string& out, double value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // Whole numbers below 1e15 convert to an integer exactly. Larger ones go through the loop
    // below, where 1e15 itself comes out as "1e+15".
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        // As printf's %.0f writes it, "-0" included.
        if (std::signbit(value)) {
            out += '-';
        }
        AppendDigits(out, static_cast<std::uint64_t>(std::fabs(value)));
        return;
    }
    char text[32];
    // Stops at the first precision that reads back as the same double: 29.97 needs 4 digits. With
    // 17 significant digits every double survives, so the last text tried is right.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, value);
        if (std::strtod(text, nullptr) == value) {
            break;
        }
    }
    out += text;
}

std::string IsoDate(double milliseconds)
{
    // 0000-01-01 and 10000-01-01 in milliseconds since 1970.
    if (!std::isfinite(milliseconds) || milliseconds < -62167219200000.0 || milliseconds >= 253402300800000.0) {
        return std::string();
    }
    const std::int64_t total = static_cast<std::int64_t>(std::floor(milliseconds));
    std::int64_t days = total / 86400000;
    std::int64_t rest = total % 86400000;
    // Division rounds toward zero, which leaves a negative rest before 1970: -1 gives day 0 and
    // rest -1, corrected to day -1 and rest 86399999, that is 1969-12-31T23:59:59.999Z.
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    // Days to a civil date (proleptic Gregorian), after Howard Hinnant's algorithm.
    const std::int64_t z = days + 719468;
    // An era is 400 years, or 146097 days, and its years begin in March, which puts the leap day
    // last. Day -1 falls in era 4 as its day 135079, in year 369 of the era.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    // Index 0 is March. January and February have indexes 10 and 11 and belong to the next
    // calendar year, hence the 1 added to the year.
    const std::int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[128];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day),
                  static_cast<long long>(rest / 3600000), static_cast<long long>(rest / 60000 % 60),
                  static_cast<long long>(rest / 1000 % 60), static_cast<long long>(rest % 1000));
    return text;
}

void AppendValue(std::string& out, const AmfValue& value, int indent)
{
    // Bare, so the value stands alone without the brackets of an outer list.
    ScriptValueWriter writer(out, indent, true, UINT64_MAX);
    Feed(writer, nullptr, value);
    writer.Close();
}

} // namespace ScriptJson

} // namespace Ravik
