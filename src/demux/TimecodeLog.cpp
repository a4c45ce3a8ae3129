#include "demux/TimecodeLog.h"

namespace Ravik {

TimecodeLog::TimecodeLog(const std::string& path) : path(path)
{
    if (path.empty()) {
        return;
    }
    // Text mode: lines end the platform's way. A failed open stays silent.
    output.imbue(std::locale::classic());
    output.open(path, std::ios::out | std::ios::trunc);
    output << "# timecode format v2\n" << std::flush;
}

void TimecodeLog::WriteTimecode(std::uint32_t timestamp)
{
    if (!output.is_open()) {
        return;
    }
    // Flushed at once, so the file is complete up to the last frame even if the run stops.
    output << timestamp << '\n' << std::flush;
}

void TimecodeLog::Close()
{
    if (output.is_open()) {
        output.close();
    }
}

} // namespace Ravik
