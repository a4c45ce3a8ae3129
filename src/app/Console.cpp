#include "app/Console.h"

#include "demux/StopRequest.h"
#include "util/PathText.h"
#include "writer/Messages.h"

#include <cerrno>
#include <iostream>
#include <poll.h>
#include <system_error>
#include <unistd.h>

namespace Ravik {

namespace {

std::mutex& ConsoleLock()
{
    static std::mutex lock;
    return lock;
}

int standardOutputError = 0; // under ConsoleLock

// REQUIRES: ConsoleLock held.
void NoteStandardOutputState()
{
    if (!std::cout && standardOutputError == 0) {
        standardOutputError = errno != 0 ? errno : EIO;
    }
}

// REQUIRES: ConsoleLock held. Standard error is unbuffered: one write of the whole text.
void WriteStandardError(const std::string& text)
{
    std::cerr.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::cerr.flush();
}

// Beside other runs, a stop signal may reach another thread than the one that waits for
// an answer: the wait looks at the stop request a few times a second. False when the
// signal came first.
bool AwaitAnswer()
{
    while (std::cin.rdbuf()->in_avail() <= 0 && stopRequest == 0) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, 100) != 0) {
            return stopRequest == 0; // bytes, the end, or a signal to this thread
        }
    }
    return stopRequest == 0;
}

} // namespace

Console::Console(Mode mode, bool linesToStandardError) : mode(mode), toStandardError(linesToStandardError) {}

Console::~Console()
{
    Release();
}

// Every line goes out through here (errors on standard error likewise): the names in it
// cannot reach the terminal as control characters.
void Console::Line(const std::string& text)
{
    Out(PathText::Printable(text) + "\n");
}

void Console::Out(const std::string& text)
{
    if (mode == Mode::held) {
        heldLines += text;
        return;
    }
    if (toStandardError) {
        std::lock_guard<std::mutex> guard(ConsoleLock());
        WriteStandardError(text);
        return;
    }
    WriteStandardOutput(text, true);
}

void Console::ErrorLine(const std::string& text)
{
    std::lock_guard<std::mutex> guard(ConsoleLock());
    WriteStandardError(PathText::Printable(text) + "\n");
}

bool Console::Ask(const std::string& question, bool& answered)
{
    std::lock_guard<std::mutex> guard(ConsoleLock());
    if (toStandardError) {
        WriteStandardError(PathText::Printable(question));
    } else {
        std::cout << PathText::Printable(question) << std::flush;
        NoteStandardOutputState();
    }
    // One character by formatted extraction: white space is skipped, the rest of the line stays.
    char answer = 'n';
    if (mode == Mode::held && !AwaitAnswer()) {
        answered = false;
        return false;
    }
    answered = static_cast<bool>(std::cin >> answer);
    return answered && (answer == 'y' || answer == 'Y');
}

void Console::Flush()
{
    if (mode == Mode::direct && !toStandardError) {
        WriteStandardOutput("", true);
    }
}

void Console::Release()
{
    if (heldLines.empty()) {
        return;
    }
    std::lock_guard<std::mutex> guard(ConsoleLock());
    if (toStandardError) {
        WriteStandardError(heldLines);
    } else {
        std::cout << heldLines << std::flush;
        NoteStandardOutputState();
    }
    heldLines.clear();
}

void Console::WriteStandardOutput(const std::string& text, bool flush)
{
    std::lock_guard<std::mutex> guard(ConsoleLock());
    std::cout << text;
    if (flush) {
        std::cout.flush();
    }
    NoteStandardOutputState();
}

int Console::StandardOutputError()
{
    std::lock_guard<std::mutex> guard(ConsoleLock());
    return standardOutputError;
}

int Console::CheckStandardOutput(int exitCode)
{
    std::lock_guard<std::mutex> guard(ConsoleLock());
    errno = 0;
    std::cout.flush();
    NoteStandardOutputState();
    if (standardOutputError == 0) {
        return exitCode;
    }
    WriteStandardError(PathText::Printable(
                           Messages::errorPrefix
                           + Messages::StandardOutputFailure(std::generic_category().message(standardOutputError)))
                       + "\n");
    return exitCode == 0 ? 1 : exitCode;
}

} // namespace Ravik
