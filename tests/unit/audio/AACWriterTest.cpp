/*
 * Tests pass AAC payloads to a writer and then judge the ADTS file it leaves on disk, a 7-byte
 * header plus raw data per frame. Payloads made by Configuration, Bits and RawFrame go through
 * Feed, which splits them into configurations and frames; Extract wraps this for a whole stream
 * and returns file and warnings, and ReadADTS decodes the header at a given offset. Order matters:
 * a frame is described by the configuration before it, and Finish and the writer's destruction
 * come before the file is read.
 */
#include "audio/AACWriter.h"
#include "flv/TagParser.h"

#include "support/AudioExtraction.h"
#include "support/DemuxRun.h"
#include "support/FlvBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "util/OutputFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <stdexcept>

namespace Ravik {
namespace {

using Test::ReadFile;
using Test::TempDir;
using Test::FlvBuilder;

// The fields of a 7-byte ADTS header, read back from the file.
struct ADTSFields {
    unsigned syncword, id, layer, protectionAbsent, profile, sampleRateIndex, privateBit, channelConfig;
    unsigned originalCopy, home, copyrightBit, copyrightStart, frameLength, bufferFullness, rawBlocks;
};

// The seven bytes are packed big-endian into the low 56 bits of one integer, so fields that cross
// byte borders need no special handling. The offset must be where a header starts; at() throws if
// the file ends inside it.
ADTSFields ReadADTS(const ByteVector& file, std::size_t offset)
{
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 7; ++i) {
        bits = (bits << 8) | file.at(offset + i);
    }
    // Bit positions count from the header's most significant bit. The frame length is take(30,
    // 13): shift right by 56 - 30 - 13 = 13, then keep 13 bits.
    const auto take = [&bits](int from, int count) { return static_cast<unsigned>((bits >> (56 - from - count)) & ((1u << count) - 1)); };
    return {take(0, 12), take(12, 1), take(13, 2), take(15, 1), take(16, 2), take(18, 4), take(22, 1), take(23, 3),
            take(26, 1), take(27, 1), take(28, 1), take(29, 1), take(30, 13), take(43, 11), take(54, 2)};
}

// Configuration packet: type 0, then object type (5 bits), frequency index (4), channels (4), 3 unused bits.
ByteVector Configuration(int objectType, int frequencyIndex, int channels)
{
    // For LC, 44.1 kHz, stereo: (2 << 11) | (4 << 7) | (2 << 3) = 0x1210, stored as the bytes 0x12
    // and 0x10.
    const int config = (objectType << 11) | (frequencyIndex << 7) | (channels << 3);
    return {0, static_cast<std::uint8_t>(config >> 8), static_cast<std::uint8_t>(config), 0x56, 0xE5};
}

// The length leaves out the type byte, so RawFrame(0) is a lone type byte. The pattern i * 7
// modulo 256 repeats only after 256 bytes, which lets a comparison catch shifted or lost data.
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

// Hands a legacy AAC tag body after its first byte to the writer as the tag parser
// and the router do: packet type 0 as the configuration, any other as a raw frame.
void Feed(AACWriter& writer, const ByteVector& payload, std::uint32_t timestamp)
{
    TagParser parser;
    for (const TagPacket& packet : parser.Parse(8, 0xAF, payload, timestamp)) {
        if (packet.packetType == 0) {
            writer.WriteSequenceStart(packet.payload);
        } else {
            writer.WritePacket(packet.payload, packet.timestamp);
        }
    }
}

Extraction Extract(const std::vector<ByteVector>& payloads)
{
    TempDir dir;
    Extraction result;
    {
        // The writer adds to result.warnings as it runs, so result is declared outside its block.
        // Leaving the block destroys the writer before the file is read back.
        AACWriter writer(dir.File("out.aac"), result.warnings);
        for (const ByteVector& payload : payloads) {
            Feed(writer, payload, 0);
        }
        writer.Finish();
    }
    result.file = ReadFile(dir.File("out.aac"));
    return result;
}

TEST(AACWriterTest, ExampleHeaderForA200ByteLCFrame)
{
    const ByteVector frame = RawFrame(200);
    const Extraction out = Extract({Configuration(2, 4, 2), frame});

    ASSERT_EQ(out.file.size(), 207u);
    const ADTSFields h = ReadADTS(out.file, 0);
    EXPECT_EQ(h.syncword, 0xFFFu);
    EXPECT_EQ(h.id, 0u);
    EXPECT_EQ(h.layer, 0u);
    EXPECT_EQ(h.protectionAbsent, 1u);
    // The header holds the object type less one: LC is 2, so 1 is stored.
    EXPECT_EQ(h.profile, 1u);
    EXPECT_EQ(h.sampleRateIndex, 4u);
    EXPECT_EQ(h.privateBit, 0u);
    EXPECT_EQ(h.channelConfig, 2u);
    EXPECT_EQ(h.originalCopy + h.home + h.copyrightBit + h.copyrightStart, 0u);
    EXPECT_EQ(h.frameLength, 207u);
    EXPECT_EQ(h.bufferFullness, 0x7FFu);
    EXPECT_EQ(h.rawBlocks, 0u);
    // The same fields as bytes. The length 207 is spread over three of them: its top two bits end
    // the fourth byte (0x80), 207 >> 3 = 25 is 0x19, and the low three bits, 111, open the 0xFF
    // that follows.
    EXPECT_EQ(ByteVector(out.file.begin(), out.file.begin() + 7), (ByteVector{0xFF, 0xF1, 0x50, 0x80, 0x19, 0xFF, 0xFC}));
    EXPECT_EQ(ByteVector(out.file.begin() + 7, out.file.end()), ByteVector(frame.begin() + 1, frame.end()));
    EXPECT_TRUE(out.warnings.empty());
}

TEST(AACWriterTest, EachFrameTakesTheLatestConfiguration)
{
    const Extraction out = Extract({
        Configuration(2, 4, 2), RawFrame(0), RawFrame(10, 0xFF), // an empty frame: nothing to write
        ByteVector{0, 0x08},              // too short: ignored, the fields stay
        RawFrame(3, 2),
        Configuration(1, 11, 0), RawFrame(5), // Main profile, 8000 Hz, channels from the stream
    });
    // Rows chain by offset: 7 + 10 = 17 bytes, then 7 + 3 = 10 from offset 17, then 7 + 5 = 12
    // from 27, 39 in total. The second row still shows the first configuration because the
    // two-byte one did not replace it. Packet types 0xFF and 2 count as raw frames just as 1 does.
    const struct {
        std::size_t offset;
        unsigned profile, sampleRateIndex, channelConfig, frameLength;
    } expected[] = {{0, 1, 4, 2, 17}, {17, 1, 4, 2, 10}, {27, 0, 11, 0, 12}};
    ASSERT_EQ(out.file.size(), 39u);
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

// Frames built in place in the output buffer, and those that do not fit in what is left
// of it (written piece by piece), give the same headers and bytes.
TEST(AACWriterTest, FramesAcrossManyOutputBuffersKeepTheirHeadersAndBytes)
{
    std::vector<ByteVector> payloads = {Configuration(2, 4, 2)};
    // The sizes step through 0 to 8184 in a scattered order: 2719 at i = 1, then 5438, 8157 and
    // 2691. 2719 and 8185 share no factor, so none of these 399 frames is empty; an empty one
    // would leave no header and break the walk below.
    for (std::size_t i = 1; payloads.size() < 400; ++i) {
        // Types run from 1 to 3 and never hit 0, which would turn a frame into a configuration.
        payloads.push_back(RawFrame((i * 2719) % (AACWriter::maxRawFrameLength + 1), static_cast<std::uint8_t>(1 + i % 3)));
    }
    const Extraction out = Extract(payloads);
    std::size_t offset = 0;
    for (std::size_t i = 1; i < payloads.size(); ++i) {
        SCOPED_TRACE(i);
        const ADTSFields h = ReadADTS(out.file, offset);
        // ASSERT rather than EXPECT, since the next offset comes from this header's length and one
        // wrong value would make the rest meaningless.
        ASSERT_EQ(h.syncword, 0xFFFu);
        ASSERT_EQ(h.profile, 1u);
        // The payload counts its type byte, which is not written: size - 1 + 7 = size + 6.
        ASSERT_EQ(h.frameLength, payloads[i].size() + 6);
        ASSERT_EQ(h.bufferFullness, 0x7FFu);
        ASSERT_EQ(ByteVector(out.file.begin() + offset + 7, out.file.begin() + offset + h.frameLength),
                  ByteVector(payloads[i].begin() + 1, payloads[i].end()));
        offset += h.frameLength;
    }
    EXPECT_EQ(offset, out.file.size());
    // Guards the test's purpose: the output must span more than ten buffers for frames to meet
    // buffer ends at many positions.
    EXPECT_GT(offset, 10 * OutputFile::bufferSize);
}

TEST(AACWriterTest, RatesAndChannelsADTSCannotCarryEndTheRun)
{
    const struct {
        int objectType, frequencyIndex, channels;
        const char* message;
    } cases[] = {
        {4, 13, 2, "Invalid AAC sample rate index."},
        {2, 15, 7, "Invalid AAC sample rate index."}, // the rate is checked before the channels
        {2, 4, 7, "Invalid AAC channel configuration."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        TempDir dir;
        std::vector<std::string> warnings;
        {
            AACWriter writer(dir.File("out.aac"), warnings);
            Feed(writer, Configuration(2, 4, 2), 0);
            // This valid frame makes the 7 + 20 = 27 bytes that must survive the error.
            Feed(writer, RawFrame(20), 0);
            try {
                // The error comes from the configuration itself, with no frame needed after it.
                Feed(writer, Configuration(c.objectType, c.frequencyIndex, c.channels), 0);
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

// An AudioSpecificConfig from (value, bit count) fields, most significant bit first, zero-padded.
ByteVector Bits(std::initializer_list<std::pair<unsigned, int>> fields)
{
    // For {5, 5}, {6, 4}, {2, 4}, {3, 4}, {2, 5} the bits 00101 0110 0010 0011 00010 fill 0x2B,
    // 0x11 and 0x88, with two zero bits as padding.
    ByteVector bytes;
    int used = 0;
    for (const auto& field : fields) {
        for (int bit = field.second - 1; bit >= 0; --bit) {
            if (used % 8 == 0) {
                bytes.push_back(0);
            }
            bytes.back() = static_cast<std::uint8_t>(bytes.back() | (((field.first >> bit) & 1) << (7 - used % 8)));
            ++used;
        }
    }
    return bytes;
}

ByteVector WithPacketType(ByteVector config)
{
    config.insert(config.begin(), 0);
    return config;
}

const char* const heAACWarning = "HE-AAC audio is written as ADTS with its core object type and sampling rate; "
                                 "players that know implicit SBR/PS signalling play it at the full rate.";

TEST(AACWriterTest, HEAACIsWrittenWithItsCoreAndOtherProfilesAreNotExtracted)
{
    const struct {
        const char* what;
        ByteVector config;
        bool written;
        // Zero in the cases that write nothing, where they are not compared.
        unsigned profile, sampleRateIndex, channelConfig;
        std::string warning;
    } cases[] = {
        {"SBR over LC, 24 kHz core", Bits({{5, 5}, {6, 4}, {2, 4}, {3, 4}, {2, 5}}), true, 1, 6, 2, heAACWarning},
        {"PS over LC, mono core", Bits({{29, 5}, {6, 4}, {1, 4}, {3, 4}, {2, 5}}), true, 1, 6, 1, heAACWarning},
        {"SBR, explicit extension rate", Bits({{5, 5}, {7, 4}, {2, 4}, {15, 4}, {44100, 24}, {2, 5}}), true, 1, 7, 2,
         heAACWarning},
        {"SBR over Main", Bits({{5, 5}, {8, 4}, {1, 4}, {5, 4}, {1, 5}}), true, 0, 8, 1, heAACWarning},
        {"object type 0", Bits({{0, 5}, {4, 4}, {2, 4}}), false, 0, 0, 0,
         "Unsupported AAC profile (audio object type 0): the audio stream is not extracted."},
        {"ER AAC LD", Bits({{23, 5}, {3, 4}, {2, 4}}), false, 0, 0, 0,
         "Unsupported AAC profile (audio object type 23): the audio stream is not extracted."},
        {"escaped type 42 (USAC)", Bits({{31, 5}, {10, 6}, {3, 4}, {2, 4}}), false, 0, 0, 0,
         "Unsupported AAC profile (audio object type 42): the audio stream is not extracted."},
        {"SBR over BSAC", Bits({{5, 5}, {6, 4}, {2, 4}, {3, 4}, {22, 5}}), false, 0, 0, 0,
         "Unsupported AAC profile (audio object type 5): the audio stream is not extracted."},
        {"SBR without its core", Bits({{5, 5}, {6, 4}, {2, 4}}), false, 0, 0, 0,
         "Unsupported AAC profile (audio object type 5): the audio stream is not extracted."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Both routes must give the same file: false goes through the parser with a type byte in
        // front, true calls the writer directly with bare data.
        for (const bool enhanced : {false, true}) {
            TempDir dir;
            std::vector<std::string> warnings;
            const std::string path = dir.File("out.aac");
            // In the run's folder, where a file that receives nothing is never made.
            OutputFolder folder(open(dir.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC), dir.Path() + "/", {});
            {
                AACWriter writer(path, warnings);
                const ByteVector frame = RawFrame(40);
                if (enhanced) {
                    writer.WriteSequenceStart(c.config);
                    writer.WritePacket(ByteVector(frame.begin() + 1, frame.end()), 0);
                    writer.WritePacket(ByteVector(frame.begin() + 1, frame.end()), 23);
                } else {
                    Feed(writer, WithPacketType(c.config), 0);
                    Feed(writer, frame, 0);
                    Feed(writer, frame, 23);
                }
                writer.Finish();
            }
            folder.Commit();
            // Comparing the full list proves one warning per stream, although two frames follow
            // the configuration.
            EXPECT_EQ(warnings, std::vector<std::string>{c.warning});
            ASSERT_EQ(Ravik::Test::FileExists(path), c.written);
            if (c.written) {
                const ByteVector file = ReadFile(path);
                ASSERT_EQ(file.size(), 2u * 47);
                for (const std::size_t offset : {0, 47}) {
                    const ADTSFields h = ReadADTS(file, offset);
                    EXPECT_EQ(h.syncword, 0xFFFu);
                    EXPECT_EQ(h.profile, c.profile);
                    EXPECT_EQ(h.sampleRateIndex, c.sampleRateIndex);
                    EXPECT_EQ(h.channelConfig, c.channelConfig);
                    EXPECT_EQ(h.frameLength, 47u);
                }
            }
        }
    }
}

TEST(AACWriterTest, AnUnsupportedConfigurationInMidStreamStopsTheAudioOnlyAndTheRunGoesOn)
{
    TempDir dir;
    const std::string source = dir.File("he.flv");
    FlvBuilder()
        .Audio(0xAF, Configuration(2, 4, 2))
        .Video(0x12, {0, 0, 0, 0}, 0)
        .Audio(0xAF, RawFrame(30), 0)
        .Audio(0xAF, WithPacketType(Bits({{23, 5}, {4, 4}, {2, 4}})), 23) // ER AAC LD
        .Audio(0xAF, RawFrame(30), 46)
        .Video(0x22, {0, 0, 0, 0}, 40)
        .WriteTo(source);
    const std::vector<std::string> warnings = Ravik::Test::Demux(source, true, true, false).warnings;
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(),
                         "Unsupported AAC profile (audio object type 23) in mid-stream: "
                         "the audio after it is not extracted."),
              1);
    // 7 + 30 bytes: the frame at 46 ms, after the unsupported configuration, is missing.
    EXPECT_EQ(ReadFile(dir.File("he.aac")).size(), 37u);
    EXPECT_TRUE(Ravik::Test::FileExists(dir.File("he.avi")));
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
    // The largest length the 13-bit field holds is 8191 = 8184 + 7; one byte more would need 8192.
    // The second frame kept is 4 + 7 = 11 bytes, showing that skipped frames leave no gap and do
    // not stop the stream.
    ASSERT_EQ(out.file.size(), 8191u + 11);
    EXPECT_EQ(ReadADTS(out.file, 0).frameLength, 8191u);
    EXPECT_EQ(ReadADTS(out.file, 8191).frameLength, 11u);
    // One line per reason with a count: the frames of 50 and 60 bytes came early, and those of
    // 8185, 20000 and 70000 are too long.
    EXPECT_EQ(out.warnings, (std::vector<std::string>{
                                "Skipped 2 AAC frames that came before the stream's configuration.",
                                "Skipped 3 AAC frames longer than an ADTS header can describe (8184 bytes at most).",
                            }));
}

} // namespace
} // namespace Ravik
