#pragma once

#include "util/URational.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Ravik {

// Frame rates of a list of millisecond picture times (PictureTimeline::Times: sorted
// presentation times, or tag times in file order). Exact in 64 bits; a rate whose reduced
// fraction does not fit 32 bits is given as the closest fraction that does.

// Frame intervals over the time from the first to the last picture; undetermined for
// fewer than two pictures or a span that is not positive.
URational CalculateAverageFrameRate(const std::vector<std::int64_t>& times);
// The same from the number of pictures and the first and last time alone.
URational CalculateAverageFrameRate(std::uint64_t pictures, std::int64_t first, std::int64_t last);
// The shortest interval d that, together with d + 1, a tenth of the frames show:
// ignores the longer gaps of dropped frames and 33/34 ms jitter counts as one rate.
// Intervals of zero length or backwards are no frame intervals.
URational CalculateTrueFrameRate(const std::vector<std::int64_t>& times);

// Calls its argument with each time in order; may be called more than once.
using TimeSource = std::function<void(const std::function<void(std::int64_t)>&)>;
// CalculateTrueFrameRate of pictures times that source gives, in two passes over them and
// with memory that does not grow with their number.
URational CalculateTrueFrameRate(const TimeSource& source, std::uint64_t pictures);

} // namespace Ravik
