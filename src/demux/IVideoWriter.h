#pragma once

#include "util/ByteVector.h"
#include "util/URational.h"

#include <cstdint>
#include <string>

namespace Ravik {

// Receives the payloads of one video stream: the tag body without its first byte.
class IVideoWriter {
public:
    explicit IVideoWriter(const std::string& outputPath) : outputPath(outputPath) {}
    // frameType: top 4 bits of the tag's first body byte (1 = key frame); never 5.
    virtual void WritePacket(const ByteVector& payload, std::uint32_t timestamp, int frameType)
    {
        (void)payload;
        (void)timestamp;
        (void)frameType;
    }
    // Completes and closes the output with the stream's average frame rate.
    virtual void Finish(URational averageFrameRate) { (void)averageFrameRate; }
    virtual ~IVideoWriter() = default;

    IVideoWriter(const IVideoWriter&) = delete;
    IVideoWriter& operator=(const IVideoWriter&) = delete;

    const std::string outputPath;
};

// Stands in for a video stream that is not written.
class DummyVideoWriter : public IVideoWriter {
public:
    DummyVideoWriter() : IVideoWriter(std::string()) {}
};

} // namespace Ravik
