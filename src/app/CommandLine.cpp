#include "app/CommandLine.h"

#include "demux/FLVDemuxer.h"
#include "util/URational.h"

#include <boost/filesystem.hpp>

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
    WriteLine("Tessaravine CL v1.6.2");
    WriteLine("Splits FLV files into their audio, video and timecode streams.");
    WriteLine("Written by the Tessaravine developers; free to use and share.");
    WriteLine("");
}

void PrintUsage()
{
    WriteLine("Arguments: [switches] source_path");
    WriteLine("");
    WriteLine("Switches:");
    WriteLine("  -v         Extract video.");
    WriteLine("  -a         Extract audio.");
    WriteLine("  -t         Extract timecodes.");
    WriteLine("  -o         Overwrite output files without prompting.");
    WriteLine("  -d <dir>   Output directory.  If not specified, output files will be written");
    WriteLine("             in the same directory as the source file.");
}

Options ParseArguments(int argc, char** argv)
{
    const std::runtime_error parameterError("Incorrect command line parameters.");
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
        WriteLine("True Frame Rate: " + RationalToString(demuxer.trueFrameRate));
    }
    if (hasAverageRate) {
        WriteLine("Average Frame Rate: " + RationalToString(demuxer.averageFrameRate));
    }
    if (hasTrueRate || hasAverageRate) {
        WriteLine("");
    }
    if (!demuxer.warnings.empty()) {
        for (const std::string& warning : demuxer.warnings) {
            WriteLine("Warning: " + warning);
        }
        WriteLine("");
    }
}

void Run(const Options& options)
{
    FLVDemuxer demuxer(Absolute(options.sourcePath));
    if (!options.outputDirectory.empty()) {
        demuxer.outputDirectory = Absolute(options.outputDirectory);
    }
    const OverwriteQuery query(&ConfirmOverwrite);
    demuxer.Demux(options.extractAudio, options.extractVideo, options.extractTimecodes, query);
    PrintReport(demuxer);
}

} // namespace

bool ConfirmOverwrite(const std::string& path)
{
    if (overwriteAll) {
        return true;
    }
    std::cout << "The file " << path << " already exists ; do you want to overwrite it ? [y/n] " << std::flush;
    // One character by formatted extraction: white space is skipped, the rest of the line stays.
    char answer = 'n';
    std::cin >> answer;
    return answer == 'y' || answer == 'Y';
}

int RunTessaravine(int argc, char** argv)
{
    PrintBanner();
    Options options;
    try {
        options = ParseArguments(argc, argv);
    } catch (const std::exception&) {
        PrintUsage();
        return 1;
    }
    try {
        Run(options);
    } catch (const std::exception& error) {
        WriteLine(std::string("Error: ") + error.what());
        return 1;
    }
    WriteLine("Finished.");
    return 0;
}

} // namespace Ravik
