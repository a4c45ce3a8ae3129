#pragma once

#include "writer/IAudioWriter.h"
#include "util/ByteVector.h"
#include "util/OutputFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {

// Writes an AAC stream as ADTS: each raw frame behind a 7-byte header without CRC,
// built from the stream's configuration packet (AudioSpecificConfig).
class AACWriter : public IAudioWriter {
public:
    // warnings: the demuxer's list, which outlives the writer; gets the skipped-frame warnings.
    AACWriter(const std::string& path, std::vector<std::string>& warnings);
    // Throws std::runtime_error for a configuration ADTS cannot carry.
    void WritePacket(ByteSpan payload, std::uint32_t timestamp) override;
    void Finish() override;

    // The 13-bit ADTS frame length covers the 7-byte header too.
    static constexpr std::size_t maxRawFrameLength = 0x1FFF - 7;

private:
    void ReadConfiguration(ByteSpan payload);
    void WriteBytes(const std::uint8_t* data, std::size_t size);

    OutputFile output;
    std::vector<std::string>& warnings;
    int aacProfile = 0;
    int sampleRateIndex = 0;
    int channelConfig = 0;
    bool configured = false;
    std::uint64_t framesBeforeConfiguration = 0;
    std::uint64_t oversizedFrames = 0;
};

} // namespace Ravik
