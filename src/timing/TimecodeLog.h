#pragma once

#include "timing/PictureTimeline.h"
#include "util/OutputFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ravik {

// The "# timecode format v2" file of one video track: one line per picture, in
// milliseconds. The times come at the end, all at once, as PictureTimeline gives them
// (sorted ascending where the codec reorders pictures), and are written through one
// buffered OutputFile (so failures throw OutputError and the file appears when
// complete). An empty path gives a log that writes nothing.
class TimecodeLog {
public:
    // Prepares the file (see OutputFile::Open). Throws OutputError.
    explicit TimecodeLog(const std::string& path);
    // The first picture is known: the file is asked about now, in the order of the run,
    // although its bytes come at the end. Throws OutputError.
    void Admit()
    {
        if (output) {
            output->Admit();
        }
    }
    // Asked about right after the video file, admitted or declined.
    void AdmitAfter(const std::string& videoPath)
    {
        if (output) {
            output->AdmitAfter(videoPath, true);
        }
    }
    // Writes the header and one line per time (negative times as 0) and puts the file
    // into place; no time, no file. Later calls do nothing. Throws OutputError.
    void WriteTimes(const std::vector<std::int64_t>& milliseconds);
    // The same with the times of pictures, in the track's order.
    void WriteTimes(PictureTimeline& pictures);
    // Whether the log has a file to write.
    bool Writes() const { return output != nullptr; }

private:
    void Write(const TimeSource& source);

    std::unique_ptr<OutputFile> output;
    bool written = false;
};

} // namespace Ravik
