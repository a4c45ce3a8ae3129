#include "audio/WAVFile.h"

#include "util/ByteOrder.h"

#include <algorithm>

namespace Ravik {

namespace {

constexpr std::uint32_t maxFileSize = 2147483646;

} // namespace

WAVFile::WAVFile(const std::string& path, int bitsPerSample, int channelCount, int sampleRate, int formatTag)
    : output(path),
      bitsPerSample(bitsPerSample),
      channelCount(channelCount),
      sampleRate(sampleRate),
      blockAlign(channelCount * ((bitsPerSample + 7) / 8)),
      formatTag(formatTag),
      headerBytes(formatTag == pcmFormat ? headerSize : nonPCMHeaderSize)
{
}

std::uint32_t WAVFile::DataSize(std::uint64_t frameCount, int blockAlign, std::uint32_t headerBytes)
{
    const std::uint64_t align = static_cast<std::uint64_t>(blockAlign);
    const std::uint64_t maxFrames = (maxFileSize - headerBytes) / align;
    // Compared in frames, so that no product can overflow.
    return static_cast<std::uint32_t>(std::min(frameCount, maxFrames) * align);
}

bool WAVFile::ExceedsSizeLimit(std::uint64_t frameCount, int blockAlign)
{
    return frameCount > (maxFileSize - headerSize) / static_cast<std::uint64_t>(blockAlign);
}

void WAVFile::Write(ByteSpan bytes, std::uint64_t frameCount)
{
    if (!headerWritten) {
        WriteHeader();
        headerWritten = true;
    }
    WriteBytes(bytes.data(), static_cast<std::size_t>(frameCount * static_cast<std::uint64_t>(blockAlign)));
    samplesWritten += frameCount;
}

// The header as first written, little-endian; the sizes say "no samples" until Close:
//   0  "RIFF"   4  RIFF size = H - 8    8  "WAVE"
//   12 "fmt "   16 format size F        20 format tag (1 PCM, 6 A-law, 7 mu-law), 2 bytes
//   22 channels, 2 bytes                24 sample rate
//   28 bytes per second                 32 block alignment, 2 bytes
//   34 bits per sample, 2 bytes
// PCM (F = 16, H = 44):      36 "data"   40 data size = 0
// other (F = 18, H = 58):    36 extension size = 0, 2 bytes
//                            38 "fact"   42 fact size = 4   46 sample frames = 0
//                            50 "data"   54 data size = 0
void WAVFile::WriteHeader()
{
    const bool pcm = formatTag == pcmFormat;
    ByteVector header(headerBytes, 0);
    ByteOrder::PutFourCC(header.data(), "RIFF");
    ByteOrder::PutUInt32LE(header.data() + 4, headerBytes - 8);
    ByteOrder::PutFourCC(header.data() + 8, "WAVE");
    ByteOrder::PutFourCC(header.data() + 12, "fmt ");
    ByteOrder::PutUInt32LE(header.data() + 16, pcm ? 16 : 18);
    ByteOrder::PutUInt16LE(header.data() + 20, static_cast<std::uint16_t>(formatTag));
    ByteOrder::PutUInt16LE(header.data() + 22, static_cast<std::uint16_t>(channelCount));
    ByteOrder::PutUInt32LE(header.data() + 24, static_cast<std::uint32_t>(sampleRate));
    ByteOrder::PutUInt32LE(header.data() + 28, static_cast<std::uint32_t>(sampleRate * blockAlign));
    ByteOrder::PutUInt16LE(header.data() + 32, static_cast<std::uint16_t>(blockAlign));
    ByteOrder::PutUInt16LE(header.data() + 34, static_cast<std::uint16_t>(bitsPerSample));
    if (!pcm) {
        ByteOrder::PutFourCC(header.data() + 38, "fact");
        ByteOrder::PutUInt32LE(header.data() + 42, 4);
    }
    ByteOrder::PutFourCC(header.data() + headerBytes - 8, "data");
    WriteBytes(header.data(), header.size());
}

// After the samples: a zero pad byte when their bytes are odd in number; then
// RIFF size (offset 4) = D + H - 8 + (D & 1), the data size (offset H - 4) = D,
// and for non-PCM formats the fact chunk's sample frames (offset 46) = D / block alignment.
void WAVFile::Close()
{
    const std::uint64_t sampleBytes = SampleBytes();
    if (sampleBytes & 1) {
        const std::uint8_t pad = 0;
        WriteBytes(&pad, 1);
    }
    if (samplesWritten != 0) {
        PatchSizes();
    }
    output.Close();
}

void WAVFile::PatchSizes()
{
    const std::uint32_t dataSize = DataSize(samplesWritten, blockAlign, headerBytes);
    output.Seek(4);
    const ByteVector riffSize = ByteOrder::UInt32ToBytesLE(dataSize + (headerBytes - 8) + (dataSize & 1));
    WriteBytes(riffSize.data(), riffSize.size());
    if (formatTag != pcmFormat) {
        output.Seek(46);
        const ByteVector frames = ByteOrder::UInt32ToBytesLE(dataSize / static_cast<std::uint32_t>(blockAlign));
        WriteBytes(frames.data(), frames.size());
    }
    output.Seek(headerBytes - 4);
    const ByteVector dataSizeBytes = ByteOrder::UInt32ToBytesLE(dataSize);
    WriteBytes(dataSizeBytes.data(), dataSizeBytes.size());
}

void WAVFile::WriteBytes(const std::uint8_t* data, std::size_t size)
{
    output.Write(data, size);
}

} // namespace Ravik
