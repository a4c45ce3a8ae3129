#pragma once

#include "util/URational.h"

#include <cstdint>
#include <vector>

namespace Ravik {

// Frame rates of a list of millisecond timestamps in file order.

// Frame intervals over the time from the first to the last timestamp (32-bit, wrapping).
URational CalculateAverageFrameRate(const std::vector<std::uint32_t>& timestamps);
// The shortest interval d that, together with d + 1, a tenth of the frames show:
// ignores the longer gaps of dropped frames and 33/34 ms jitter counts as one rate.
URational CalculateTrueFrameRate(const std::vector<std::uint32_t>& timestamps);

} // namespace Ravik
