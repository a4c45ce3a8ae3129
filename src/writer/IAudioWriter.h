#pragma once

#include "util/ByteSpan.h"
#include "writer/IAudioFrameTimes.h"

#include <cstdint>
#include <string>

namespace Ravik {

// Receives the payloads of one audio stream. Every payload is only valid during the call.
class IAudioWriter {
public:
    explicit IAudioWriter(const std::string& outputPath) : outputPath(outputPath) {}
    // A legacy tag: its body without the format byte. An Enhanced FLV stream (sound
    // format 9): the body of one CodedFrames message, after its FourCC.
    virtual void WritePacket(ByteSpan payload, std::int64_t timestamp) = 0;
    // Enhanced FLV only: the body of a SequenceStart message (the codec's configuration
    // record), in force for the frames after it; empty when the message had none.
    virtual void WriteSequenceStart(ByteSpan record) { (void)record; }
    // Enhanced FLV only: the body of a MultichannelConfig message (channel order, count, map).
    virtual void WriteChannelConfig(ByteSpan config) { (void)config; }
    // Completes and closes the output; called once, after the last WritePacket.
    virtual void Finish() = 0;
    virtual ~IAudioWriter() = default;

    IAudioWriter(const IAudioWriter&) = delete;
    IAudioWriter& operator=(const IAudioWriter&) = delete;

    // Writers whose files a remuxer reads frame by frame (AAC, MP3) report each frame
    // written to frameTimes from then on; the others ignore it. frameTimes must outlive
    // the writer; nullptr stops the reports.
    void ReportFrameTimesTo(IAudioFrameTimes* frameTimes) { this->frameTimes = frameTimes; }

    const std::string outputPath;

protected:
    IAudioFrameTimes* frameTimes = nullptr;
};

} // namespace Ravik
