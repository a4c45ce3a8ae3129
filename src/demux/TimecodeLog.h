#pragma once

#include "util/OutputFile.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Ravik {

// The "# timecode format v2" file: one millisecond timestamp per video frame, written
// through an OutputFile (so failures throw OutputError and the file appears when closed).
// An empty path gives a log that writes nothing.
class TimecodeLog {
public:
    explicit TimecodeLog(const std::string& path);
    void WriteTimecode(std::uint32_t timestamp);
    // Puts the file into place. Throws OutputError.
    void Close();

private:
    std::unique_ptr<OutputFile> output;
};

} // namespace Ravik
