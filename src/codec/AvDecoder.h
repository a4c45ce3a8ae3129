#pragma once

#include "util/ByteSpan.h"

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace Ravik {

// One of the two audio codecs that no container carries as they are, decoded by
// libavcodec to interleaved 16-bit samples. The library's types stay inside AvDecoder.cpp.
class AvDecoder {
public:
    enum class Codec { Nellymoser, SwfAdpcm };

    // libavcodec lacks the decoder or cannot open it.
    class Unavailable : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Throws Unavailable.
    AvDecoder(Codec codec, int sampleRate, int channelCount);
    ~AvDecoder();
    AvDecoder(const AvDecoder&) = delete;
    AvDecoder& operator=(const AvDecoder&) = delete;

    // Decodes one packet and appends its samples to pcm as WAV holds them: 16-bit
    // little-endian, channels interleaved, floats rounded and clipped to 16 bits. Returns
    // false when the decoder refused the packet, or gave samples with another channel
    // count than channelCount (those are dropped). An empty packet gives nothing and
    // returns true.
    bool Decode(ByteSpan packet, ByteVector& pcm);

private:
    struct Context;
    std::unique_ptr<Context> context;
    int channelCount;
};

} // namespace Ravik
