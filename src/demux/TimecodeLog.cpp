/*
 * Writes a fixed header line, then one decimal time per line; an empty path leaves output null,
 * which turns the later calls into no-ops.
 */
#include "demux/TimecodeLog.h"

#include <cstring>

namespace Ravik {

namespace {

const char header[] = "# timecode format v2\n";

} // namespace

TimecodeLog::TimecodeLog(const std::string& path)
{
    if (path.empty()) {
        return;
    }
    output = std::make_unique<OutputFile>(path);
    // The array's terminating null is left out.
    output->Write(header, sizeof header - 1);
}

void TimecodeLog::WriteTimecode(std::uint32_t timestamp)
{
    if (!output) {
        return;
    }
    // Decimal digits and a newline, filled from the end.
    char line[11];
    // Ten digits for 4294967295 plus the newline fill the buffer exactly.
    std::size_t start = sizeof line - 1;
    line[start] = '\n';
    do {
        line[--start] = static_cast<char>('0' + timestamp % 10);
        timestamp /= 10;
    } while (timestamp != 0);
    output->Write(line + start, sizeof line - start);
}

void TimecodeLog::Close()
{
    if (output) {
        output->Close();
    }
}

} // namespace Ravik
