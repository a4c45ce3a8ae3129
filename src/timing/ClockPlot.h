#pragma once

#include "timing/ClockHealth.h"

#include <string>

namespace Ravik {

// A chart of the clock as plain SVG that a browser shows at any width: per track the
// step from each frame to the next over the recording's time (log scale, at most two
// points per pixel column: the column's smallest and largest step), the jumps, gaps and
// skipped damage marked with their times, the A/V offset from start to end below; axes
// in seconds and milliseconds with labels, a legend. REQUIRES: clock finished, its
// steps kept (KeepSteps).
std::string ClockPlotSvg(const ClockHealth& clock, const std::string& title);

} // namespace Ravik
