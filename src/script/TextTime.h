#pragma once

#include <cstdint>
#include <string>

namespace Ravik {

// Milliseconds as "HH:MM:SS" and the milliseconds after separator: "00:01:02.500"
// with '.', as chapter files write it, "00:01:02,500" with ',', as SRT does. Hours
// take more digits past 99.
std::string ClockTime(std::uint64_t milliseconds, char separator);
void AppendClockTime(std::string& out, std::uint64_t milliseconds, char separator);

} // namespace Ravik
