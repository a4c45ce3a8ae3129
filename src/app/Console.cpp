#include "app/Console.h"

#include "writer/Messages.h"

#include <cerrno>
#include <iostream>
#include <system_error>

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

} // namespace

Console::Console(Mode mode, bool linesToStandardError) : mode(mode), toStandardError(linesToStandardError) {}

Console::~Console()
{
    Release();
}

void Console::Line(const std::string& text)
{
    Out(text + "\n");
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
    WriteStandardError(text + "\n");
}

bool Console::Ask(const std::string& question, bool& answered)
{
    std::lock_guard<std::mutex> guard(ConsoleLock());
    if (toStandardError) {
        WriteStandardError(question);
    } else {
        std::cout << question << std::flush;
        NoteStandardOutputState();
    }
    // One character by formatted extraction: white space is skipped, the rest of the line stays.
    char answer = 'n';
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
    WriteStandardError(Messages::errorPrefix
                       + Messages::StandardOutputFailure(std::generic_category().message(standardOutputError)) + "\n");
    return exitCode == 0 ? 1 : exitCode;
}

} // namespace Ravik
