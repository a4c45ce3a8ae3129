#pragma once

#include "writer/IAudioWriter.h"
#include "util/ByteVector.h"
#include "util/OutputFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {

// Writes an AAC stream as ADTS: each raw frame behind a 7-byte header without CRC,
// built from the stream's configuration (AudioSpecificConfig). HE-AAC (SBR, PS) goes
// out with its core's object type and sampling rate. A configuration of another
// object type stops the writer: a warning, and no file when nothing was written.
class AACWriter : public IAudioWriter {
public:
    // How payloads come: legacy AAC tags, whose byte 0 says configuration (0) or raw
    // frame; or Enhanced FLV ("mp4a"): raw frames, the configuration by WriteSequenceStart.
    enum class Framing { PacketType, Enhanced };

    // warnings: the demuxer's list, which outlives the writer; gets the skipped-frame warnings.
    AACWriter(const std::string& path, std::vector<std::string>& warnings, Framing framing = Framing::PacketType);
    // Throws std::runtime_error for a sampling frequency index or channel configuration
    // ADTS cannot carry.
    void WritePacket(ByteSpan payload, std::uint32_t timestamp) override;
    // Enhanced framing only: the AudioSpecificConfig. Throws as WritePacket does.
    void WriteSequenceStart(ByteSpan record) override;
    // Closes the file; removes it when the stream was stopped before any frame.
    void Finish() override;

    // The 13-bit ADTS frame length covers the 7-byte header too.
    static constexpr std::size_t maxRawFrameLength = 0x1FFF - 7;

private:
    void ReadConfiguration(ByteSpan config);
    void WriteFrame(ByteSpan rawFrame);
    void WriteBytes(const std::uint8_t* data, std::size_t size);

    OutputFile output;
    std::vector<std::string>& warnings;
    Framing framing;
    bool stopped = false;
    bool warnedSpectralBandReplication = false;
    std::uint64_t framesWritten = 0;
    int aacProfile = 0;
    int sampleRateIndex = 0;
    int channelConfig = 0;
    bool configured = false;
    std::uint64_t framesBeforeConfiguration = 0;
    std::uint64_t oversizedFrames = 0;
};

} // namespace Ravik
