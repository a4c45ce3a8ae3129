#pragma once

#include "support/Process.h"

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace Ravik {
namespace Test {

// A program running beside the test, for what RunProgram cannot do: signal it mid-run.
// Standard input stays an open pipe until Wait; standard error is discarded.
class ChildProcess {
public:
    // The child starts with SIGINT, SIGTERM and SIGHUP at their defaults, as from an
    // interactive shell, except those in ignoredSignals (a background job ignores SIGINT).
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<int>& ignoredSignals = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid; }
    // Reads standard output until it holds text; false when the output ends first.
    bool WaitForOutput(const std::string& text);
    // Reads standard output until the program closes it (it ends), with standard input
    // still open: false when that takes longer than limit (the program hangs).
    bool WaitForOutputEnd(std::chrono::seconds limit);
    void Signal(int signal);
    // Writes text to standard input (an answer to a question).
    void Send(const std::string& text);
    // Closes standard input, reads the rest of the output and waits for the end.
    ProcessResult Wait();

private:
    pid_t pid = -1;
    int toChild = -1;
    int fromChild = -1;
    std::string output;
};

} // namespace Test
} // namespace Ravik
