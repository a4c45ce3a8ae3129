#include "timing/PictureTimeline.h"

#include <algorithm>

namespace Ravik {

const std::vector<std::int64_t>& PictureTimeline::Times()
{
    if (order == Order::presentation && !sorted) {
        if (!decodingTimesTaken && CompositionTimesImplausible()) {
            decodingTimesTaken = true;
            for (std::size_t i = 0; i < times.size(); ++i) {
                times[i] -= compositionTimes[i];
            }
            std::vector<std::int32_t>().swap(compositionTimes);
        }
        std::sort(times.begin(), times.end());
        sorted = true;
    }
    return times;
}

} // namespace Ravik
