/*
 * Formats a time in milliseconds as clock text by splitting it with divisions and remainders.
 */
#include "script/TextTime.h"

#include <cstdio>

namespace Ravik {

std::string ClockTime(std::uint64_t milliseconds, char separator)
{
    char text[48];
    // Hours have no remainder step, so they grow freely; 3723004 with '.' gives "01:02:03.004".
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu%c%03llu",
                  static_cast<unsigned long long>(milliseconds / 3600000),
                  static_cast<unsigned long long>(milliseconds / 60000 % 60),
                  static_cast<unsigned long long>(milliseconds / 1000 % 60), separator,
                  static_cast<unsigned long long>(milliseconds % 1000));
    return text;
}

} // namespace Ravik
