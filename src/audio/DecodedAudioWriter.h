#pragma once

#include "audio/AvDecoder.h"
#include "audio/WAVFile.h"
#include "writer/IAudioWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {

// Decodes a Nellymoser or Flash ADPCM stream to 16-bit PCM in a WAV file: no container
// that players read carries either codec as it is. Packets the decoder refuses are
// skipped and counted in one warning.
class DecodedAudioWriter : public IAudioWriter {
public:
    // warnings must outlive the writer. Throws AvDecoder::Unavailable when the decoder
    // cannot be opened, before any file is created; OutputError.
    DecodedAudioWriter(const std::string& path, AvDecoder::Codec codec, int sampleRate, int channelCount,
                       std::vector<std::string>& warnings);
    void WritePacket(ByteSpan payload, std::int64_t timestamp) override;
    void Finish() override;
    std::int64_t NanosecondsTaken() const override { return wavFile.Nanoseconds(); }

private:
    void Decode(ByteSpan packet);

    AvDecoder decoder;
    WAVFile wavFile;
    const AvDecoder::Codec codec;
    const int channelCount;
    ByteVector pcm; // one packet's samples
    std::uint64_t refusedPackets = 0;
    std::vector<std::string>& warnings;
};

} // namespace Ravik
