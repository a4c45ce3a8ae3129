#include "timing/PictureTimeline.h"

#include "timing/FrameRate.h"

#include <algorithm>

namespace Ravik {

const std::vector<std::int64_t>& PictureTimeline::Times()
{
    if (order == Order::presentation && !sorted) {
        std::sort(times.begin(), times.end());
        sorted = true;
    }
    return times;
}

URational PictureTimeline::AverageFrameRate() const
{
    return CalculateAverageFrameRate(count, first, last);
}

} // namespace Ravik
