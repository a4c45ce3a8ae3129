#include "app/CommandLine.h"

#include "app/ConsoleReport.h"
#include "app/ConsoleTexts.h"
#include "app/Progress.h"
#include "app/RunReport.h"
#include "app/StopSignals.h"
#include "app/Version.h"
#include "demux/FLVDemuxer.h"
#include "demux/SourceFile.h"
#include "demux/RunFolder.h"
#include "util/OutputError.h"
#include "util/PathText.h"
#include "util/URational.h"
#include "writer/Messages.h"

#include <boost/filesystem.hpp>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace Ravik {

bool overwriteAll = false;

namespace {

struct Options {
    bool extractVideo = false;
    bool extractAudio = false;
    bool extractTimecodes = false;
    bool extractScriptData = false;
    bool mp4 = false; // --mp4
    bool extractCaptions = false; // -c, --captions
    bool plot = false;            // --plot
    bool report = false;   // --report, and --skip-done
    bool strict = false;   // --strict: a degraded run exits 3
    bool skipDone = false; // --skip-done
    std::string outputDirectory;
    std::string sourcePath;
    LiveSource live;
    bool named = false; // --name given
    bool matroska = false; // --mkv
};

// The exit code of a finished run that left something out, with --strict.
const int degradedExitCode = 3;

// A switch that is understood but cannot be used as given: its own message, no usage.
class SwitchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "--follow" or "--follow=SECONDS"; false for anything else.
bool ParseFollow(const std::string& argument, LiveSource& live)
{
    const std::string name = Messages::followSwitch;
    if (argument.compare(0, name.size(), name) != 0) {
        return false;
    }
    if (argument.size() == name.size()) {
        live.follow = true;
        live.followSeconds = Messages::defaultFollowSeconds;
        return true;
    }
    if (argument[name.size()] != '=') {
        return false;
    }
    const std::string value = argument.substr(name.size() + 1);
    if (value.empty() || value.size() > 6 || value.find_first_not_of("0123456789") != std::string::npos) {
        throw SwitchError(Messages::badFollowSeconds);
    }
    live.follow = true;
    live.followSeconds = static_cast<unsigned>(std::stoul(value));
    return true;
}

// A stem names files in the output directory: no directory part, not "." or "..".
bool IsPlainStem(const std::string& stem)
{
    return !stem.empty() && stem.find('/') == std::string::npos && stem != "." && stem != "..";
}

// The reason the first failed write to standard output gave, or 0.
int standardOutputError = 0;

void NoteStandardOutputState()
{
    if (!std::cout && standardOutputError == 0) {
        standardOutputError = errno != 0 ? errno : EIO;
    }
}

// Every line goes out through here (errors on standard error likewise through Printable):
// the names in it cannot reach the terminal as control characters.
void WriteLine(const std::string& text)
{
    std::cout << PathText::Printable(text) << std::endl;
    NoteStandardOutputState();
}

// A report that could not be written is a failed run: exit 1, said on standard error.
int CheckStandardOutput(int exitCode)
{
    errno = 0;
    std::cout.flush();
    NoteStandardOutputState();
    if (standardOutputError == 0) {
        return exitCode;
    }
    const std::string line = Messages::errorPrefix
                             + Messages::StandardOutputFailure(std::generic_category().message(standardOutputError));
    std::cerr << PathText::Printable(line) << std::endl;
    return exitCode == 0 ? 1 : exitCode;
}

void PrintBanner()
{
    WriteLine(bannerTitle);
    WriteLine(Messages::bannerDescription);
    WriteLine(Messages::bannerCredits);
    WriteLine("");
}

void PrintUsage()
{
    for (const char* line : Messages::usageLines) {
        WriteLine(line);
    }
}

Options ParseArguments(int argc, char** argv)
{
    const std::runtime_error parameterError(Messages::incorrectParameters);
    Options options;
    int index = 1;
    while (index < argc) {
        const std::string argument = argv[index];
        if (argument == "-v") {
            options.extractVideo = true;
        } else if (argument == "-a") {
            options.extractAudio = true;
        } else if (argument == "-t") {
            options.extractTimecodes = true;
        } else if (argument == "-m") {
            options.extractScriptData = true;
        } else if (argument == Messages::mp4Switch) {
            options.mp4 = true;
        } else if (argument == "-c" || argument == Messages::captionsSwitch) {
            options.extractCaptions = true;
        } else if (argument == Messages::plotSwitch) {
            options.plot = true;
        } else if (argument == "-o") {
            overwriteAll = true;
        } else if (argument == Messages::nameSwitch) {
            if (index + 1 >= argc) {
                throw parameterError;
            }
            options.live.stem = argv[index + 1];
            options.named = true;
            index += 2;
            continue;
        } else if (ParseFollow(argument, options.live)) {
        } else if (argument == Messages::reportSwitch) {
            options.report = true;
        } else if (argument == Messages::mkvSwitch) {
            options.matroska = true;
        } else if (argument == Messages::strictSwitch) {
            options.strict = true;
        } else if (argument == Messages::skipDoneSwitch) {
            options.skipDone = true;
            options.report = true;
        } else if (argument == "-d") {
            if (index + 1 >= argc) {
                throw parameterError;
            }
            options.outputDirectory = argv[index + 1];
            if (options.outputDirectory.empty()) {
                throw SwitchError(Messages::emptyOutputDirectory);
            }
            index += 2;
            continue;
        } else {
            break;
        }
        ++index;
    }
    if (index != argc - 1) {
        throw parameterError;
    }
    options.sourcePath = argv[index];
    options.live.standardInput = options.sourcePath == Messages::standardInputSource;
    if (options.named && !IsPlainStem(options.live.stem)) {
        throw SwitchError(Messages::badStem);
    }
    if (options.live.standardInput && !options.named) {
        throw SwitchError(Messages::nameNeeded);
    }
    if (options.live.standardInput && options.live.follow) {
        throw SwitchError(Messages::followNeedsAFile);
    }
    if (options.live.standardInput && options.skipDone) {
        throw SwitchError(Messages::skipDoneNeedsAFile);
    }
    return options;
}

std::string Absolute(const std::string& path)
{
    return boost::filesystem::system_complete(path).string();
}

// The source as the report and the error lines name it.
std::string SourceName(const Options& options)
{
    return options.live.standardInput ? std::string(standardInputPath) : Absolute(options.sourcePath);
}

void PrintReport(const FLVDemuxer& demuxer)
{
    for (const std::string& line : ConsoleReportLines(demuxer)) {
        WriteLine(line);
    }
}

// Returns the exit code: 0, or 128 + the signal that stopped the run. The demuxer stays
// with the caller, for the report, whatever the end.
int Run(const Options& options, std::unique_ptr<FLVDemuxer>& demuxerHolder, const RunReport* report)
{
    Progress progress;
    demuxerHolder = std::make_unique<FLVDemuxer>(
        options.live.standardInput ? options.sourcePath : Absolute(options.sourcePath), options.live);
    FLVDemuxer& demuxer = *demuxerHolder;
    if (!options.outputDirectory.empty()) {
        demuxer.outputDirectory = Absolute(options.outputDirectory);
    }
    demuxer.extractScriptData = options.extractScriptData;
    demuxer.extractCaptions = options.extractCaptions;
    demuxer.keepClockSteps = options.plot;
    demuxer.writeMatroska = options.matroska;
    demuxer.writeMp4 = options.mp4;
    if (report) {
        demuxer.runFolder = report->Folder();
    }
    if (progress.Enabled()) {
        demuxer.progress = [&progress](std::uint64_t read, std::uint64_t size) { progress.Update(read, size); };
    }
    // A prompt replaces the progress line, and the time its answer takes is no reading time.
    // The outputs whose prompt got no answer (the input ended) are named in one warning.
    // Standard input is the stream, not the console: no answer can be read from it, so an
    // existing output ends the run (its outputs are removed) unless -o was given.
    std::vector<std::string> unanswered;
    const bool canAsk = !options.live.standardInput || overwriteAll;
    const OverwriteQuery query([&progress, &unanswered, canAsk](const std::string& path) {
        if (!canAsk) {
            throw OutputError(OutputError::Action::Replace, path, Messages::noAnswerFromStandardInput);
        }
        progress.Clear();
        const Progress::Clock::time_point asked = Progress::Clock::now();
        bool answered = true;
        const bool allowed = ConfirmOverwrite(path, answered);
        if (!answered) {
            unanswered.push_back(path);
        }
        progress.Discount(Progress::Clock::now() - asked);
        return allowed;
    });
    demuxer.Demux(options.extractAudio, options.extractVideo, options.extractTimecodes, query);
    if (!unanswered.empty()) {
        demuxer.warnings.push_back(Messages::UnansweredPrompts(unanswered));
    }
    progress.Clear();
    PrintReport(demuxer);
    // The last line ("Finished.") comes after the report is written: see PrintLastLine.
    return demuxer.stopSignal != 0 ? 128 + demuxer.stopSignal : 0;
}

// "Finished.", or how a signal stopped the run: only once everything, the report
// included, is written.
void PrintLastLine(const FLVDemuxer& demuxer)
{
    if (demuxer.stopSignal != 0) {
        WriteLine(Messages::StoppedBySignal(SignalName(demuxer.stopSignal)));
    } else {
        WriteLine(Messages::finished);
    }
}

// A filesystem failure the checks before it did not foresee, in the same words as theirs
// rather than the library's.
std::string FilesystemErrorText(const boost::filesystem::filesystem_error& error)
{
    const std::string reason = error.code().message();
    return error.path1().empty() ? reason + "." : Messages::CannotAccess(error.path1().string(), reason);
}

bool IsSoleArgument(int argc, char** argv, const char* argument)
{
    return argc == 2 && std::string(argv[1]) == argument;
}

} // namespace

bool ConfirmOverwrite(const std::string& path, bool& answered)
{
    answered = true;
    if (overwriteAll) {
        return true;
    }
    std::cout << PathText::Printable(Messages::OverwritePrompt(path)) << std::flush;
    NoteStandardOutputState();
    // One character by formatted extraction: white space is skipped, the rest of the line stays.
    char answer = 'n';
    answered = static_cast<bool>(std::cin >> answer);
    return answered && (answer == 'y' || answer == 'Y');
}

int RunTessaravine(int argc, char** argv)
{
    if (IsSoleArgument(argc, argv, Messages::versionSwitch)) {
        WriteLine(bannerTitle);
        return 0;
    }
    PrintBanner();
    if (IsSoleArgument(argc, argv, Messages::helpSwitch)) {
        PrintUsage();
        return 0;
    }
    Options options;
    try {
        options = ParseArguments(argc, argv);
    } catch (const SwitchError& error) {
        WriteLine(Messages::errorPrefix + std::string(error.what()));
        return CheckStandardOutput(1);
    } catch (const std::exception&) {
        PrintUsage();
        return CheckStandardOutput(1);
    }
    int exitCode = 0;
    const RunReport::Switches switches{options.extractAudio, options.extractVideo, options.extractTimecodes};
    std::unique_ptr<RunReport> report;
    std::unique_ptr<FLVDemuxer> demuxer;
    RunReport::End end;
    try {
        if (options.report) {
            const std::string source = SourceName(options);
            const std::string directory =
                !options.outputDirectory.empty() ? Absolute(options.outputDirectory)
                : options.live.standardInput     ? boost::filesystem::current_path().string()
                                                 : boost::filesystem::path(source).parent_path().string();
            report = std::make_unique<RunReport>(source, directory, options.live.stem);
            const RunReport::Earlier earlier = report->ReadEarlier();
            if (earlier.foreign) {
                const bool leftAlone = report->OthersInSharedFolder();
                WriteLine(Messages::warningPrefix + Messages::ForeignReport(report->Path(), leftAlone));
                if (leftAlone) {
                    report.reset();
                }
            } else if (earlier.readable && !earlier.sameSource) {
                // That report and the outputs beside it are the other source's: leave them.
                const std::string reportPath = report->Path();
                report.reset();
                throw InputError(Messages::SharedOutputNames(source, earlier.otherSource, reportPath));
            } else if (options.skipDone && earlier.done) {
                WriteLine(Messages::SkippedDoneSource(source));
                return CheckStandardOutput(0);
            }
            // Written before the source is read: from now on a run of another source of the
            // same name into this folder refuses, and a report that cannot be written ends
            // the run before it claims anything.
            if (report) {
                RunReport::End running;
                running.result = RunReport::Result::running;
                report->Write(nullptr, switches, running);
            }
        }
        exitCode = Run(options, demuxer, report.get());
    } catch (const OutputError& error) {
        end.error = Messages::OutputFailure(error);
        end.outputsKept = false;
    } catch (const boost::filesystem::filesystem_error& error) {
        end.error = FilesystemErrorText(error);
    } catch (const std::exception& error) {
        end.error = error.what();
    }
    if (!end.error.empty()) {
        WriteLine(Messages::errorPrefix + end.error);
        exitCode = 1;
        end.result = RunReport::Result::failed;
    } else if (demuxer->stopSignal != 0) {
        end.result = RunReport::Result::stopped;
    } else if ((report || options.strict) && RunReport::IsDegraded(*demuxer, switches)) {
        end.result = RunReport::Result::degraded;
        exitCode = options.strict ? degradedExitCode : exitCode;
    }
    if (!report) {
        if (end.error.empty()) {
            PrintLastLine(*demuxer);
        }
        return CheckStandardOutput(exitCode);
    }
    // The console report is out before the record says how the run ended.
    exitCode = CheckStandardOutput(exitCode);
    if (end.result != RunReport::Result::failed && standardOutputError != 0) {
        end.result = RunReport::Result::failed;
        end.error = Messages::StandardOutputFailure(std::generic_category().message(standardOutputError));
        exitCode = 1;
    }
    if (!end.error.empty()) {
        std::cerr << PathText::Printable(Messages::ErrorInSource(SourceName(options), end.error)) << std::endl;
    }
    end.exitCode = exitCode;
    try {
        report->Write(demuxer.get(), switches, end);
    } catch (const OutputError& error) {
        // A failed run has said so already, naming its source; any other run fails now,
        // before it says it finished.
        if (end.error.empty()) {
            const std::string text = Messages::OutputFailure(error);
            WriteLine(Messages::errorPrefix + text);
            std::cerr << PathText::Printable(Messages::ErrorInSource(SourceName(options), text)) << std::endl;
            return CheckStandardOutput(1);
        }
    }
    if (end.error.empty()) {
        PrintLastLine(*demuxer);
    }
    return CheckStandardOutput(exitCode);
}

} // namespace Ravik
