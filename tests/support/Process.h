#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Ravik {
namespace Test {

struct ProcessResult {
    int exitCode = -1;    // -1 when the child was ended by a signal
    int signal = 0;       // the signal that ended it, or 0
    std::string output;   // everything written to standard output
};

// A started child: its standard input and output are pipes held by the caller,
// its standard error is /dev/null.
struct StartedChild {
    pid_t pid = -1;
    int toChild = -1;
    int fromChild = -1;
};
// Starts program with the arguments (no shell). inChild runs in the child just before
// the program replaces it (a chdir, signal dispositions); it may only make system calls.
StartedChild StartChild(const std::string& program, const std::vector<std::string>& arguments,
                        const std::function<void()>& inChild = {});

// Everything a descriptor still gives (a child's output up to its end); reads
// interrupted by a signal go on.
std::string ReadToEnd(int fd);

// Runs a program with the given arguments (no shell), feeding it stdinText and
// closing its standard input afterwards. Standard error is discarded.
ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& stdinText = std::string(),
                         const std::string& workingDirectory = std::string());

// Runs the built tessaravine executable.
ProcessResult RunTessaravine(const std::vector<std::string>& arguments,
                             const std::string& stdinText = std::string(),
                             const std::string& workingDirectory = std::string());

// Runs a shell command line (for ffmpeg and friends in tests); returns its standard output.
ProcessResult RunShell(const std::string& commandLine);

// The banner every run prints first.
std::string Banner();

} // namespace Test
} // namespace Ravik
