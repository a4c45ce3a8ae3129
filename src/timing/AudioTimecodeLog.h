#pragma once

#include "util/OutputFile.h"
#include "writer/IAudioFrameTimes.h"

#include <cstdint>
#include <string>

namespace Ravik {

// "<stem>.audio.txt": the "# timecode format v2" file of the audio, one line per frame
// the audio writer puts into its file, written as the writer reports them (the audio
// keeps its file order; a line per packet matters more to mkvmerge than sorting).
class AudioTimecodeLog : public IAudioFrameTimes {
public:
    // The header comes with the first frame: a stream that writes no frame writes no file.
    explicit AudioTimecodeLog(const std::string& path);
    void FrameWritten(std::int64_t nanoseconds) override;
    // Puts the file into place; one without a frame is given up (an existing file stays).
    void Close()
    {
        if (started) {
            output.Close();
        } else {
            output.Abandon();
        }
    }
    // Asked about right after the audio file, when that one is admitted.
    void AdmitAfter(const std::string& audioPath) { output.AdmitAfter(audioPath, false); }

private:
    OutputFile output;
    bool started = false;
};

} // namespace Ravik
