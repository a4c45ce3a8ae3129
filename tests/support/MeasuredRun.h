#pragma once

#include <string>
#include <vector>

namespace Ravik {
namespace Test {

struct MeasuredResult {
    int exitCode = -1;        // -1 when the child was ended by a signal
    int signal = 0;           // the signal that ended it (SIGALRM: the time limit), or 0
    std::string output;       // standard output and standard error together
    double seconds = 0;       // wall-clock time
    long maxResidentBytes = 0; // peak resident set size of the child
};

// Runs a program without a shell, standard input closed, and measures it. The child
// is ended by SIGALRM after timeLimitSeconds. Safe to call from several threads at once.
MeasuredResult RunMeasured(const std::string& program, const std::vector<std::string>& arguments,
                           unsigned timeLimitSeconds);

} // namespace Test
} // namespace Ravik
