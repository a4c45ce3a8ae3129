/*
 * Runs mkvmerge and ffprobe on a Matroska file through the shell and turns their text into lists a
 * test can compare. The stream run has to come before the packet run, because a packet line
 * carries just a stream index and codecTypes turns that index into a kind. Packet and chapter
 * times pass through Milliseconds, while TimecodeLines runs no tool and takes a timecode file's
 * numbers as they stand.
 */
#include "support/MatroskaCheck.h"

#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/Process.h"
#include "util/JsonReader.h"

#include <sstream>

namespace Ravik {
namespace Test {

namespace {

// A missing time becomes -1 instead of being dropped, so the packet lists keep one entry per
// packet; "1.5" gives 1500. Text that is not a number makes std::stod throw.
double Milliseconds(const std::string& seconds)
{
    return seconds.empty() || seconds == "N/A" ? -1.0 : std::stod(seconds) * 1000.0;
}

} // namespace

MatroskaProbe ProbeMatroska(const std::string& path)
{
    MatroskaProbe probe;
    const ProcessResult merge = RunShell("mkvmerge -J " + ShellQuote(path));
    const JsonValue identified = ParseJson(merge.output);
    for (const char* kind : {"errors", "warnings"}) {
        for (const JsonValue& problem : identified.At(kind).items) {
            probe.mkvmergeProblems.push_back(std::string(kind) + ": " + problem.Text());
        }
    }
    const ProcessResult streams = RunShell("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "
                                           + ShellQuote(path));
    std::istringstream streamLines(streams.output);
    for (std::string line; std::getline(streamLines, line);) {
        // A line's position in codecTypes later serves as its stream index, so the order must be
        // kept.
        if (!line.empty()) {
            probe.codecTypes.push_back(line);
        }
    }
    // RunProgram sends a child's standard error to /dev/null; the redirection here brings
    // ffprobe's complaints into the output, where the loop sorts them from the packets.
    const ProcessResult packets
        = RunShell("ffprobe -v error -show_entries packet=stream_index,pts_time,duration_time -of csv=p=0 "
                   + ShellQuote(path) + " 2>&1");
    std::istringstream lines(packets.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string index, time, duration;
        std::getline(fields, index, ',');
        std::getline(fields, time, ',');
        std::getline(fields, duration, ',');
        // A packet line starts with the index of a known stream; everything else is kept as a
        // complaint. With two streams "1,0.040,0.020" is a packet, while a line starting with "2,"
        // or with text goes to probeErrors. The digit test comes first because std::stoul throws
        // on text.
        if (index.empty() || index.find_first_not_of("0123456789") != std::string::npos
            || std::stoul(index) >= probe.codecTypes.size()) {
            probe.probeErrors += line + "\n";
            continue;
        }
        const std::string& type = probe.codecTypes[std::stoul(index)];
        (type == "video" ? probe.video : type == "audio" ? probe.audio : probe.subtitle).push_back(Milliseconds(time));
        if (type == "subtitle") {
            probe.subtitleDurations.push_back(Milliseconds(duration));
        }
    }
    const ProcessResult chapters = RunShell("ffprobe -v error -show_entries chapter=start_time:chapter_tags=title "
                                            "-of csv=p=0 " + ShellQuote(path));
    std::istringstream chapterLines(chapters.output);
    for (std::string line; std::getline(chapterLines, line);) {
        // The first comma ends the start time, and later ones stay in the title.
        const std::size_t comma = line.find(',');
        if (comma != std::string::npos) {
            probe.chapterStarts.push_back(Milliseconds(line.substr(0, comma)));
            probe.chapterTitles.push_back(line.substr(comma + 1));
        }
    }
    return probe;
}

std::vector<double> TimecodeLines(const std::string& path)
{
    std::vector<double> times;
    std::istringstream lines(ReadText(path));
    for (std::string line; std::getline(lines, line);) {
        // Comment lines such as the format heading, and empty lines, would make std::stod throw.
        if (!line.empty() && line[0] != '#') {
            times.push_back(std::stod(line));
        }
    }
    return times;
}

} // namespace Test
} // namespace Ravik
