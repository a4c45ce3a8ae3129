#include "app/CommandLine.h"

#include "app/Progress.h"
#include "app/Version.h"
#include "demux/FLVDemuxer.h"
#include "util/URational.h"
#include "writer/Messages.h"

#include <boost/filesystem.hpp>

#include <cstdint>
#include <exception>
#include <iostream>
#include <stdexcept>

namespace Ravik {

bool overwriteAll = false;

namespace {

struct Options {
    bool extractVideo = false;
    bool extractAudio = false;
    bool extractTimecodes = false;
    std::string outputDirectory;
    std::string sourcePath;
};

void WriteLine(const std::string& text)
{
    std::cout << text << std::endl;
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
        } else if (argument == "-o") {
            overwriteAll = true;
        } else if (argument == "-d") {
            if (index + 1 >= argc) {
                throw parameterError;
            }
            options.outputDirectory = argv[index + 1];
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
    return options;
}

std::string Absolute(const std::string& path)
{
    return boost::filesystem::system_complete(path).string();
}

void PrintReport(const FLVDemuxer& demuxer)
{
    const bool hasTrueRate = !IsUndetermined(demuxer.trueFrameRate);
    const bool hasAverageRate = !IsUndetermined(demuxer.averageFrameRate);
    if (hasTrueRate) {
        WriteLine(Messages::trueFrameRatePrefix + RationalToString(demuxer.trueFrameRate));
    }
    if (hasAverageRate) {
        WriteLine(Messages::averageFrameRatePrefix + RationalToString(demuxer.averageFrameRate));
    }
    if (hasTrueRate || hasAverageRate) {
        WriteLine("");
    }
    if (!demuxer.warnings.empty()) {
        for (const std::string& warning : demuxer.warnings) {
            WriteLine(Messages::warningPrefix + warning);
        }
        WriteLine("");
    }
}

void Run(const Options& options)
{
    Progress progress;
    FLVDemuxer demuxer(Absolute(options.sourcePath));
    if (!options.outputDirectory.empty()) {
        demuxer.outputDirectory = Absolute(options.outputDirectory);
    }
    if (progress.Enabled()) {
        demuxer.progress = [&progress](std::uint64_t read, std::uint64_t size) { progress.Update(read, size); };
    }
    // A prompt replaces the progress line, and the time its answer takes is no reading time.
    const OverwriteQuery query([&progress](const std::string& path) {
        progress.Clear();
        const Progress::Clock::time_point asked = Progress::Clock::now();
        const bool allowed = ConfirmOverwrite(path);
        progress.Discount(Progress::Clock::now() - asked);
        return allowed;
    });
    demuxer.Demux(options.extractAudio, options.extractVideo, options.extractTimecodes, query);
    progress.Clear();
    PrintReport(demuxer);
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

bool ConfirmOverwrite(const std::string& path)
{
    if (overwriteAll) {
        return true;
    }
    std::cout << Messages::OverwritePrompt(path) << std::flush;
    // One character by formatted extraction: white space is skipped, the rest of the line stays.
    char answer = 'n';
    std::cin >> answer;
    return answer == 'y' || answer == 'Y';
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
    } catch (const std::exception&) {
        PrintUsage();
        return 1;
    }
    try {
        Run(options);
    } catch (const boost::filesystem::filesystem_error& error) {
        WriteLine(Messages::errorPrefix + FilesystemErrorText(error));
        return 1;
    } catch (const std::exception& error) {
        WriteLine(Messages::errorPrefix + std::string(error.what()));
        return 1;
    }
    WriteLine(Messages::finished);
    return 0;
}

} // namespace Ravik
