#pragma once

#include <cstdint>
#include <string>

namespace Ravik {

// A warning as a machine reads it: a stable code for its kind, whether it means that
// something of the source was not extracted (or was skipped), and how many events it
// counts.
struct WarningKind {
    std::string code;
    bool degrades = true;
    std::uint64_t count = 1;
};

// The message function that writes a warning gives its kind here and returns the text:
// the kind is the function's, whatever paths or names the text holds. Codes are part of
// the report's format: never rename one.
std::string Coded(const char* code, bool degrades, std::uint64_t count, std::string text);

// The number a count text such as "3 AAC frames" starts with; 1 without one.
std::uint64_t LeadingNumber(const std::string& count);

// The kind that the message function which wrote text gave it (see Coded), or that of one
// of the fixed texts of Messages.h. A text no function of Messages.h wrote is "other",
// and counts as something not extracted.
WarningKind ClassifyWarning(const std::string& text);

} // namespace Ravik
