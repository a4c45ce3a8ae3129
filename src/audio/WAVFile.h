#pragma once

#include "util/ByteSpan.h"
#include "util/OutputFile.h"

#include <cstdint>
#include <string>

namespace Ravik {

// A RIFF WAVE PCM file: the 44-byte header goes out with the first samples, and
// its sizes are patched when the file is closed.
class WAVFile {
public:
    WAVFile(const std::string& path, int bitsPerSample, int channelCount, int sampleRate);

    // Writes the first frameCount sample frames of the bytes.
    // REQUIRES: bytes holds at least frameCount * BlockAlign() bytes.
    void Write(ByteSpan bytes, std::uint64_t frameCount);
    // Adds the pad byte, patches the sizes and closes the file.
    void Close();

    int BlockAlign() const { return blockAlign; }
    // True when the samples written pass what the header sizes can state (DataSize caps them).
    bool ExceedsSizeLimit() const { return ExceedsSizeLimit(samplesWritten, blockAlign); }
    static bool ExceedsSizeLimit(std::uint64_t frameCount, int blockAlign);

    // The data size declared for frameCount sample frames: their bytes, or, when those
    // and the 44 header bytes would pass 2147483646, the largest whole number of frames that fits.
    static std::uint32_t DataSize(std::uint64_t frameCount, int blockAlign);

    static constexpr std::uint32_t headerSize = 44;

private:
    std::uint64_t SampleBytes() const { return samplesWritten * static_cast<std::uint64_t>(blockAlign); }
    void WriteHeader();
    void WriteBytes(const std::uint8_t* data, std::size_t size);

    OutputFile output;
    bool headerWritten = false;
    int bitsPerSample;
    int channelCount;
    int sampleRate;
    int blockAlign;
    std::uint64_t samplesWritten = 0;
};

} // namespace Ravik
