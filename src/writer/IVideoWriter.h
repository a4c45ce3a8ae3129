#pragma once

#include "util/ByteSpan.h"
#include "util/URational.h"

#include <cstdint>
#include <string>

namespace Ravik {

// Receives the payloads of one video stream. Every payload is only valid during the call.
class IVideoWriter {
public:
    explicit IVideoWriter(const std::string& outputPath) : outputPath(outputPath) {}
    // A legacy tag: its body without the first byte. frameType: top 4 bits of that byte
    // (1 = key frame); never 5.
    virtual void WritePacket(ByteSpan payload, std::int64_t timestamp, int frameType) = 0;
    // Enhanced FLV only: the body of a SequenceStart message (avcC, hvcC, av1C, vpcC...),
    // in force for the frames after it; empty when the message had none.
    virtual void WriteSequenceStart(ByteSpan record) { (void)record; }
    // Enhanced FLV only: one CodedFrames or CodedFramesX message's data after the FourCC
    // and composition time (NAL units with their length prefixes, OBUs, a VPx frame).
    // timestamp is the decoding time; timestamp + compositionTime the presentation time.
    virtual void WriteCodedFrame(ByteSpan data, std::int64_t timestamp, std::int32_t compositionTime, int frameType)
    {
        (void)data;
        (void)timestamp;
        (void)compositionTime;
        (void)frameType;
    }
    // Enhanced FLV only: a SequenceEnd message.
    virtual void WriteSequenceEnd() {}
    // Completes and closes the output with the stream's average frame rate.
    virtual void Finish(URational averageFrameRate) = 0;
    virtual ~IVideoWriter() = default;

    IVideoWriter(const IVideoWriter&) = delete;
    IVideoWriter& operator=(const IVideoWriter&) = delete;

    const std::string outputPath;
};

} // namespace Ravik
