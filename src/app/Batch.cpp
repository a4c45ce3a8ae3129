#include "app/Batch.h"

#include "app/Console.h"
#include "app/ConsoleTexts.h"
#include "app/SourceRun.h"
#include "app/StopSignals.h"
#include "demux/SourceFile.h"
#include "demux/StopRequest.h"
#include "writer/Messages.h"

#include <boost/filesystem.hpp>

#include <atomic>
#include <thread>
#include <vector>

namespace Ravik {

namespace {

int Rank(int exitCode)
{
    if (exitCode == 0) {
        return 0;
    }
    if (exitCode == degradedExitCode) {
        return 1;
    }
    return exitCode > 128 ? 3 : 2;
}

std::string Heading(const std::string& source)
{
    const std::string name = source == Messages::standardInputSource
                                 ? std::string(standardInputPath)
                                 : boost::filesystem::system_complete(source).string();
    return "Source: " + name;
}

// The reports of several sources, in the order of the command line, as one JSON array.
std::string JsonArray(const std::vector<std::string>& documents)
{
    std::string text = "[\n";
    bool first = true;
    for (const std::string& document : documents) {
        if (document.empty()) {
            continue;
        }
        text += first ? "" : ",\n";
        // Without its final newline: the separator follows.
        text += document.substr(0, document.size() - (document.back() == '\n' ? 1 : 0));
        first = false;
    }
    return text + "\n]\n";
}

struct Batch {
    const Options& options;
    const bool several;
    std::vector<int> exitCodes;
    std::vector<std::string> documents;
    std::atomic<std::size_t> next{0};

    explicit Batch(const Options& options)
        : options(options), several(options.sources.size() > 1), exitCodes(options.sources.size(), -1),
          documents(options.sources.size())
    {
    }

    void RunOne(std::size_t index, Console::Mode mode, bool progress)
    {
        Console console(mode, options.json);
        if (several || options.probe) {
            console.Line(Heading(options.sources[index]));
        }
        exitCodes[index] = RunSource(options, options.sources[index], console, progress, documents[index]);
        if (several) {
            console.Line("");
        }
    }

    // Takes the next source nobody has started, until none is left or a stop was asked for.
    // A stop that comes while another thread takes a source is seen once the source is
    // taken: it stays not started.
    void Work(Console::Mode mode, bool progress)
    {
        while (stopRequest == 0) {
            const std::size_t index = next++;
            if (index >= options.sources.size() || stopRequest != 0) {
                return;
            }
            RunOne(index, mode, progress);
        }
    }
};

} // namespace

int WorseExitCode(int a, int b)
{
    return Rank(b) > Rank(a) ? b : a;
}

int RunSources(const Options& options)
{
    Batch batch(options);
    const std::size_t workers = std::min<std::size_t>(options.jobs, options.sources.size());
    if (workers <= 1) {
        batch.Work(Console::Mode::direct, true);
    } else {
        std::vector<std::thread> threads;
        for (std::size_t worker = 0; worker < workers; ++worker) {
            threads.emplace_back([&batch]() { batch.Work(Console::Mode::held, false); });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    int exitCode = 0;
    std::size_t notStarted = 0;
    for (const int code : batch.exitCodes) {
        if (code < 0) {
            ++notStarted;
        } else {
            exitCode = WorseExitCode(exitCode, code);
        }
    }
    // A stop signal that came after the last run looked for one (while it put its outputs
    // in place, or between two sources) still ends the program as stopped: the user asked.
    const int signal = stopRequest;
    if (notStarted != 0) {
        Console console(Console::Mode::direct, options.json);
        console.Line(Messages::SourcesNotStarted(notStarted, SignalName(signal)));
    }
    if (signal != 0) {
        exitCode = WorseExitCode(exitCode, 128 + signal);
    }
    if (options.json) {
        Console::WriteStandardOutput(batch.several ? JsonArray(batch.documents) : batch.documents.front(), true);
    }
    return exitCode;
}

} // namespace Ravik
