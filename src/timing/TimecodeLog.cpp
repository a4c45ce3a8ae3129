/*
 * Writes a track's timecode file in one go, from a list in memory or from a source that hands over
 * one time after another. Both ways share the written flag, so whichever comes first is the only
 * one to write.
 */
#include "timing/TimecodeLog.h"

#include "timing/TimecodeText.h"

namespace Ravik {

TimecodeLog::TimecodeLog(const std::string& path)
{
    if (!path.empty()) {
        output = std::make_unique<OutputFile>(path);
    }
}

void TimecodeLog::WriteTimes(const std::vector<std::int64_t>& milliseconds)
{
    if (written || !output) {
        return;
    }
    // Set before any output, so that a call after a failed write does not start again.
    written = true;
    if (milliseconds.empty()) {
        output->Abandon();
        return;
    }
    output->Write(timecodeHeader, sizeof timecodeHeader - 1);
    char line[maxTimecodeLineSize];
    for (const std::int64_t time : milliseconds) {
        // The formatter takes nanoseconds: 1500 ms is passed as 1500000000 and comes out as
        // "1500".
        output->Write(line, FormatTimecodeLine(time * 1000000, line));
    }
    output->Close();
}

void TimecodeLog::WriteTimes(PictureTimeline& pictures)
{
    if (const std::vector<std::int64_t>* held = pictures.Times()) {
        WriteTimes(*held);
    } else {
        Write([&pictures](const std::function<void(std::int64_t)>& visit) { pictures.ForEachTime(visit); });
    }
}

void TimecodeLog::Write(const TimeSource& source)
{
    if (written || !output) {
        return;
    }
    written = true;
    output->Write(timecodeHeader, sizeof timecodeHeader - 1);
    char line[maxTimecodeLineSize];
    source([&](std::int64_t time) { output->Write(line, FormatTimecodeLine(time * 1000000, line)); });
    output->Close();
}

} // namespace Ravik
