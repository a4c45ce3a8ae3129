#include "audio/WAVFile.h"

#include "util/ByteOrder.h"

#include <algorithm>

namespace Ravik {

namespace {

constexpr std::uint32_t maxFileSize = 2147483646;

void Put(ByteVector& buffer, std::size_t offset, ByteSpan bytes)
{
    std::copy(bytes.begin(), bytes.end(), buffer.begin() + static_cast<std::ptrdiff_t>(offset));
}

void Put16(ByteVector& buffer, std::size_t offset, int value)
{
    buffer[offset] = static_cast<std::uint8_t>(value);
    buffer[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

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
    Put(header, 0, StringToBytes("RIFF"));
    Put(header, 4, ByteOrder::UInt32ToBytesLE(headerBytes - 8));
    Put(header, 8, StringToBytes("WAVE"));
    Put(header, 12, StringToBytes("fmt "));
    Put(header, 16, ByteOrder::UInt32ToBytesLE(pcm ? 16 : 18));
    Put16(header, 20, formatTag);
    Put16(header, 22, channelCount);
    Put(header, 24, ByteOrder::UInt32ToBytesLE(static_cast<std::uint32_t>(sampleRate)));
    Put(header, 28, ByteOrder::UInt32ToBytesLE(static_cast<std::uint32_t>(sampleRate * blockAlign)));
    Put16(header, 32, blockAlign);
    Put16(header, 34, bitsPerSample);
    if (!pcm) {
        Put(header, 38, StringToBytes("fact"));
        Put(header, 42, ByteOrder::UInt32ToBytesLE(4));
    }
    Put(header, headerBytes - 8, StringToBytes("data"));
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
