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

// The kind of one warning text of Messages.h, told by the words its message function
// always writes. The count is the number such a text starts its count with ("Skipped 3
// AAC frames ..."), 1 for the texts that count nothing. A text no function of Messages.h
// writes is "other", and counts as something not extracted.
WarningKind ClassifyWarning(const std::string& text);

} // namespace Ravik
