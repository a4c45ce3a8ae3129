#pragma once

#include "util/ByteSpan.h"

namespace Ravik {

// The fields of an MPEG-4 AudioSpecificConfig that an ADTS header carries.
struct AudioSpecificConfig {
    // The signalled object type: 5 (SBR) and 29 (PS) stand before the core's fields.
    int objectType = 0;
    // The core's object type and sampling frequency index: what ADTS states. For
    // SBR/PS the index is the core's (the first one), not the extension's; the core's
    // object type is 0 when the bytes end before it.
    int coreObjectType = 0;
    int sampleRateIndex = 0;
    int extensionSampleRateIndex = -1; // SBR/PS only
    int channelConfig = 0; // not read (0) after a core sampling frequency index of 15

    bool HasSpectralBandReplication() const { return objectType == 5 || objectType == 29; }

    // Reads the leading fields of the bytes, stopping after a core index of 15 (an explicit
    // frequency ADTS cannot state); false when the bytes end before the channel configuration.
    static bool Read(ByteSpan bytes, AudioSpecificConfig& config);
};

} // namespace Ravik
