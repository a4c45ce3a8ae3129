/*
 * Writes each frame's line as soon as it is reported; the flag set by the first one keeps the
 * header from being repeated.
 */
#include "timing/AudioTimecodeLog.h"

#include "timing/TimecodeText.h"

namespace Ravik {

AudioTimecodeLog::AudioTimecodeLog(const std::string& path) : output(path) {}

void AudioTimecodeLog::FrameWritten(std::int64_t nanoseconds)
{
    if (!started) {
        started = true;
        output.Write(timecodeHeader, sizeof timecodeHeader - 1);
    }
    char line[maxTimecodeLineSize];
    output.Write(line, FormatTimecodeLine(nanoseconds, line));
}

} // namespace Ravik
