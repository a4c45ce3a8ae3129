#pragma once

#include "util/ByteSpan.h"
#include "util/OutputFile.h"

#include <cstdint>
#include <string>

namespace Ravik {

// A RIFF WAVE file: the header (44 bytes for PCM; 58 for other formats, which add the
// format's extension size and a "fact" chunk) goes out with the first samples, and its
// sizes are patched when the file is closed.
class WAVFile {
public:
    static constexpr int pcmFormat = 1;
    static constexpr int aLawFormat = 6;
    static constexpr int muLawFormat = 7;

    WAVFile(const std::string& path, int bitsPerSample, int channelCount, int sampleRate, int formatTag = pcmFormat);

    // Writes the first frameCount sample frames of the bytes.
    // REQUIRES: bytes holds at least frameCount * BlockAlign() bytes.
    void Write(ByteSpan bytes, std::uint64_t frameCount);
    // Adds the pad byte, patches the sizes and closes the file.
    void Close();

    int BlockAlign() const { return blockAlign; }
    // How long the samples written last.
    std::int64_t Nanoseconds() const
    {
        return static_cast<std::int64_t>(samplesWritten * 1000000000 / static_cast<std::uint64_t>(sampleRate));
    }

    // True when the samples written pass what the header sizes can state (DataSize caps them).
    bool ExceedsSizeLimit() const { return ExceedsSizeLimit(samplesWritten, blockAlign); }
    static bool ExceedsSizeLimit(std::uint64_t frameCount, int blockAlign);

    // The data size declared for frameCount sample frames: their bytes, or, when those
    // and the header bytes would pass 2147483646, the largest whole number of frames that fits.
    static std::uint32_t DataSize(std::uint64_t frameCount, int blockAlign, std::uint32_t headerBytes = headerSize);

    static constexpr std::uint32_t headerSize = 44;
    static constexpr std::uint32_t nonPCMHeaderSize = 58;

private:
    std::uint64_t SampleBytes() const { return samplesWritten * static_cast<std::uint64_t>(blockAlign); }
    void WriteHeader();
    void PatchSizes();
    void WriteBytes(const std::uint8_t* data, std::size_t size);

    OutputFile output;
    bool headerWritten = false;
    int bitsPerSample;
    int channelCount;
    int sampleRate;
    int blockAlign;
    int formatTag;
    std::uint32_t headerBytes;
    std::uint64_t samplesWritten = 0;
};

} // namespace Ravik
