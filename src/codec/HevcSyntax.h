#pragma once

#include "util/BitReader.h"

namespace Ravik {

// profile_tier_level of an HEVC VPS or SPS: the general profile (88 bits) and level (8),
// then per sub-layer two presence flags, padded to eight pairs, and what they announce.
inline void SkipHevcProfileTierLevel(BitReader& bits, int subLayers)
{
    bits.Skip(96);
    bool profilePresent[8] = {};
    bool levelPresent[8] = {};
    for (int i = 0; i < subLayers && i < 8; ++i) {
        profilePresent[i] = bits.Read(1) != 0;
        levelPresent[i] = bits.Read(1) != 0;
    }
    if (subLayers > 0 && subLayers < 8) {
        bits.Skip(2 * (8 - subLayers));
    }
    for (int i = 0; i < subLayers && i < 8; ++i) {
        bits.Skip((profilePresent[i] ? 88 : 0) + (levelPresent[i] ? 8 : 0));
    }
}

} // namespace Ravik
