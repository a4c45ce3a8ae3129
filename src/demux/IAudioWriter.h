#pragma once

#include "util/ByteVector.h"

#include <cstdint>
#include <string>

namespace Ravik {

// Receives the payloads of one audio stream: the tag body without its format byte.
class IAudioWriter {
public:
    explicit IAudioWriter(const std::string& outputPath) : outputPath(outputPath) {}
    virtual void WritePacket(const ByteVector& payload, std::uint32_t timestamp)
    {
        (void)payload;
        (void)timestamp;
    }
    // Completes and closes the output; called once, after the last WritePacket.
    virtual void Finish() {}
    virtual ~IAudioWriter() = default;

    IAudioWriter(const IAudioWriter&) = delete;
    IAudioWriter& operator=(const IAudioWriter&) = delete;

    const std::string outputPath;
};

// Stands in for an audio stream that is not written.
class DummyAudioWriter : public IAudioWriter {
public:
    DummyAudioWriter() : IAudioWriter(std::string()) {}
};

} // namespace Ravik
