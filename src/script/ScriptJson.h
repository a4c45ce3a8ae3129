#pragma once

#include "flv/AmfValue.h"

#include <cstdint>
#include <string>

namespace Ravik {

// The JSON text of script data: strings, numbers, dates and AMF0 values with their types.
namespace ScriptJson {

// The bytes as UTF-8: well-formed sequences as they are, every other byte as the
// Latin-1 character of its value.
std::string ToUtf8(const std::string& bytes);
// A quoted JSON string of the bytes: UTF-8 as it is, control characters, quotes and
// backslashes escaped, any byte that is not part of well-formed UTF-8 as \u00XX.
std::string Quote(const std::string& bytes);
// Appends the quoted string to out; returns whether the bytes are well-formed UTF-8.
bool AppendQuoted(std::string& out, const std::string& bytes);
// The shortest decimal text that reads back as the same double; integers without a
// fraction; null for NaN and the infinities, which JSON cannot hold.
std::string Number(double value);
void AppendNumber(std::string& out, double value);
// Appends the decimal digits of value, at least width of them (leading zeros).
void AppendDigits(std::string& out, std::uint64_t value, int width = 1);
// A date in milliseconds since 1970 as ISO 8601 in UTC, "2010-05-04T13:22:07.250Z";
// empty when it is not a finite time between the years 0 and 9999.
std::string IsoDate(double milliseconds);
// Appends the value as a JSON object {"type": ..., "value": ...}; containers over
// several lines, each indented by indent + 2 spaces (ScriptValueWriter).
void AppendValue(std::string& out, const AmfValue& value, int indent);

} // namespace ScriptJson

} // namespace Ravik
