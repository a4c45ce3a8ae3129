#include "timing/PictureTimeline.h"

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

} // namespace Ravik
