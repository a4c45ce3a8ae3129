#pragma once

#include "flv/FlvFormat.h"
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

    // What a decoded track becomes: the decoder to open and the PCM it gives.
    struct Format {
        Codec codec = Codec::Nellymoser;
        int sampleRate = 0;
        int channelCount = 1;
    };
    // The format of a Nellymoser or ADPCM track from its first legacy tag's first byte
    // (Nellymoser is mono; formats 4 and 5 have a fixed rate). Any output of a decoded
    // track (Codec::decoded) asks it, opens an AvDecoder with it and takes PCM frames.
    static Format FormatOf(std::uint8_t legacyByte)
    {
        using namespace FlvFormat;
        const int format = SoundFormatOf(legacyByte);
        Format result;
        result.codec = format == adpcm ? Codec::SwfAdpcm : Codec::Nellymoser;
        result.sampleRate = format == nellymoser16kMono ? 16000
                            : format == nellymoser8kMono ? 8000
                                                         : soundRates[SoundRateIndexOf(legacyByte)];
        result.channelCount = format == adpcm && IsStereo(legacyByte) ? 2 : 1;
        return result;
    }

    // Throws Unavailable.
    AvDecoder(Codec codec, int sampleRate, int channelCount);
    explicit AvDecoder(const Format& format) : AvDecoder(format.codec, format.sampleRate, format.channelCount) {}
    ~AvDecoder();
    AvDecoder(const AvDecoder&) = delete;
    AvDecoder& operator=(const AvDecoder&) = delete;

    // Decodes one packet and appends its samples to pcm as WAV holds them: 16-bit
    // little-endian, channels interleaved, floats rounded and clipped to 16 bits. Returns
    // false when the decoder refused the packet, or gave samples with another channel
    // count than channelCount (those are dropped). An empty packet gives nothing and
    // returns true.
    bool Decode(ByteSpan packet, ByteVector& pcm);
    // "Nellymoser", "ADPCM": for the warnings.
    static const char* NameOf(Codec codec) { return codec == Codec::SwfAdpcm ? "ADPCM" : "Nellymoser"; }

private:
    struct Context;
    std::unique_ptr<Context> context;
    int channelCount;
};

} // namespace Ravik
