/*
 * Runs a program beside the test over two pipes and gathers what it prints. The output waits and
 * Wait append to one buffer, so text read by an earlier call still counts in a later search and in
 * the final result. Wait closes the pipes, reaps the child and sets the pid and both descriptors
 * to -1, which the destructor relies on to leave a finished child alone.
 */
#include "support/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace Ravik {
namespace Test {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::vector<int>& ignoredSignals)
{
    // Defaults come first and the ignored signals second, so a signal in both lists, such as
    // SIGINT, ends up ignored.
    const StartedChild child = StartChild(program, arguments, [&ignoredSignals] {
        // The test's own dispositions are not the child's.
        for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) {
            std::signal(signal, SIG_DFL);
        }
        for (int signal : ignoredSignals) {
            std::signal(signal, SIG_IGN);
        }
    });
    pid = child.pid;
    toChild = child.toChild;
    fromChild = child.fromChild;
}

ChildProcess::~ChildProcess()
{
    if (pid > 0) {
        // Killing first keeps Wait from blocking on the output of a program that would go on
        // running.
        kill(pid, SIGKILL);
        Wait();
    }
}

bool ChildProcess::WaitForOutput(const std::string& text)
{
    char buffer[4096];
    // The whole buffer is searched again after each read, so text split between two reads is still
    // found.
    while (output.find(text) == std::string::npos) {
        const ssize_t n = read(fromChild, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        output.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

bool ChildProcess::WaitForOutputEnd(std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    while (fromChild >= 0) {
        // Recomputed each round, so output that keeps trickling in cannot extend the limit; less
        // than a millisecond left rounds down to 0 and counts as time up.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd ready{fromChild, POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled == 0) {
            return false;
        }
        if (polled < 0) {
            return true; // Wait reads what is left
        }
        const ssize_t n = read(fromChild, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return true;
        }
        output.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

void ChildProcess::Signal(int signal)
{
    kill(pid, signal);
}

void ChildProcess::Send(const std::string& text)
{
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = write(toChild, text.data() + sent, text.size() - sent);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

ProcessResult ChildProcess::Wait()
{
    ProcessResult result;
    // Standard input goes first: a program that reads until its input ends would otherwise not
    // finish, and reading its output would block.
    if (toChild >= 0) {
        close(toChild);
        toChild = -1;
    }
    if (fromChild >= 0) {
        output += ReadToEnd(fromChild);
        close(fromChild);
        fromChild = -1;
    }
    int status = 0;
    while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    result.output = output;
    return result;
}

} // namespace Test
} // namespace Ravik
