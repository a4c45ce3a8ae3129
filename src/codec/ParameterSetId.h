#pragma once

#include "util/ByteSpan.h"

namespace Ravik {

// Which parameter set a unit is, as a decoder files it: its kind (H.264 SPS or PPS; HEVC
// VPS, SPS or PPS) and its id, in one key; a later set of the same key replaces the earlier.
// -1 for another unit and for a set too short to name its id.
int AvcParameterSetKey(ByteSpan unit);
int HevcParameterSetKey(ByteSpan unit);

} // namespace Ravik
