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
    // A sequence start: the codec's configuration record (avcC, hvcC, av1C, vpcC...) from
    // a legacy H.264 or HEVC sequence header or an Enhanced FLV SequenceStart message, in
    // force for the frames after it; empty when the message had none. Codecs without a
    // record ignore it.
    virtual void WriteSequenceStart(ByteSpan record) { (void)record; }
    // One picture: a legacy tag's body after its first byte (and after the H.264 or HEVC
    // packet header), or an Enhanced FLV CodedFrames or CodedFramesX message's data after
    // the FourCC and composition time (NAL units with their length prefixes, OBUs, a VPx
    // frame). timestamp is the decoding time; timestamp + compositionTime the presentation
    // time. frameType: 1 key frame, 2 inter frame, ...; never 5.
    virtual void WriteCodedFrame(ByteSpan data, std::int64_t timestamp, std::int32_t compositionTime,
                                 int frameType) = 0;
    // The end of a sequence (legacy H.264 and HEVC, Enhanced FLV): nothing to write so far.
    virtual void WriteSequenceEnd() {}
    // Completes and closes the output with the stream's average frame rate.
    virtual void Finish(URational averageFrameRate) = 0;
    virtual ~IVideoWriter() = default;

    IVideoWriter(const IVideoWriter&) = delete;
    IVideoWriter& operator=(const IVideoWriter&) = delete;

    const std::string outputPath;
};

} // namespace Ravik
