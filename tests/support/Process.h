#pragma once

#include <string>
#include <vector>

namespace Ravik {
namespace Test {

struct ProcessResult {
    int exitCode = -1;    // -1 when the child was ended by a signal
    int signal = 0;       // the signal that ended it, or 0
    std::string output;   // everything written to standard output
};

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
