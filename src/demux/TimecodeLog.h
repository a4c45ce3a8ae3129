#pragma once

#include <cstdint>
#include <fstream>
#include <locale>
#include <string>

namespace Ravik {

// The "# timecode format v2" file: one millisecond timestamp per video frame.
// An empty path gives a log that writes nothing.
class TimecodeLog {
public:
    explicit TimecodeLog(const std::string& path);
    void WriteTimecode(std::uint32_t timestamp);
    void Close();

private:
    std::string path;
    std::ofstream output;
};

} // namespace Ravik
