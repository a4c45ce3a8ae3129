/*
 * Starts child programs with pipes on their standard input and output, and gathers what they print
 * and how they end. RunProgram takes the whole route: StartChild forks and executes, Exchange
 * passes the input and collects the output, and waitpid fetches the status. RunTessaravine and
 * RunShell choose the program and go through RunProgram. A caller that uses StartChild directly
 * has the two descriptors and the waiting in its own hands.
 */
#include "support/Process.h"

#include "app/Version.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace Ravik {
namespace Test {

namespace {

// Writes the input while reading the output, so that neither pipe can fill up and block.
std::string Exchange(int toChild, int fromChild, const std::string& input)
{
    std::string output;
    std::size_t written = 0;
    // With nothing to send, the child sees the end of its input at once. From here on -1 means
    // that the descriptor is already closed.
    if (input.empty()) {
        close(toChild);
        toChild = -1;
    }
    char buffer[65536];
    while (true) {
        // select overwrites the sets with its result, so they are built anew for each round.
        fd_set readSet;
        fd_set writeSet;
        FD_ZERO(&readSet);
        FD_ZERO(&writeSet);
        FD_SET(fromChild, &readSet);
        int highest = fromChild;
        if (toChild >= 0) {
            FD_SET(toChild, &writeSet);
            highest = std::max(highest, toChild);
        }
        if (select(highest + 1, &readSet, &writeSet, nullptr, nullptr) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (toChild >= 0 && FD_ISSET(toChild, &writeSet)) {
            const ssize_t n = write(toChild, input.data() + written, input.size() - written);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
            }
            // Closing is what tells the child that its input has ended; a program that reads to
            // the end would otherwise wait forever. A failed write, as when the child has closed
            // its input, gives up the rest but goes on reading.
            if (n < 0 || written == input.size()) {
                close(toChild);
                toChild = -1;
            }
        }
        if (FD_ISSET(fromChild, &readSet)) {
            const ssize_t n = read(fromChild, buffer, sizeof buffer);
            // A read of 0 means that no process holds the write end any more. The loop then ends
            // even if some input is unsent.
            if (n <= 0) {
                break;
            }
            output.append(buffer, static_cast<std::size_t>(n));
        }
    }
    if (toChild >= 0) {
        close(toChild);
    }
    close(fromChild);
    return output;
}

} // namespace

// Returns as soon as the fork is done, without waiting for the program to start. inChild runs in
// the child after the redirections and before the program replaces it, so its effects reach just
// the child.
StartedChild StartChild(const std::string& program, const std::vector<std::string>& arguments,
                        const std::function<void()>& inChild)
{
    int inPipe[2];
    int outPipe[2];
    if (pipe(inPipe) != 0 || pipe(outPipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Writing to a child that has gone now fails with an error instead of ending the test process.
    // The setting stays in force for the whole process.
    std::signal(SIGPIPE, SIG_IGN);
    StartedChild child;
    child.pid = fork();
    if (child.pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child.pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, 2);
        // The copies on 0 and 1 are enough. If the child kept the write end of its own input pipe,
        // it would never see the end of that input.
        close(inPipe[0]);
        close(inPipe[1]);
        close(outPipe[0]);
        close(outPipe[1]);
        if (inChild) {
            inChild();
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        // execvp finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        execvp(program.c_str(), argv.data());
        // Reached when execvp fails. 127 is the shell's code for a command not found, and _exit
        // skips the exit handlers and buffered output copied from the parent.
        _exit(127);
    }
    // The parent must drop the child's ends: with its own copy of the output's write end open,
    // reading would never reach the end.
    close(inPipe[0]);
    close(outPipe[1]);
    child.toChild = inPipe[1];
    child.fromChild = outPipe[0];
    return child;
}

// Blocks until the write end is closed everywhere. A read error other than an interruption also
// ends it, returning what came so far; fd stays open for the caller to close.
std::string ReadToEnd(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& stdinText, const std::string& workingDirectory)
{
    const StartedChild child = StartChild(program, arguments, [&workingDirectory] {
        // An empty directory means the current one. A failed change ends the child with 127, so
        // the result looks the same as for a program that could not be started.
        if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) {
            _exit(127);
        }
    });
    ProcessResult result;
    // The output is read before the wait, since a child blocked on a full pipe would never exit.
    result.output = Exchange(child.toChild, child.fromChild, stdinText);
    int status = 0;
    // A signal can interrupt the wait, which is then simply repeated.
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    // One of exitCode and signal is set, depending on how the child ended; the other keeps its
    // default.
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

ProcessResult RunTessaravine(const std::vector<std::string>& arguments, const std::string& stdinText,
                             const std::string& workingDirectory)
{
    // TESSARAVINE_TEST_PROGRAM runs the tests against another build (an earlier release).
    const char* other = std::getenv("TESSARAVINE_TEST_PROGRAM");
    // A variable that is set but empty counts as not set.
    return RunProgram(other != nullptr && *other != '\0' ? other : TESSARAVINE_EXECUTABLE, arguments, stdinText,
                      workingDirectory);
}

ProcessResult RunShell(const std::string& commandLine)
{
    // The shell splits and expands the line, so callers pass paths through ShellQuote. The exit
    // code is the shell's own.
    return RunProgram("/bin/sh", {"-c", commandLine});
}

std::string Banner()
{
    return std::string(bannerTitle) + "\n"
           "Splits FLV files into their audio, video and timecode streams.\n"
           "Written by the Tessaravine developers; free to use and share.\n"
           "\n";
}

} // namespace Test
} // namespace Ravik
