#include "app/Progress.h"

#include "app/ConsoleTexts.h"

#include <cerrno>
#include <unistd.h>

namespace Ravik {

namespace {

// Short runs show nothing; long ones are redrawn no faster than the eye follows.
const Progress::Clock::duration quietStart = std::chrono::seconds(1);
const Progress::Clock::duration redrawInterval = std::chrono::milliseconds(250);

} // namespace

Progress::Progress(bool allowed) : enabled(allowed && isatty(STDERR_FILENO) == 1), start(Clock::now()) {}

Progress::~Progress()
{
    Clear();
}

void Progress::Update(const FLVDemuxer::Reached& reached)
{
    const std::uint64_t read = reached.read;
    const std::uint64_t size = reached.size;
    if (!enabled) {
        return;
    }
    const Clock::time_point now = Clock::now();
    const Clock::duration elapsed = now - start;
    if (elapsed < quietStart || (shownWidth != 0 && now - lastShown < redrawInterval)) {
        return;
    }
    lastShown = now;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const double bytesPerSecond = static_cast<double>(read) / seconds;
    std::string text;
    if (size == 0) {
        text = Messages::StreamProgressLine(static_cast<double>(read) / 1e6, bytesPerSecond / 1e6,
                                            reached.recording ? static_cast<double>(reached.recordingMs) / 1e3 : -1);
    } else {
        text = PercentLine(read, size, bytesPerSecond);
    }
    const std::size_t width = text.size();
    if (width < shownWidth) {
        text.append(shownWidth - width, ' '); // covers the end of a longer line before it
    }
    Write("\r" + text);
    shownWidth = width;
}

std::string Progress::PercentLine(std::uint64_t read, std::uint64_t size, double bytesPerSecond)
{
    const double secondsLeft = bytesPerSecond > 0 ? static_cast<double>(size - read) / bytesPerSecond : 0;
    const int percent = static_cast<int>(read * 100 / size);
    return Messages::ProgressLine(percent, bytesPerSecond / 1e6,
                                  FormatDuration(static_cast<std::uint64_t>(secondsLeft + 0.5)));
}

void Progress::Clear()
{
    if (shownWidth != 0) {
        Write("\r" + std::string(shownWidth, ' ') + "\r");
        shownWidth = 0;
    }
}

std::string Progress::FormatDuration(std::uint64_t seconds)
{
    const std::uint64_t hours = seconds / 3600;
    const std::uint64_t minutes = seconds / 60 % 60;
    const std::uint64_t rest = seconds % 60;
    auto twoDigits = [](std::uint64_t value) { return std::string(value < 10 ? "0" : "") + std::to_string(value); };
    if (hours != 0) {
        return std::to_string(hours) + ":" + twoDigits(minutes) + ":" + twoDigits(rest);
    }
    return std::to_string(minutes) + ":" + twoDigits(rest);
}

// Straight to the descriptor: standard error is unbuffered, and the line must not wait
// in a stream buffer behind the report.
void Progress::Write(const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return; // a terminal that went away: the run goes on without its line
        }
        done += static_cast<std::size_t>(written);
    }
}

} // namespace Ravik
