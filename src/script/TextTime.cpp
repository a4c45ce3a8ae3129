/*
 * Formats a time by integer division, so parts are cut and never rounded; ClockTime wraps
 * AppendClockTime, which adds to a string the caller already has.
 */
#include "script/TextTime.h"

#include "script/ScriptJson.h"

namespace Ravik {

std::string ClockTime(std::uint64_t milliseconds, char separator)
{
    std::string text;
    AppendClockTime(text, milliseconds, separator);
    return text;
}

void AppendClockTime(std::string& out, std::uint64_t milliseconds, char separator)
{
    // Hours take no modulo, so they carry whatever is left. 3723004 gives 1 hour, 62 % 60 = 2,
    // 3723 % 60 = 3 and a rest of 4: "01:02:03.004" with '.'.
    ScriptJson::AppendDigits(out, milliseconds / 3600000, 2);
    const unsigned minutes = static_cast<unsigned>(milliseconds / 60000 % 60);
    const unsigned seconds = static_cast<unsigned>(milliseconds / 1000 % 60);
    const unsigned rest = static_cast<unsigned>(milliseconds % 1000);
    const char text[] = {':',
                         static_cast<char>('0' + minutes / 10),
                         static_cast<char>('0' + minutes % 10),
                         ':',
                         static_cast<char>('0' + seconds / 10),
                         static_cast<char>('0' + seconds % 10),
                         separator,
                         static_cast<char>('0' + rest / 100),
                         static_cast<char>('0' + rest / 10 % 10),
                         static_cast<char>('0' + rest % 10)};
    // The array has no terminating null, so its length is passed.
    out.append(text, sizeof text);
}

} // namespace Ravik
