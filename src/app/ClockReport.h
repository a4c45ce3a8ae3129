#pragma once

#include "timing/ClockHealth.h"
#include "util/JsonWriter.h"

namespace Ravik {

// The report's "clock": per track the common frame steps, jumps and gaps, the audio's
// stamps against its samples; the A/V offset at both ends and its drift.
void WriteClock(JsonWriter& json, const ClockHealth& clock);

} // namespace Ravik
