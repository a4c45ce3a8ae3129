#pragma once

#include <cstddef>
#include <cstdint>

namespace Ravik {

// The text of "timecode format v2" files: the header line, then one time per line in
// milliseconds, as mkvmerge's --timestamps reads them.
inline constexpr char timecodeHeader[] = "# timecode format v2\n";
// Room for the longest line FormatTimecodeLine writes.
inline constexpr std::size_t maxTimecodeLineSize = 32;

// Writes "<ms>\n", or "<ms>.<fraction>\n" with up to six decimals and no trailing zeros,
// in the classic locale's form; a negative time is written as 0, which v2 readers need.
// Returns the number of characters. REQUIRES: room for maxTimecodeLineSize characters.
std::size_t FormatTimecodeLine(std::int64_t nanoseconds, char* line);

} // namespace Ravik
