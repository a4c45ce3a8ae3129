/*
 * Formats a time with integer arithmetic alone, so no rounding occurs: 33366700 ns becomes
 * "33.3667".
 */
#include "timing/TimecodeText.h"

#include <charconv>

namespace Ravik {

std::size_t FormatTimecodeLine(std::int64_t nanoseconds, char* line)
{
    if (nanoseconds < 0) {
        nanoseconds = 0;
    }
    char* end = std::to_chars(line, line + maxTimecodeLineSize, nanoseconds / 1000000).ptr;
    int fraction = static_cast<int>(nanoseconds % 1000000);
    if (fraction != 0) {
        char digits[6];
        // Filled from the right to keep leading zeros: a remainder of 5000 gives 005000, written
        // as ".005".
        for (int i = 5; i >= 0; --i) {
            digits[i] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        int used = 6;
        // Stops in time because a nonzero fraction has a nonzero digit.
        while (digits[used - 1] == '0') {
            --used;
        }
        *end++ = '.';
        for (int i = 0; i < used; ++i) {
            *end++ = digits[i];
        }
    }
    *end++ = '\n';
    return static_cast<std::size_t>(end - line);
}

} // namespace Ravik
