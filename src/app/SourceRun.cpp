#include "app/SourceRun.h"

#include "app/CommandLine.h"
#include "app/ConsoleReport.h"
#include "app/ConsoleTexts.h"
#include "app/OutputTemplate.h"
#include "app/Probe.h"
#include "app/Progress.h"
#include "app/RunReport.h"
#include "app/StopSignals.h"
#include "demux/FLVDemuxer.h"
#include "demux/SourceFile.h"
#include "util/Digest.h"
#include "util/OutputError.h"
#include "util/OutputFile.h"
#include "util/URational.h"
#include "writer/Messages.h"

#include <boost/filesystem.hpp>

#include <exception>
#include <sys/stat.h>
#include <memory>
#include <system_error>

namespace Ravik {

namespace {

std::string Absolute(const std::string& path)
{
    return boost::filesystem::system_complete(path).string();
}

// What one source's run reads and where it writes: the command line's options with the
// source's own path, folder and stem.
struct Plan {
    Options options;
    std::string sourcePath; // as given
    std::string sourceName; // as the report and the error lines name it
};

Plan MakePlan(const Options& options, const std::string& source)
{
    Plan plan{options, source, std::string()};
    plan.options.live.standardInput = source == Messages::standardInputSource;
    plan.sourceName = plan.options.live.standardInput ? std::string(standardInputPath) : Absolute(source);
    return plan;
}

// Where the outputs go: -d, the template's folders (made here) and stem.
void PlaceOutputs(Plan& plan)
{
    Options& options = plan.options;
    if (options.outputTemplate.empty() || options.live.standardInput) {
        return;
    }
    const OutputPlace place =
        ExpandOutputTemplate(options.outputTemplate, plan.sourceName,
                             options.outputDirectory.empty() ? "" : Absolute(options.outputDirectory),
                             options.root.empty() ? "" : Absolute(options.root));
    MakeOutputFolders(place);
    options.outputDirectory = place.directory;
    options.live.stem = place.stem;
    options.named = true;
}

void PrintReport(const FLVDemuxer& demuxer, Console& console)
{
    for (const std::string& line : ConsoleReportLines(demuxer)) {
        console.Line(line);
    }
}

// Returns the exit code: 0, or 128 + the signal that stopped the run. The demuxer stays
// with the caller, for the report, whatever the end.
int Demultiplex(const Plan& plan, Console& console, bool showProgress, std::unique_ptr<FLVDemuxer>& demuxerHolder,
                const RunReport* report)
{
    const Options& options = plan.options;
    Progress progress(showProgress);
    demuxerHolder =
        std::make_unique<FLVDemuxer>(options.live.standardInput ? plan.sourcePath : plan.sourceName, options.live);
    FLVDemuxer& demuxer = *demuxerHolder;
    if (!options.outputDirectory.empty()) {
        demuxer.outputDirectory = Absolute(options.outputDirectory);
    }
    demuxer.extractScriptData = options.extractScriptData && !options.probe;
    demuxer.probeOnly = options.probe;
    demuxer.writeMatroska = options.matroska;
    demuxer.writeMp4 = options.mp4;
    demuxer.extractCaptions = options.extractCaptions && !options.probe;
    demuxer.keepClockSteps = options.plot && !options.probe;
    demuxer.collectDetails = options.probe || options.report || options.json;
    if (report && report->Folder()) {
        demuxer.runFolder = report->Folder();
    }
    if (progress.Enabled()) {
        demuxer.progress = [&progress](const FLVDemuxer::Reached& reached) { progress.Update(reached); };
    }
    // A prompt replaces the progress line, and the time its answer takes is no reading time.
    // The outputs whose prompt got no answer (the input ended) are named in one warning.
    // Standard input is the stream, not the console: no answer can be read from it, so an
    // existing output ends the run (its outputs are removed) unless -o was given.
    std::vector<std::string> unanswered;
    const bool canAsk = !options.live.standardInput || options.overwrite;
    const bool overwrite = options.overwrite;
    const OverwriteQuery query([&progress, &unanswered, &console, canAsk, overwrite](const std::string& path) {
        if (!canAsk) {
            throw OutputError(OutputError::Action::Replace, path, Messages::noAnswerFromStandardInput);
        }
        if (overwrite) {
            return true;
        }
        progress.Clear();
        const Progress::Clock::time_point asked = Progress::Clock::now();
        bool answered = true;
        const bool allowed = console.Ask(Messages::OverwritePrompt(path), answered);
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
    if (options.probe) {
        PrintProbe(demuxer, console);
    } else {
        PrintReport(demuxer, console);
    }
    // The last line ("Finished.") comes after the report is written: see PrintLastLine.
    return demuxer.stopSignal != 0 ? 128 + demuxer.stopSignal : 0;
}

// "Finished.", or how a signal stopped the run: only once everything, the report
// included, is written. A look (--probe) that was not stopped says nothing more.
void PrintLastLine(const FLVDemuxer& demuxer, const Options& options, Console& console)
{
    if (demuxer.stopSignal != 0) {
        console.Line(Messages::StoppedBySignal(SignalName(demuxer.stopSignal)));
    } else if (!options.probe) {
        console.Line(Messages::finished);
    }
}

// "Error: " and the text; a missing output directory's path on the line after it (each
// line escaped on its own: a name cannot begin a line of its own).
void PrintError(Console& console, const std::string& text)
{
    const std::string missing = std::string(Messages::missingOutputDirectory) + "\n";
    if (text.compare(0, missing.size(), missing) == 0) {
        console.Line(Messages::errorPrefix + std::string(Messages::missingOutputDirectory));
        console.Line(text.substr(missing.size()));
        return;
    }
    console.Line(Messages::errorPrefix + text);
}

// A filesystem failure the checks before it did not foresee, in the same words as theirs
// rather than the library's.
std::string FilesystemErrorText(const boost::filesystem::filesystem_error& error)
{
    const std::string reason = error.code().message();
    return error.path1().empty() ? reason + "." : Messages::CannotAccess(error.path1().string(), reason);
}

// <stem>.sha256 (or .md5) beside the outputs, as sha256sum -c reads it there: the digest,
// two spaces and the file's name, for each output in place. The end gets the same list.
void WriteChecksumList(const DigestLog& log, const FLVDemuxer& demuxer, RunReport::End& end)
{
    end.checksumAlgorithm = Digest::Name(log.Algorithm());
    std::string text;
    for (const DigestLog::Entry& entry : log.Entries()) {
        struct stat status;
        if (::stat(entry.path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)
            || static_cast<std::uint64_t>(status.st_size) != entry.bytes) {
            continue; // declined, or removed with a failed run
        }
        end.checksums.push_back(entry);
        text += entry.digest + "  " + boost::filesystem::path(entry.path).filename().string() + "\n";
    }
    if (end.checksums.empty() || demuxer.outputBasePath.empty()) {
        return;
    }
    const std::string path = demuxer.outputBasePath + "." + end.checksumAlgorithm;
    OutputFile list(path, OutputFile::Placement::atOnce);
    list.Write(text.data(), text.size());
    list.Close();
    end.checksumList = path;
}

std::string ReportDirectory(const Plan& plan)
{
    const Options& options = plan.options;
    return !options.outputDirectory.empty() ? Absolute(options.outputDirectory)
           : options.live.standardInput     ? boost::filesystem::current_path().string()
                                            : boost::filesystem::path(plan.sourceName).parent_path().string();
}

} // namespace

int RunSource(const Options& commandLine, const std::string& source, Console& console, bool showProgress,
              std::string& document)
{
    Plan plan = MakePlan(commandLine, source);
    const Options& options = plan.options;
    int exitCode = 0;
    const RunReport::Switches switches{options.extractAudio, options.extractVideo, options.extractTimecodes};
    std::unique_ptr<RunReport> report;
    std::unique_ptr<FLVDemuxer> demuxer;
    RunReport::End end;
    bool reportFile = options.report; // false for another user's report in a shared folder
    std::unique_ptr<DigestLog> digests;
    if (!options.checksum.empty()) {
        digests = std::make_unique<DigestLog>(options.checksum == "md5" ? Digest::Algorithm::md5
                                                                          : Digest::Algorithm::sha256);
    }
    const DigestLog::Scope digestScope(digests.get());
    try {
        PlaceOutputs(plan);
        if (options.report || options.json) {
            // A look that only gives its report as text claims no folder: it writes nothing.
            report = std::make_unique<RunReport>(plan.sourceName, ReportDirectory(plan), options.live.stem,
                                                 options.report || !options.probe);
        }
        if (options.report) {
            const RunReport::Earlier earlier = report->ReadEarlier();
            if (earlier.foreign) {
                const bool leftAlone = report->OthersInSharedFolder();
                console.Line(Messages::warningPrefix + Messages::ForeignReport(report->Path(), leftAlone));
                reportFile = !leftAlone;
            } else if (earlier.readable && !earlier.sameSource) {
                // That report and the outputs beside it are the other source's: leave them.
                const std::string reportPath = report->Path();
                report.reset();
                throw InputError(Messages::SharedOutputNames(plan.sourceName, earlier.otherSource, reportPath));
            } else if (options.skipDone && earlier.done) {
                console.Line(Messages::SkippedDoneSource(plan.sourceName));
                return 0;
            }
            // Written before the source is read: from now on a run of another source of the
            // same name into this folder refuses, and a report that cannot be written ends
            // the run before it claims anything.
            if (reportFile) {
                RunReport::End running;
                running.result = RunReport::Result::running;
                report->Write(nullptr, switches, running);
            }
        }
        exitCode = Demultiplex(plan, console, showProgress, demuxer, report.get());
        if (digests) {
            WriteChecksumList(*digests, *demuxer, end);
        }
    } catch (const OutputError& error) {
        end.error = Messages::OutputFailure(error);
        end.outputsKept = false;
    } catch (const boost::filesystem::filesystem_error& error) {
        end.error = FilesystemErrorText(error);
    } catch (const std::exception& error) {
        end.error = error.what();
    }
    if (!end.error.empty()) {
        PrintError(console, end.error);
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
            PrintLastLine(*demuxer, options, console);
        }
        return exitCode;
    }
    // The console report is out before the record says how the run ended.
    if (!options.json) {
        console.Flush();
    }
    if (end.result != RunReport::Result::failed && !options.json && Console::StandardOutputError() != 0) {
        end.result = RunReport::Result::failed;
        end.error = Messages::StandardOutputFailure(std::generic_category().message(Console::StandardOutputError()));
        exitCode = 1;
    }
    if (!end.error.empty() && reportFile) {
        Console::ErrorLine(Messages::ErrorInSource(plan.sourceName, end.error));
    }
    end.exitCode = exitCode;
    if (options.json) {
        document = report->Document(demuxer.get(), switches, end);
    }
    if (reportFile) {
        try {
            report->Write(demuxer.get(), switches, end);
        } catch (const OutputError& error) {
            // A failed run has said so already, naming its source; any other run fails now,
            // before it says it finished.
            if (end.error.empty()) {
                const std::string text = Messages::OutputFailure(error);
                console.Line(Messages::errorPrefix + text);
                Console::ErrorLine(Messages::ErrorInSource(plan.sourceName, text));
                return 1;
            }
        }
    }
    if (end.error.empty()) {
        PrintLastLine(*demuxer, options, console);
    }
    return exitCode;
}

} // namespace Ravik
