#pragma once

#include "util/ByteSpan.h"
#include "util/ByteVector.h"

namespace Ravik {

// Turns the packets of a codec that no container carries (Nellymoser, ADPCM) into 16-bit
// little-endian PCM, channels interleaved, for an output that stores the PCM instead.
class IPcmDecoder {
public:
    // Appends the packet's samples to pcm; false when the decoder refused the packet.
    virtual bool Decode(ByteSpan packet, ByteVector& pcm) = 0;
    virtual int SampleRate() const = 0;
    virtual int Channels() const = 0;
    virtual ~IPcmDecoder() = default;
};

} // namespace Ravik
