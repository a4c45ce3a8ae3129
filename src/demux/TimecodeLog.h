#pragma once

#include "util/OutputFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {

// The "# timecode format v2" file of one video track: one line per picture, in
// milliseconds. The times come at the end, all at once, as PictureTimeline gives them
// (sorted ascending where the codec reorders pictures), and are written through one
// buffered OutputFile. An empty path gives a log that writes nothing.
class TimecodeLog {
public:
    // Creates or truncates the file at once.
    explicit TimecodeLog(const std::string& path);
    // Writes the header and one line per time (negative times as 0) and closes the file.
    // Later calls do nothing.
    void WriteTimes(const std::vector<std::int64_t>& milliseconds);

private:
    OutputFile output;
    bool written = false;
};

} // namespace Ravik
