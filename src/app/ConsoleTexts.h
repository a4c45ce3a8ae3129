#pragma once

// The texts of the front end: banner, usage, the answering switches and the progress line.

#include <cstdio>
#include <string>

namespace Ravik {
namespace Messages {

// Banner and usage (the version line comes from app/Version.h).
inline constexpr const char* bannerDescription = "Splits FLV files into their audio, video and timecode streams.";
inline constexpr const char* bannerCredits = "Written by the Tessaravine developers; free to use and share.";
inline constexpr const char* const usageLines[] = {
    "Arguments: [switches] source_path",
    "",
    "Switches:",
    "  -v         Extract video.",
    "  -a         Extract audio.",
    "  -t         Extract timecodes.",
    "  -m         Extract script data: metadata, chapters, subtitles, XMP.",
    "  -o         Overwrite output files without prompting.",
    "  -d <dir>   Output directory.  If not specified, output files will be written",
    "             in the same directory as the source file.",
};
inline constexpr const char* incorrectParameters = "Incorrect command line parameters.";
// The sole arguments that answer instead of running.
inline constexpr const char* helpSwitch = "--help";
inline constexpr const char* versionSwitch = "--version";

// The progress line on a terminal: "  42% read, 153.2 MB/s, 0:37 left".
inline std::string ProgressLine(int percent, double megabytesPerSecond, const std::string& timeLeft)
{
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f", megabytesPerSecond);
    return std::to_string(percent) + "% read, " + rate + " MB/s, " + timeLeft + " left";
}

} // namespace Messages
} // namespace Ravik
