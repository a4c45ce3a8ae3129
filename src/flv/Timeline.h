#pragma once

#include <cstdint>

namespace Ravik {

// One stream's time line: maps the timestamps of its tags to times that continue where
// the stream stopped when they jump back by more than a second, as they do where a new
// recording was appended. Forward gaps and smaller steps back are kept as they are.
class Timeline {
public:
    static constexpr std::uint32_t maxStepBack = 1000; // milliseconds

    // The time of a tag stamped tagTime, given the tags before it. Inline: every tag asks.
    std::uint32_t Map(std::uint32_t tagTime)
    {
        std::uint32_t time = tagTime + offset;
        if (!started) {
            started = true;
        } else if (time < last && last - time > maxStepBack) {
            // The new recording's first tag comes one usual step after the old one's last.
            const std::uint32_t continued = last + lastStep;
            offset += continued - time;
            time = continued;
            ++joins;
        } else if (time > last && time - last <= maxStepBack) {
            lastStep = time - last;
        }
        last = time;
        return time;
    }
    // How often the timeline was continued.
    unsigned Joins() const { return joins; }

private:
    bool started = false;
    std::uint32_t last = 0;     // the previous tag's time
    std::uint32_t lastStep = 0; // the last step forward, of at most a second: a join continues with it
    std::uint32_t offset = 0;   // added to every tag time since the last join
    unsigned joins = 0;
};

} // namespace Ravik
