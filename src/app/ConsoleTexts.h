/*
 * Holds the fixed wording of the command line as constants, and builds with small functions the
 * sentences that need a name, a count or a number. Nothing here prints or checks anything: a
 * function puts its arguments into the sentence as they come, so the caller must have established
 * that the sentence is true. The functions keep no state and return a new string. Switch names,
 * defaults and limits are also written out by hand inside the sentences and the usage text, so a
 * change to one of them has to be made in each place.
 */
#pragma once

// The texts of the front end: banner, usage, the answering switches and the progress line.

#include <cstdio>
#include <string>

namespace Ravik {
namespace Messages {

// Banner and usage (the version line comes from app/Version.h).
inline constexpr const char* bannerDescription = "Splits FLV files into their audio, video and timecode streams.";
inline constexpr const char* bannerCredits = "Written by the Tessaravine developers; free to use and share.";
// One element is one line of output and an empty element is a blank line. The elements carry no
// line ends of their own, and the array has no end marker: its length comes from the initializer.
// The indentation is part of the text, as it lines up the descriptions under each other.
inline constexpr const char* const usageLines[] = {
    "Arguments: [switches] source_path ...",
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
    "             (CEA-608, CEA-708) as <name>.cc.srt, <name>.svc1.srt, ...",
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
    "  --probe    Read the sources through and tell what they hold, track by track;",
    "             nothing is written.",
    "  --json     Give the report on standard output, and nothing else there (the",
    "             console lines go to standard error).",
    "  --output <template>",
    "             Name the outputs from {dir} (the source's folder), {stem} (its",
    "             name) and {rel} (its folder below --root), as in {rel}/{stem};",
    "             folders are made as needed.",
    "  --root <dir>",
    "             The folder that {rel} is relative to.",
    "  --checksum sha256|md5",
    "             Record each output's digest in the report and in <stem>.sha256",
    "             (or <stem>.md5), as sha256sum -c reads it.",
    "  --jobs <n> Read up to <n> sources at once (default 1).",
    "  --mkv      Also write every track, at its times, into one Matroska file:",
    "             <name>.mkv (with the chapters, subtitles and metadata).",
    "  --         The arguments after it are sources, whatever their names.",
    "",
    "Several sources are each read as a run of their own; the exit code is the",
    "worst of theirs (0, then 3, then 1).",
};
// The source "-" is standard input; --name and --follow[=SECONDS] (a file still written).
inline constexpr const char* standardInputSource = "-";
// The switch constants hold the bare name, without a value: the forms with a value, such as
// --follow=10, are longer than the constant and do not compare equal to it.
inline constexpr const char* nameSwitch = "--name";
inline constexpr const char* followSwitch = "--follow";
inline constexpr const char* mp4Switch = "--mp4";
// The usage text states this default as "(default 10)" in its own words, so the two have to change
// together.
inline constexpr unsigned defaultFollowSeconds = 10;
inline constexpr const char* nameNeeded =
    "Standard input has no file name to name the outputs after: give one with --name <stem>.";
// A name with a directory in it is refused here because the folder of the outputs has its own
// switch, -d.
inline constexpr const char* badStem = "--name takes a file name without a directory (use -d for the directory).";
inline constexpr const char* badFollowSeconds = "--follow=<seconds> takes a whole number of seconds.";
// Following means waiting for a file to grow; a pipe already tells its reader when it ends, so the
// switch would add nothing there.
inline constexpr const char* followNeedsAFile =
    "--follow is for a file that is still being written; standard input is read to its end anyway.";
inline constexpr const char* skipDoneNeedsAFile =
    "--skip-done tells a source file read before by its size and time; standard input has neither.";
inline constexpr const char* incorrectParameters = "Incorrect command line parameters.";
// The reasons a command line cannot be read, printed before the usage.
inline std::string UnknownSwitch(const std::string& name, const std::string& argument)
{
    // The argument is quoted only when it says more than the name. For name -x and argument -vx
    // the text begins "Unknown switch -x in -vx", for --foo given as both it is just "Unknown
    // switch --foo". The parentheses around the choice are needed, since + binds tighter than !=
    // and ?:.
    return "Unknown switch " + name + (name != argument ? " in " + argument : std::string())
           + " (a source whose name begins with - is given as ./" + argument + ").";
}
inline std::string SwitchAfterSource(const std::string& argument, const std::string& source)
{
    // The advice uses the argument and not the source before it, as the argument is the word in
    // doubt: -a after film.flv gives "-a comes after film.flv" and suggests ./-a in case a file
    // was meant.
    return "Switches come before the sources: " + argument + " comes after " + source
           + " (a source whose name begins with - is given as ./" + argument + ").";
}
inline std::string MissingValue(const std::string& name, const std::string& valueName)
{
    // valueName is a phrase with its article, as it stands in the middle of the sentence: "-d" and
    // "a folder" give "-d needs a folder after it."
    return name + " needs " + valueName + " after it.";
}
inline std::string UnwantedValue(const std::string& name)
{
    // name is the switch without the value that was joined to it: "--json" gives "--json takes no
    // value."
    return name + " takes no value.";
}
inline std::string SecondsApart(const std::string& seconds)
{
    // The same word is used twice, as the seconds that were probably meant and as the file it
    // would otherwise name: 30 gives "--follow=30 (no file 30 exists)". The file is not looked for
    // here, so the caller must have done that first.
    return "--follow takes its seconds joined to it, as in --follow=" + seconds + " (no file " + seconds + " exists).";
}
inline constexpr const char* noSource = "No source given.";
// A run of several sources that a stop signal ended before it had started every one.
inline std::string SourcesNotStarted(std::size_t count, const std::string& signalName)
{
    // Only a count of 1 takes the singular: 1 gives "1 source was started", 3 gives "3 sources
    // were started", and 0 would read "0 sources were started".
    return "Stopped by " + signalName + " before " + std::to_string(count)
           + (count == 1 ? " source was" : " sources were") + " started.";
}
inline constexpr const char* answeringSwitchNotAlone = "--help and --version are given alone.";
// The limits stand in this sentence alone among these constants, so a change to the accepted range
// has to be made here as well.
inline constexpr const char* badJobs = "--jobs takes a number of sources from 1 to 1024.";
inline constexpr const char* badChecksum = "--checksum takes sha256 or md5.";
// One fixed stem would give several sources the same output names; {stem} differs with the name of
// each source.
inline constexpr const char* nameForOneSource =
    "--name names the outputs of one source; for several, give --output with {stem}.";
inline constexpr const char* nameAndTemplate = "--name and --output both name the outputs: give one of them.";
inline constexpr const char* standardInputAlone = "Standard input (\"-\") is read as the only source of a run.";
inline constexpr const char* probeWritesNothing =
    "--probe writes nothing: it does not go with -v, -a, -t, -m, --output or --checksum.";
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
    // The path comes first so that a line is still tied to its source when several runs write to
    // the same standard error.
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
    // leftAlone picks the end of the sentence: true adds that no report is written, false closes
    // with a full stop. In both cases the report found there is not used to skip the source.
    return reportPath + " belongs to another user: it is not believed (--skip-done does not apply to this source)"
           + (leftAlone ? ", and this run writes no report, as it replaces no other user's file in a shared folder."
                        : ".");
}
inline constexpr const char* emptyOutputDirectory = "-d needs a folder: an empty name names none.";
inline std::string SharedOutputNames(const std::string& sourcePath, const std::string& otherSource,
                                     const std::string& reportPath)
{
    // Both sources are named, and the report path shows where they meet, because the user has to
    // choose which of the two to move.
    return sourcePath + " and " + otherSource + " have the same output names (" + reportPath
           + " is the other's); give one of them another output directory.";
}

// The progress line on a terminal: "  42% read, 153.2 MB/s, 0:37 left".
inline std::string ProgressLine(int percent, double megabytesPerSecond, const std::string& timeLeft)
{
    // snprintf gives the one decimal wanted here, where std::to_string would print six. It also
    // cuts a number too long for the buffer and still ends the text with a zero.
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.1f", megabytesPerSecond);
    // timeLeft is taken as finished text, such as 0:37, and percent is not limited to 0..100 here.
    return std::to_string(percent) + "% read, " + rate + " MB/s, " + timeLeft + " left";
}
// A source of no known size (a pipe, a file still being written):
// "1234.5 MB read, 153.2 MB/s, 12.4 s of recording"; recordingSeconds < 0: no frame yet.
inline std::string StreamProgressLine(double megabytesRead, double megabytesPerSecond, double recordingSeconds)
{
    // The fixed words of the longer form take 32 characters, which leaves 63 for the three
    // numbers; anything beyond that is cut off at the end.
    char text[96];
    // Zero is a real time and prints as "0.0 s of recording"; only a negative value drops that
    // part.
    if (recordingSeconds < 0) {
        std::snprintf(text, sizeof text, "%.1f MB read, %.1f MB/s", megabytesRead, megabytesPerSecond);
    } else {
        std::snprintf(text, sizeof text, "%.1f MB read, %.1f MB/s, %.1f s of recording", megabytesRead,
                      megabytesPerSecond, recordingSeconds);
    }
    return text;
}

} // namespace Messages
} // namespace Ravik
