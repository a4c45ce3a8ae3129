#pragma once

#include "audio/ogg/OggPageWriter.h"
#include "writer/IAudioWriter.h"
#include "util/ByteVector.h"
#include "util/OutputFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {

// Writes an Enhanced FLV Opus stream as an Ogg Opus file: the identification header
// alone on the first page, the comment header on the second, then one Ogg packet per
// coded-frames message, with granule positions at 48 kHz from the packets' durations.
// The header pages go out with the first packet, so that a configuration sent late
// is still used: the stream's own OpusHead, else one made for the channel count of a
// multichannel configuration, else mono or stereo as the first packet's TOC byte says.
class OpusWriter : public IAudioWriter {
public:
    static constexpr char vendorString[] = "Tessaravine";

    // serialNumber goes into every page. warnings: the demuxer's list, which outlives the writer.
    OpusWriter(const std::string& path, std::uint32_t serialNumber, std::vector<std::string>& warnings);
    void WritePacket(ByteSpan payload, std::int64_t timestamp) override;
    // The OpusHead; empty: none. One that comes after the headers were written is not used.
    void WriteSequenceStart(ByteSpan record) override;
    void WriteChannelConfig(ByteSpan config) override;
    // Writes the headers if no packet did, marks the last page and closes the file.
    void Finish() override;
    // The packets' durations at 48 kHz, as the granule positions count them.
    std::int64_t NanosecondsTaken() const override
    {
        return static_cast<std::int64_t>(granulePosition * 1000000000 / 48000);
    }

private:
    // REQUIRES: the headers are not written yet.
    void WriteHeaders(ByteSpan firstPacket);
    void WriteCommentHeader();

    OutputFile output;
    OggPageWriter pages;
    std::vector<std::string>& warnings;
    ByteVector head;  // the stream's OpusHead, if it sent a usable one
    int configuredChannels = 0;
    int streamCount = 1;
    bool headersWritten = false;
    bool lateConfiguration = false;
    std::uint64_t granulePosition = 0;
    std::uint64_t unreadablePackets = 0;
    std::uint64_t invalidHeads = 0;
};

} // namespace Ravik
