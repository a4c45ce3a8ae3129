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

WAVFile::WAVFile(const std::string& path, int bitsPerSample, int channelCount, int sampleRate)
    : output(path),
      bitsPerSample(bitsPerSample),
      channelCount(channelCount),
      sampleRate(sampleRate),
      blockAlign(channelCount * ((bitsPerSample + 7) / 8))
{
}

std::uint32_t WAVFile::DataSize(std::uint64_t frameCount, int blockAlign)
{
    const std::uint64_t align = static_cast<std::uint64_t>(blockAlign);
    const std::uint64_t maxFrames = (maxFileSize - headerSize) / align;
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
//   0  "RIFF"   4  RIFF size = 36       8  "WAVE"
//   12 "fmt "   16 format size = 16     20 format tag = 1 (PCM), 2 bytes
//   22 channels, 2 bytes                24 sample rate
//   28 bytes per second                 32 block alignment, 2 bytes
//   34 bits per sample, 2 bytes         36 "data"   40 data size = 0
void WAVFile::WriteHeader()
{
    ByteVector header(headerSize, 0);
    Put(header, 0, StringToBytes("RIFF"));
    Put(header, 4, ByteOrder::UInt32ToBytesLE(36));
    Put(header, 8, StringToBytes("WAVE"));
    Put(header, 12, StringToBytes("fmt "));
    Put(header, 16, ByteOrder::UInt32ToBytesLE(16));
    Put16(header, 20, 1);
    Put16(header, 22, channelCount);
    Put(header, 24, ByteOrder::UInt32ToBytesLE(static_cast<std::uint32_t>(sampleRate)));
    Put(header, 28, ByteOrder::UInt32ToBytesLE(static_cast<std::uint32_t>(sampleRate * blockAlign)));
    Put16(header, 32, blockAlign);
    Put16(header, 34, bitsPerSample);
    Put(header, 36, StringToBytes("data"));
    Put(header, 40, ByteOrder::UInt32ToBytesLE(0));
    WriteBytes(header.data(), header.size());
}

// After the samples: a zero pad byte when their bytes are odd in number; then
// RIFF size (offset 4) = D + 36 + (D & 1) and data size (offset 40) = D.
void WAVFile::Close()
{
    const std::uint64_t sampleBytes = SampleBytes();
    if (sampleBytes & 1) {
        const std::uint8_t pad = 0;
        WriteBytes(&pad, 1);
    }
    if (samplesWritten != 0) {
        const std::uint32_t dataSize = DataSize(samplesWritten, blockAlign);
        output.Seek(4);
        const ByteVector riffSize = ByteOrder::UInt32ToBytesLE(dataSize + 36 + (dataSize & 1));
        WriteBytes(riffSize.data(), riffSize.size());
        output.Seek(40);
        const ByteVector dataSizeBytes = ByteOrder::UInt32ToBytesLE(dataSize);
        WriteBytes(dataSizeBytes.data(), dataSizeBytes.size());
    }
    output.Close();
}

void WAVFile::WriteBytes(const std::uint8_t* data, std::size_t size)
{
    output.Write(data, size);
}

} // namespace Ravik
