#pragma once

#include "util/ByteSpan.h"
#include "util/URational.h"

#include <cstdint>
#include <string>

namespace Ravik {

// Receives the payloads of one video stream: the tag body without its first byte.
class IVideoWriter {
public:
    explicit IVideoWriter(const std::string& outputPath) : outputPath(outputPath) {}
    // frameType: top 4 bits of the tag's first body byte (1 = key frame); never 5.
    // The payload is only valid during the call.
    virtual void WritePacket(ByteSpan payload, std::uint32_t timestamp, int frameType) = 0;
    // Completes and closes the output with the stream's average frame rate.
    virtual void Finish(URational averageFrameRate) = 0;
    virtual ~IVideoWriter() = default;

    IVideoWriter(const IVideoWriter&) = delete;
    IVideoWriter& operator=(const IVideoWriter&) = delete;

    const std::string outputPath;
};

} // namespace Ravik
