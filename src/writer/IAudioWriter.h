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
    // Coded audio: a legacy tag's body after the format byte (and after the AAC packet
    // type), or the body of one Enhanced FLV CodedFrames message after its FourCC.
    virtual void WritePacket(ByteSpan payload, std::int64_t timestamp) = 0;
    // The codec's configuration record (a legacy AAC sequence header, an Enhanced FLV
    // SequenceStart message), in force for the frames after it; empty when the message
    // had none. Codecs without a record ignore it.
    virtual void WriteSequenceStart(ByteSpan record) { (void)record; }
    // Enhanced FLV only: the body of a MultichannelConfig message (channel order, count, map).
    virtual void WriteChannelConfig(ByteSpan config) { (void)config; }
    // How long the audio of every packet given so far lasts (also of packets held back),
    // in nanoseconds; -1 where the writer cannot tell. A packet lasts the difference
    // across its WritePacket: how the audio gaps of a track are found.
    virtual std::int64_t NanosecondsTaken() const { return -1; }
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
