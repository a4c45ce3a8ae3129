#pragma once

#include <string>
#include <vector>

namespace Ravik {
namespace Test {

// What independent tools read in a Matroska file the program wrote.
struct MatroskaProbe {
    std::vector<std::string> mkvmergeProblems; // mkvmerge -J's errors and warnings
    std::vector<std::string> codecTypes;       // ffprobe's, per stream
    // ffprobe's packet times in ms per stream kind ("video", "audio", "subtitle"), in file order.
    std::vector<double> video, audio, subtitle;
    std::vector<double> subtitleDurations;      // ms
    std::vector<double> chapterStarts;          // ms
    std::vector<std::string> chapterTitles;
    std::string probeErrors;                    // ffprobe -v error's complaints
};
MatroskaProbe ProbeMatroska(const std::string& path);

// The times of a "# timecode format v2" file, in ms.
std::vector<double> TimecodeLines(const std::string& path);

} // namespace Test
} // namespace Ravik
