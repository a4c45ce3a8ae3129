#pragma once

#include <cstdint>

namespace Ravik {

// One stream's time line: maps the timestamps of its tags to times that continue where
// the stream stopped when they jump back by more than a second, as they do where a new
// recording was appended. Forward gaps and smaller steps back are kept as they are.
class Timeline {
public:
    static constexpr std::uint32_t maxStepBack = 1000; // milliseconds

    // The time of a tag stamped tagTime, given the tags before it.
    std::uint32_t Map(std::uint32_t tagTime);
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
