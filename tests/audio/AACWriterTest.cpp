/*
 * Drives AACWriter with hand-built FLV audio payloads and checks the bytes of the .aac file it
 * leaves behind. Configuration packets set the header fields, raw frame packets are expected to
 * come out as a 7-byte ADTS header plus the frame data, so order within a packet list matters.
 * Most tests decode the headers bit by bit and add up file sizes. The error cases drive the writer
 * by hand or run the whole program, because there a bad configuration stops the work partway.
 */
#include "audio/AACWriter.h"

#include "support/AudioExtraction.h"
#include "support/FlvBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace Ravik {
namespace {

using Test::ReadFile;
using Test::TempDir;
using Test::FlvBuilder;
using Test::ProcessResult;
using Test::RunTessaravine;

// The fields of a 7-byte ADTS header, read back from the file.
struct ADTSFields {
    unsigned syncword, id, layer, protectionAbsent, profile, sampleRateIndex, privateBit, channelConfig;
    unsigned originalCopy, home, copyrightBit, copyrightStart, frameLength, bufferFullness, rawBlocks;
};

// Packs the seven header bytes into the low 56 bits of one integer so that fields crossing byte
// borders can be cut out by bit position. The at() call throws if the header would run past the
// end of the file.
ADTSFields ReadADTS(const ByteVector& file, std::size_t offset)
{
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 7; ++i) {
        bits = (bits << 8) | file.at(offset + i);
    }
    // Positions count from the first bit of the header. For the frame length, take(30, 13) shifts
    // right by 13 and keeps 13 bits: bytes 0x80 0x19 0xFF give 25 * 8 + 7 = 207.
    const auto take = [&bits](int from, int count) { return static_cast<unsigned>((bits >> (56 - from - count)) & ((1u << count) - 1)); };
    return {take(0, 12), take(12, 1), take(13, 2), take(15, 1), take(16, 2), take(18, 4), take(22, 1), take(23, 3),
            take(26, 1), take(27, 1), take(28, 1), take(29, 1), take(30, 13), take(43, 11), take(54, 2)};
}

// Configuration packet: type 0, then object type (5 bits), frequency index (4), channels (4), 3 unused bits.
ByteVector Configuration(int objectType, int frequencyIndex, int channels)
{
    // For (2, 4, 2) this is 4096 + 512 + 16 = 0x1210, stored as 0x12 0x10. The two bytes after it
    // make the packet longer than these fields need.
    const int config = (objectType << 11) | (frequencyIndex << 7) | (channels << 3);
    return {0, static_cast<std::uint8_t>(config >> 8), static_cast<std::uint8_t>(config), 0x56, 0xE5};
}

// The length leaves out the leading type byte. The data bytes follow a wrapping pattern, so a
// shifted or truncated copy shows up in a comparison.
ByteVector RawFrame(std::size_t length, std::uint8_t type = 1)
{
    ByteVector payload(length + 1);
    payload[0] = type;
    for (std::size_t i = 1; i < payload.size(); ++i) {
        payload[i] = static_cast<std::uint8_t>(i * 7);
    }
    return payload;
}

using Test::Extraction;

Extraction Extract(const std::vector<ByteVector>& payloads)
{
    return Test::ExtractWith<AACWriter>(payloads);
}

TEST(AACWriterTest, ExampleHeaderForA200ByteLCFrame)
{
    const ByteVector frame = RawFrame(200);
    const Extraction out = Extract({Configuration(2, 4, 2), frame});

    // 200 data bytes plus the 7-byte header; the type byte is not written.
    ASSERT_EQ(out.file.size(), 207u);
    const ADTSFields h = ReadADTS(out.file, 0);
    EXPECT_EQ(h.syncword, 0xFFFu);
    EXPECT_EQ(h.id, 0u);
    EXPECT_EQ(h.layer, 0u);
    EXPECT_EQ(h.protectionAbsent, 1u);
    // The header stores the object type minus one, so LC, object type 2, reads back as 1.
    EXPECT_EQ(h.profile, 1u);
    EXPECT_EQ(h.sampleRateIndex, 4u);
    EXPECT_EQ(h.privateBit, 0u);
    EXPECT_EQ(h.channelConfig, 2u);
    EXPECT_EQ(h.originalCopy + h.home + h.copyrightBit + h.copyrightStart, 0u);
    EXPECT_EQ(h.frameLength, 207u);
    EXPECT_EQ(h.bufferFullness, 0x7FFu);
    EXPECT_EQ(h.rawBlocks, 0u);
    // The same header as whole bytes, which also guards against ReadADTS and the writer sharing a
    // mistake about bit positions.
    EXPECT_EQ(ByteVector(out.file.begin(), out.file.begin() + 7), (ByteVector{0xFF, 0xF1, 0x50, 0x80, 0x19, 0xFF, 0xFC}));
    EXPECT_EQ(ByteVector(out.file.begin() + 7, out.file.end()), ByteVector(frame.begin() + 1, frame.end()));
    EXPECT_TRUE(out.warnings.empty());
}

TEST(AACWriterTest, EachFrameTakesTheLatestConfiguration)
{
    const Extraction out = Extract({
        Configuration(2, 4, 2), RawFrame(0), RawFrame(10, 0xFF),
        ByteVector{0, 0x08},              // too short: ignored, the fields stay
        RawFrame(3, 2),
        Configuration(1, 11, 0), RawFrame(5), // Main profile, 8000 Hz, channels from the stream
    });
    // Each offset is the sum of the frame lengths before it: 7, then 7 + 17 = 24, then 24 + 10 =
    // 34, and 34 + 12 = 46 is the file size. The empty frame still gets a header, and types 0xFF
    // and 2 count as raw frames just as 1 does.
    const struct {
        std::size_t offset;
        unsigned profile, sampleRateIndex, channelConfig, frameLength;
    } expected[] = {{0, 1, 4, 2, 7}, {7, 1, 4, 2, 17}, {24, 1, 4, 2, 10}, {34, 0, 11, 0, 12}};
    ASSERT_EQ(out.file.size(), 46u);
    for (const auto& e : expected) {
        SCOPED_TRACE(e.offset);
        const ADTSFields h = ReadADTS(out.file, e.offset);
        EXPECT_EQ(h.syncword, 0xFFFu);
        EXPECT_EQ(h.profile, e.profile);
        EXPECT_EQ(h.sampleRateIndex, e.sampleRateIndex);
        EXPECT_EQ(h.channelConfig, e.channelConfig);
        EXPECT_EQ(h.frameLength, e.frameLength);
    }
}

TEST(AACWriterTest, ConfigurationsADTSCannotCarryEndTheRun)
{
    // Several rows break more than one rule to pin the order of the checks: profile, then sample
    // rate index, then channels.
    const struct {
        int objectType, frequencyIndex, channels;
        const char* message;
    } cases[] = {
        {0, 4, 2, "Unsupported AAC profile."},
        {5, 15, 7, "Unsupported AAC profile."}, // the profile is checked first
        {29, 4, 2, "Unsupported AAC profile."},
        {4, 13, 2, "Invalid AAC sample rate index."},
        {2, 15, 7, "Invalid AAC sample rate index."},
        {2, 4, 7, "Invalid AAC channel configuration."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        TempDir dir;
        std::vector<std::string> warnings;
        {
            // The inner block destroys the writer before the file is read back.
            AACWriter writer(dir.File("out.aac"), warnings);
            writer.WritePacket(Configuration(2, 4, 2), 0);
            writer.WritePacket(RawFrame(20), 0);
            try {
                writer.WritePacket(Configuration(c.objectType, c.frequencyIndex, c.channels), 0);
                // A non-fatal failure, so Finish still runs when no exception comes.
                ADD_FAILURE() << "no error";
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), c.message);
            }
            // The demuxer still finishes a writer that raised an input error.
            writer.Finish();
        }
        // The frame before the error stays.
        EXPECT_EQ(ReadFile(dir.File("out.aac")).size(), 27u);
    }
}

TEST(AACWriterTest, AnUnsupportedConfigurationEndsTheRunAndKeepsEarlierFrames)
{
    TempDir dir;
    const std::string source = dir.File("he.flv");
    FlvBuilder()
        .Audio(0xAF, Configuration(2, 4, 2))
        .Audio(0xAF, RawFrame(30), 0)
        .Audio(0xAF, Configuration(5, 4, 2), 23) // SBR
        .Audio(0xAF, RawFrame(30), 46)
        .WriteTo(source);
    const ProcessResult result = RunTessaravine({"-a", "-d", dir.Path(), source});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("Error: Unsupported AAC profile.\n"), std::string::npos) << result.output;
    // Only the first frame, 30 + 7 bytes, is in the file; the one at 46 ms comes after the error.
    EXPECT_EQ(ReadFile(dir.File("he.aac")).size(), 37u);
}

TEST(AACWriterTest, SkipsFramesItCannotDescribeAndSaysSo)
{
    const Extraction out = Extract({
        RawFrame(50), RawFrame(60),          // before any configuration
        Configuration(2, 3, 1),
        RawFrame(AACWriter::maxRawFrameLength), // 8191 bytes with its header: the largest
        RawFrame(AACWriter::maxRawFrameLength + 1), RawFrame(20000), RawFrame(70000),
        RawFrame(4),
    });
    // The length field has 13 bits, so 8184 + 7 = 8191 just fits, while one byte more would wrap
    // to 0. The last frame adds 4 + 7 = 11 bytes and shows that writing goes on after skipped
    // frames.
    ASSERT_EQ(out.file.size(), 8191u + 11);
    EXPECT_EQ(ReadADTS(out.file, 0).frameLength, 8191u);
    EXPECT_EQ(ReadADTS(out.file, 8191).frameLength, 11u);
    // Skipped frames are counted and reported once per reason, not once per frame.
    EXPECT_EQ(out.warnings, (std::vector<std::string>{
                                "Skipped 2 AAC frames that came before the stream's configuration.",
                                "Skipped 3 AAC frames longer than an ADTS header can describe (8184 bytes at most).",
                            }));
}

} // namespace
} // namespace Ravik
