#include "demux/Timeline.h"

namespace Ravik {

std::uint32_t Timeline::Map(std::uint32_t tagTime)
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

} // namespace Ravik
