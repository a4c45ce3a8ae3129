#pragma once

#include "demux/FLVDemuxer.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Ravik {

// The progress line of a long run: on standard error, only when that is a terminal,
// from about a second into the run; rewritten in place a few times a second and cleared
// before anything else is printed, so the console report stays as it is.
class Progress {
public:
    using Clock = std::chrono::steady_clock;

    // The run starts now; whether standard error is a terminal is decided once, here.
    // allowed false: nothing is ever shown (several runs at once).
    explicit Progress(bool allowed = true);
    ~Progress(); // clears the line
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    bool Enabled() const { return enabled; }
    // How far the walk has come; a source of no known size (size 0) shows the bytes read,
    // the rate and the recording's time reached.
    void Update(const FLVDemuxer::Reached& reached);
    // Removes the line (it comes back with the next Update).
    void Clear();
    // Leaves time spent waiting (for an answer at a prompt) out of the rate.
    void Discount(Clock::duration waited) { start += waited; }

    // "0:37", "1:02:07".
    static std::string FormatDuration(std::uint64_t seconds);

private:
    static std::string PercentLine(std::uint64_t read, std::uint64_t size, double bytesPerSecond);
    void Write(const std::string& text);

    bool enabled;
    Clock::time_point start;
    Clock::time_point lastShown;
    std::size_t shownWidth = 0; // 0: nothing on the terminal
};

} // namespace Ravik
