#pragma once

#include "util/ByteSpan.h"

#include <cstdint>
#include <string>

namespace Ravik {

// Receives the payloads of one audio stream: the tag body without its format byte.
class IAudioWriter {
public:
    explicit IAudioWriter(const std::string& outputPath) : outputPath(outputPath) {}
    // The payload is only valid during the call.
    virtual void WritePacket(ByteSpan payload, std::uint32_t timestamp) = 0;
    // Completes and closes the output; called once, after the last WritePacket.
    virtual void Finish() = 0;
    virtual ~IAudioWriter() = default;

    IAudioWriter(const IAudioWriter&) = delete;
    IAudioWriter& operator=(const IAudioWriter&) = delete;

    const std::string outputPath;
};

} // namespace Ravik
