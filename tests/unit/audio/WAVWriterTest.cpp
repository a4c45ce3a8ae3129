/*
 * Runs PCM payloads through the WAV writer, and PCM and G.711 audio through the demuxer, and reads
 * the resulting files back byte by byte. Header fields are checked at fixed offsets: samples start
 * at byte 44 for PCM and at byte 58 for G.711, whose header is longer. Payloads are cut to whole
 * sample frames one by one, which decides the expected sizes. The header depends on totals known
 * only at the end, so tests that inspect a file call Finish or let the demuxer complete it first.
 */
#include "audio/WAVWriter.h"

#include "support/ByteReads.h"
#include "support/DemuxRun.h"
#include "support/FlvBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include "writer/Messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace Ravik {
namespace {

using Test::ReadFile;
using Test::TempDir;
using Test::FlvBuilder;
using Test::ReadLE16;
using Test::ReadLE32;

// Reads a four-character chunk name. The file must reach at least to offset + 4, so callers assert
// its size first.
std::string Text(const ByteVector& file, std::size_t offset)
{
    return std::string(file.begin() + static_cast<std::ptrdiff_t>(offset),
                       file.begin() + static_cast<std::ptrdiff_t>(offset + 4));
}

// Neighbouring bytes differ (1, 14, 27 and so on, modulo 256), so a lost or shifted byte shows up
// in a comparison.
ByteVector Samples(std::size_t count)
{
    ByteVector bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 13 + 1);
    }
    return bytes;
}

// The writer is destroyed at the end of the inner scope, before the file is read, while the
// directory still exists.
ByteVector Extract(int channels, int bits, int rate, const std::vector<ByteVector>& payloads, bool finish = true)
{
    TempDir dir;
    {
        std::vector<std::string> warnings;
        WAVWriter writer(dir.File("out.wav"), channels, bits, rate, warnings);
        for (const ByteVector& payload : payloads) {
            writer.WritePacket(payload, 0);
        }
        if (finish) {
            writer.Finish();
        }
    }
    return ReadFile(dir.File("out.wav"));
}

struct HeaderCase {
    const char* name;
    int channels, bits, rate;
    std::vector<ByteVector> payloads;
    std::uint32_t dataSize;
    std::size_t padBytes;
    std::uint32_t byteRate;
    unsigned blockAlign;
};

TEST(WAVWriterTest, HeaderStatesTheFormatAndTheSizes)
{
    // The block size is channels * bits / 8 and the byte rate is that times the sample rate:
    // 16-bit stereo at 44100 Hz gives 4 and 176400.
    const HeaderCase cases[] = {
        // 1001 bytes of samples: a pad byte follows, RIFF size 1038, 1046 bytes in all.
        {"8-bit mono, 1001 samples", 1, 8, 22050, {Samples(600), Samples(401)}, 1001, 1, 22050, 1},
        // Each payload is cut to whole frames on its own: 4097 gives 4096, 3 gives nothing.
        {"16-bit stereo", 2, 16, 44100, {Samples(4097), Samples(3), Samples(8)}, 4104, 0, 176400, 4},
        {"16-bit mono at 5512 Hz", 1, 16, 5512, {Samples(11)}, 10, 0, 11024, 2},
        {"8-bit stereo", 2, 8, 11025, {Samples(7)}, 6, 0, 22050, 2},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ByteVector file = Extract(c.channels, c.bits, c.rate, c.payloads);
        ASSERT_EQ(file.size(), 44 + c.dataSize + c.padBytes);
        EXPECT_EQ(Text(file, 0), "RIFF");
        // The RIFF size leaves out its own first 8 bytes, so 44 header bytes count as 36. It
        // includes the pad byte, which the data size at offset 40 does not.
        EXPECT_EQ(ReadLE32(file, 4), c.dataSize + 36 + c.padBytes);
        EXPECT_EQ(Text(file, 8), "WAVE");
        EXPECT_EQ(Text(file, 12), "fmt ");
        EXPECT_EQ(ReadLE32(file, 16), 16u);
        EXPECT_EQ(ReadLE16(file, 20), 1u);
        EXPECT_EQ(ReadLE16(file, 22), static_cast<unsigned>(c.channels));
        EXPECT_EQ(ReadLE32(file, 24), static_cast<std::uint32_t>(c.rate));
        EXPECT_EQ(ReadLE32(file, 28), c.byteRate);
        EXPECT_EQ(ReadLE16(file, 32), c.blockAlign);
        EXPECT_EQ(ReadLE16(file, 34), static_cast<unsigned>(c.bits));
        EXPECT_EQ(Text(file, 36), "data");
        EXPECT_EQ(ReadLE32(file, 40), c.dataSize);
        if (c.padBytes) {
            EXPECT_EQ(file.back(), 0);
        }
    }
}

TEST(WAVWriterTest, SamplesAreCopiedInWholeFrames)
{
    const ByteVector first = Samples(4097);
    const ByteVector second = Samples(6);
    const ByteVector file = Extract(2, 16, 44100, {first, second});
    // The odd byte of the first payload is dropped, not carried over, so the next frame starts
    // with the first byte of the second payload. Of that payload's 6 bytes, one frame of 4
    // remains.
    ByteVector expected(first.begin(), first.end() - 1);
    expected.insert(expected.end(), second.begin(), second.begin() + 4);
    EXPECT_EQ(ByteVector(file.begin() + 44, file.end()), expected);
}

TEST(WAVWriterTest, HeaderGoesOutWithTheFirstSamples)
{
    // No whole sample frame: no header either.
    EXPECT_TRUE(Extract(2, 16, 44100, {Samples(3), Samples(1)}).empty());
}

// 2 GiB of 8-bit mono samples, one frame more than the header can state: the sizes stop
// at the limit and a warning says so (WAVFileTest has the boundary).
TEST(WAVWriterSlowTest, PastTheSizeLimitTheSizesAreCappedWithAWarning)
{
    const std::uint64_t limitFrames = 2147483646 - 44;
    const ByteVector block(16 << 20, 0x80);
    {
        const std::uint64_t frames = limitFrames + 1;
        TempDir dir;
        std::vector<std::string> warnings;
        WAVWriter writer(dir.File("long.wav"), 1, 8, 44100, warnings);
        // At one byte per frame this writes 127 full blocks and a last piece of 16777171 bytes.
        // The minimum is taken in 64 bits before it is narrowed to size_t.
        for (std::uint64_t left = frames; left != 0;) {
            const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
            writer.WritePacket(ByteSpan(block.data(), piece), 0);
            left -= piece;
        }
        writer.Finish();
        // Only the header is read back, which avoids loading 2 GiB into memory.
        std::ifstream file(dir.File("long.wav"), std::ios::binary);
        std::uint8_t header[44];
        file.read(reinterpret_cast<char*>(header), sizeof header);
        EXPECT_EQ(ReadLE32(ByteVector(header, header + 44), 40), limitFrames);
        EXPECT_EQ(warnings, std::vector<std::string>{Messages::WavSizeLimit(dir.File("long.wav"))});
    }
}

TEST(WAVWriterTest, WriterDestroyedWithoutFinishLeavesNoFile)
{
    TempDir dir;
    {
        std::vector<std::string> warnings;
        WAVWriter writer(dir.File("cut.wav"), 1, 8, 11025, warnings);
        writer.WritePacket(Samples(5), 0);
    }
    // The directory must be empty: without Finish, destroying the writer leaves neither the output
    // nor a temporary file behind.
    EXPECT_EQ(Ravik::Test::ListDirectory(dir.Path()), std::vector<std::string>{});
}

TEST(WAVWriterTest, BothPCMFormatsGiveTheSameFile)
{
    TempDir dir;
    const ByteVector samples = Samples(1000);
    // Format 0 (platform byte order) and 3 (little endian), rate index 0, 16-bit stereo.
    std::vector<ByteVector> files;
    std::vector<std::vector<std::string>> warnings;
    for (std::uint8_t formatByte : {0x03, 0x33}) {
        // The byte is promoted to int, so the names are pcm3 and pcm51 and the two outputs cannot
        // overwrite each other.
        const std::string source = dir.File("pcm" + std::to_string(formatByte) + ".flv");
        FlvBuilder().Audio(formatByte, samples).Audio(formatByte, samples, 23).WriteTo(source);
        warnings.push_back(Ravik::Test::Demux(source, true, false, false).warnings);
        files.push_back(ReadFile(dir.File("pcm" + std::to_string(formatByte) + ".wav")));
    }
    EXPECT_EQ(files[0], files[1]);
    // Two payloads of 1000 bytes are whole frames of 4, so 2000 bytes follow the 44 of the header.
    ASSERT_EQ(files[0].size(), 2044u);
    EXPECT_EQ(ReadLE32(files[0], 24), 5512u);
    EXPECT_EQ(warnings[0], std::vector<std::string>{"PCM byte order unspecified, assuming little endian."});
    EXPECT_TRUE(warnings[1].empty());
}

TEST(WAVWriterTest, G711FromTheFLVHasItsFormatTagAndAFactChunk)
{
    const struct {
        std::uint8_t formatByte;
        unsigned formatTag;
    } cases[] = {{0x70, 6}, {0x82, 7}, {0x7F, 6}}; // the rate and size bits do not matter
    // The high four bits select the codec, 7 for A-law and 8 for mu-law, and bit 0 selects stereo.
    // The rate is 8000 Hz in all three cases, whatever the other bits say.
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.formatByte));
        TempDir dir;
        const std::string source = dir.File("g711.flv");
        const ByteVector first = Samples(160);
        const ByteVector second = Samples(81);
        FlvBuilder().Audio(c.formatByte, first, 0).Audio(c.formatByte, second, 20).WriteTo(source);
        Ravik::Test::Demux(source, true, false, false);
        const ByteVector file = ReadFile(dir.File("g711.wav"));
        const std::uint32_t channels = (c.formatByte & 1) ? 2 : 1;
        // Mono keeps 160 + 81 = 241 bytes. In stereo a frame has 2 bytes, so the second payload
        // shrinks to 80.
        const std::uint32_t dataSize = channels == 2 ? 240 : 241; // whole frames only
        // The 58 bytes are 12 for RIFF and WAVE, 26 for the format chunk, 12 for the fact chunk
        // and 8 for the data chunk's header. An odd data size adds a pad byte.
        ASSERT_EQ(file.size(), 58u + dataSize + (dataSize & 1));
        EXPECT_EQ(Text(file, 0), "RIFF");
        EXPECT_EQ(ReadLE32(file, 4), 50u + dataSize + (dataSize & 1));
        EXPECT_EQ(Text(file, 8), "WAVE");
        EXPECT_EQ(Text(file, 12), "fmt ");
        EXPECT_EQ(ReadLE32(file, 16), 18u);
        EXPECT_EQ(ReadLE16(file, 20), c.formatTag);
        EXPECT_EQ(ReadLE16(file, 22), channels);
        EXPECT_EQ(ReadLE32(file, 24), 8000u);
        EXPECT_EQ(ReadLE32(file, 28), 8000u * channels);
        EXPECT_EQ(ReadLE16(file, 32), channels);
        EXPECT_EQ(ReadLE16(file, 34), 8u);
        EXPECT_EQ(ReadLE16(file, 36), 0u);
        EXPECT_EQ(Text(file, 38), "fact");
        EXPECT_EQ(ReadLE32(file, 42), 4u);
        // The fact chunk counts samples per channel: 241 for mono, 240 / 2 = 120 for stereo.
        EXPECT_EQ(ReadLE32(file, 46), dataSize / channels);
        EXPECT_EQ(Text(file, 50), "data");
        EXPECT_EQ(ReadLE32(file, 54), dataSize);
        EXPECT_EQ(ByteVector(file.begin() + 58, file.begin() + 58 + 160), first);
    }
}

TEST(WAVWriterTest, G711SizeCapCountsTheLongerHeader)
{
    EXPECT_EQ(WAVFile::DataSize(2147483588, 1, WAVFile::nonPCMHeaderSize), 2147483588u); // 58 more make 2147483646
    EXPECT_EQ(WAVFile::DataSize(2147483589, 1, WAVFile::nonPCMHeaderSize), 2147483588u);
    // Twice 1073741795 is 2147483590, two bytes over the cap, so exactly one frame is cut.
    EXPECT_EQ(WAVFile::DataSize(1073741795, 2, WAVFile::nonPCMHeaderSize), 2147483588u);
}

} // namespace
} // namespace Ravik
