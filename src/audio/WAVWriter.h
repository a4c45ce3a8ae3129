#pragma once

#include "audio/WAVFile.h"
#include "writer/IAudioWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {

// Writes a PCM or G.711 stream's payloads, cut to whole sample frames, into a WAV file.
class WAVWriter : public IAudioWriter {
public:
    // channelCount 1 or 2, bitsPerSample 8 or 16, sampleRate one of the FLV rates;
    // formatTag WAVFile::pcmFormat, or aLawFormat / muLawFormat with 8 bits per sample.
    // warnings must outlive the writer; Finish adds the size-limit warning to it.
    WAVWriter(const std::string& path, int channelCount, int bitsPerSample, int sampleRate,
              std::vector<std::string>& warnings, int formatTag = WAVFile::pcmFormat);
    void WritePacket(ByteSpan payload, std::int64_t timestamp) override;
    void Finish() override;
    std::int64_t NanosecondsTaken() const override { return wavFile.Nanoseconds(); }

private:
    WAVFile wavFile;
    int sampleFrameSize;
    std::vector<std::string>& warnings;
};

} // namespace Ravik
