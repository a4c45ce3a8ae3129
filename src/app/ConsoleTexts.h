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
    "  --mp4      Also write <name>.mp4: every track MP4 can carry, with the",
    "             chapters and subtitles, at the times of the timecode files.",
    "  -c, --captions",
    "             Extract the closed captions of the H.264 and HEVC pictures",
    "             (CEA-608) as <name>.cc.srt, <name>.cc3.srt, ...",
    "  --plot     Write <name>.timing.svg: a chart of the recording's clock.",
    "  -o         Overwrite output files without prompting.",
    "  -d <dir>   Output directory.  If not specified, output files will be written",
    "             in the same directory as the source file.",
    "  --report   Write <name>.report.json beside the outputs: the run's record.",
    "  --strict   Exit with code 3 when something of the source was not extracted.",
    "  --skip-done",
    "             Skip a source whose report says it was done and that has not",
    "             changed since; implies --report.",
    "  --name <stem>",
    "             Name the output files <stem>.264, <stem>.aac, ...  Needed when the",
    "             source is \"-\": standard input (a pipe), written to the current",
    "             directory unless -d says otherwise.",
    "  --follow[=<seconds>]",
    "             The source is still being written: wait for it to grow, and stop",
    "             once it has not grown for <seconds> (default 10) or another file",
    "             took its name.",
    "  --mkv      Also write every track, at its times, into one Matroska file:",
    "             <name>.mkv (with the chapters, subtitles and metadata).",
};
// The source "-" is standard input; --name and --follow[=SECONDS] (a file still written).
inline constexpr const char* standardInputSource = "-";
inline constexpr const char* nameSwitch = "--name";
inline constexpr const char* followSwitch = "--follow";
inline constexpr const char* mp4Switch = "--mp4";
inline constexpr unsigned defaultFollowSeconds = 10;
inline constexpr const char* nameNeeded =
    "Standard input has no file name to name the outputs after: give one with --name <stem>.";
inline constexpr const char* badStem = "--name takes a file name without a directory (use -d for the directory).";
inline constexpr const char* badFollowSeconds = "--follow=<seconds> takes a whole number of seconds.";
inline constexpr const char* followNeedsAFile =
    "--follow is for a file that is still being written; standard input is read to its end anyway.";
inline constexpr const char* skipDoneNeedsAFile =
    "--skip-done tells a source file read before by its size and time; standard input has neither.";
inline constexpr const char* incorrectParameters = "Incorrect command line parameters.";
// The sole arguments that answer instead of running.
inline constexpr const char* helpSwitch = "--help";
inline constexpr const char* versionSwitch = "--version";
inline constexpr const char* reportSwitch = "--report";
inline constexpr const char* strictSwitch = "--strict";
inline constexpr const char* captionsSwitch = "--captions";
inline constexpr const char* plotSwitch = "--plot";
inline constexpr const char* mkvSwitch = "--mkv";
inline constexpr const char* skipDoneSwitch = "--skip-done";

// With --report: the one line on standard error that names the source of a failed run.
inline std::string ErrorInSource(const std::string& sourcePath, const std::string& error)
{
    return sourcePath + ": Error: " + error;
}
inline std::string SkippedDoneSource(const std::string& sourcePath)
{
    return "Skipped " + sourcePath + ": its report says it was done, and it has not changed since.";
}
// A report at the run's report path that another user owns: not believed; in a folder everyone
// may write to and only owners delete from, not replaced either.
inline std::string ForeignReport(const std::string& reportPath, bool leftAlone)
{
    return reportPath + " belongs to another user: it is not believed (--skip-done does not apply to this source)"
           + (leftAlone ? ", and this run writes no report, as it replaces no other user's file in a shared folder."
                        : ".");
}
inline constexpr const char* emptyOutputDirectory = "-d needs a folder: an empty name names none.";
inline std::string SharedOutputNames(const std::string& sourcePath, const std::string& otherSource,
                                     const std::string& reportPath)
{
    return sourcePath + " and " + otherSource + " have the same output names (" + reportPath
           + " is the other's); give one of them another output directory.";
}

// The progress line on a terminal: "  42% read, 153.2 MB/s, 0:37 left".
inline std::string ProgressLine(int percent, double megabytesPerSecond, const std::string& timeLeft)
{
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f", megabytesPerSecond);
    return std::to_string(percent) + "% read, " + rate + " MB/s, " + timeLeft + " left";
}
// A source of no known size (a pipe, a file still being written): "1234.5 MB read, 153.2 MB/s".
inline std::string StreamProgressLine(double megabytesRead, double megabytesPerSecond)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f MB read, %.1f MB/s", megabytesRead, megabytesPerSecond);
    return text;
}

} // namespace Messages
} // namespace Ravik
