// The Enhanced FLV audio writers fed with packets ffmpeg made, checked by ffmpeg,
// ffprobe, oggz-validate and opusinfo.
#include "audio/AACWriter.h"
#include "audio/FLACWriter.h"
#include "audio/OpusWriter.h"
#include "audio/RawAudioWriter.h"
#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/FlvTags.h"
#include "support/OggPages.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>

namespace Ravik {
namespace {

using Test::GeneratedFixture;
using Test::ReadFile;
using Test::RunShell;
using Test::ShellQuote;
using Test::TempDir;

// ReadStream fills extradata and packets, and the tests hand them to a writer as the sequence
// start and the coded frames, so both must hold exactly the bytes ffmpeg demuxed.
struct Stream {
    ByteVector extradata;
    std::vector<ByteVector> packets;
    std::uint64_t lastEnd = 0; // pts + duration of the last packet, in the stream's time base
};

// The audio packets of a file as ffmpeg demuxes them: sizes from ffprobe, bytes from
// the "data" muxer, which writes them back to back.
Stream ReadStream(const std::string& path, const TempDir& dir)
{
    Stream stream;
    const std::string data = dir.File("packets.bin");
    // The output has no packet boundaries, so they come from the ffprobe call below. Both commands
    // select a:0, which is why the n-th size belongs to the n-th slice of the bytes.
    EXPECT_EQ(RunShell("ffmpeg -nostdin -v error -y -i " + ShellQuote(path) + " -map 0:a:0 -c copy -f data "
                       + ShellQuote(data)).exitCode, 0);
    const ByteVector bytes = ReadFile(data);
    std::istringstream sizes(RunShell("ffprobe -v error -select_streams a:0 -show_entries packet=size -of csv=p=0 "
                                      + ShellQuote(path)).output);
    std::size_t offset = 0;
    std::string sizeLine;
    while (std::getline(sizes, sizeLine)) {
        // "248," and a blank line after it when the packet has side data
        if (sizeLine.empty() || !std::isdigit(static_cast<unsigned char>(sizeLine[0]))) {
            continue;
        }
        // std::stoul stops at the first character that is no digit, so "248," gives 248.
        const std::size_t size = std::stoul(sizeLine);
        EXPECT_LE(offset + size, bytes.size());
        // EXPECT_LE only records the failure and lets the function run on, so the loop must stop
        // here itself, or the iterators below would pass the end of bytes.
        if (offset + size > bytes.size()) {
            break;
        }
        stream.packets.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
        offset += size;
    }
    // Each byte must belong to a packet. With sizes 248 and 250 the offset ends at 498, and a
    // longer file means ffprobe listed fewer packets than ffmpeg wrote.
    EXPECT_EQ(offset, bytes.size());
    // extradata=, then lines "00000000: 4f70 7573 ...  OpusHead..", then a blank line.
    std::istringstream probe(RunShell("ffprobe -v error -select_streams a:0 -show_streams -show_data "
                                      + ShellQuote(path)).output);
    std::string line;
    bool inExtradata = false;
    while (std::getline(probe, line)) {
        if (line == "extradata=") {
            inExtradata = true;
        } else if (inExtradata && line.size() > 10 && line[8] == ':') {
            // The offset, colon and space take 10 characters. A full row is then 8 groups of 4 hex
            // digits with a space after each, 40 characters, so the cut leaves out the text
            // column, whose letters could pass for hex digits.
            const std::string hex = line.substr(10, 40);
            std::string digits;
            for (const char c : hex) {
                if (c != ' ') {
                    digits += c;
                }
            }
            // Two digits make one byte: "4f70 7573" has become "4f707573" and gives 4F 70 75 73.
            // The bound i + 1 skips a last digit without a partner.
            for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
                stream.extradata.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
            }
        } else {
            // Any line that is no dump row closes the block, so rows of another dump in the same
            // output are not appended to the extradata.
            inExtradata = false;
        }
    }
    return stream;
}

// The md5 of the decoded samples, priming and padding kept (no skip side data applied).
std::string PcmMd5(const std::string& path)
{
    // Both sides of a comparison become 16-bit PCM before hashing, so the container does not enter
    // the md5. Priming has to stay in, since containers differ in how they signal the samples to
    // skip.
    const auto result = RunShell("ffmpeg -nostdin -v error -flags2 +skip_manual -i " + ShellQuote(path)
                                 + " -map 0:a:0 -c:a pcm_s16le -f md5 - 2>/dev/null");
    if (result.exitCode != 0 || result.output.compare(0, 4, "MD5=") != 0) {
        return "decode failed: " + path; // never equal for two files
    }
    // The muxer prints "MD5=", 32 hex digits and a newline; the cut keeps only the digits.
    return result.output.substr(4, 32);
}

// The source goes through the very same decode as the output, so a difference in md5 comes from
// the files and not from the ffmpeg options.
std::string SourceMd5(const std::string& path)
{
    return PcmMd5(path);
}

// The verdict travels in the text: echo prints the tool's exit status after its own output is
// discarded, and only "0\n" counts. A tool that is not installed gives 127 and so false. The
// command line goes to the shell as it is, so callers must quote paths.
bool ToolAccepts(const std::string& commandLine)
{
    return RunShell(commandLine + " >/dev/null 2>&1; echo $?").output == "0\n";
}

struct OpusCase {
    const char* name;
    const char* arguments;
    // Compared with the channel count byte in the written head.
    int channels;
};

TEST(EnhancedAudioTest, OpusFromLibopusDecodesLikeTheSource)
{
    // The 5.1 clip asks for mapping family 1, so its head also carries a mapping table: 19 bytes,
    // two stream counts and six channel entries make 27. Mono and stereo cover the short head.
    const OpusCase cases[] = {
        {"opus-mono.mkv", "-f lavfi -i sine=frequency=440:duration=1.3:sample_rate=48000 -c:a libopus -b:a 48k", 1},
        {"opus-stereo.mkv",
         "-f lavfi -i aevalsrc=exprs='sin(440*2*PI*t)|0.5*sin(660*2*PI*t)':s=48000:d=1.3 -c:a libopus -b:a 96k", 2},
        {"opus-51.mkv",
         "-f lavfi -i aevalsrc=exprs='sin(440*2*PI*t)|sin(550*2*PI*t)|sin(660*2*PI*t)|0.3*sin(80*2*PI*t)|"
         "sin(770*2*PI*t)|sin(880*2*PI*t)':s=48000:d=1.3:c=5.1 -c:a libopus -mapping_family 1 -b:a 256k",
         6},
    };
    for (const OpusCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source =
            GeneratedFixture(c.name, std::string(c.arguments) + " -fflags +bitexact -flags:a +bitexact");
        TempDir dir;
        const Stream stream = ReadStream(source, dir);
        // 19 bytes is the length of an Opus head without a mapping table; anything shorter means
        // the extradata was not read properly, and the rest of the case would be pointless.
        ASSERT_GE(stream.extradata.size(), 19u);
        ASSERT_FALSE(stream.packets.empty());
        const std::string output = dir.File("out.opus");
        std::vector<std::string> warnings;
        {
            // The inner scope ends the writer's life before the file is read back. The calls keep
            // the order of a stream: the head, the packets, then Finish.
            OpusWriter writer(output, 77, warnings);
            writer.WriteSequenceStart(stream.extradata);
            for (const ByteVector& packet : stream.packets) {
                // The second argument is 0 for each packet, so the end position checked below
                // cannot come from it and has to follow from the packets themselves.
                writer.WritePacket(packet, 0);
            }
            writer.Finish();
        }
        EXPECT_TRUE(warnings.empty());
        EXPECT_TRUE(ToolAccepts("oggz-validate " + ShellQuote(output)));
        EXPECT_TRUE(ToolAccepts("opusinfo " + ShellQuote(output)));
        EXPECT_EQ(PcmMd5(output), SourceMd5(source));
        const std::vector<Ravik::Test::OggPage> pages = Ravik::Test::ParseOggPages(ReadFile(output));
        // The least a usable file has: a page for the head, one for the tags and one with audio.
        ASSERT_GE(pages.size(), 3u);
        EXPECT_EQ(pages[0].packets.at(0), stream.extradata);
        // Byte 9 follows the 8-byte magic and the version byte.
        EXPECT_EQ(pages[0].packets.at(0)[9], c.channels);
        // ffmpeg's own count of the stream's samples: its packets' durations at 48 kHz.
        const std::string durations = RunShell("ffprobe -v error -select_streams a:0 -show_entries packet=duration_time "
                                               "-of csv=p=0 " + ShellQuote(source) + " | awk '{s+=$1} END {printf \"%.0f\", s*48000}'")
                                          .output;
        // The granule position of the last page tells a player where the stream ends.
        EXPECT_EQ(std::to_string(pages.back().granulePosition), durations);
    }
}

ByteVector WithBlockHeader(const ByteVector& streamInfo)
{
    // A FLAC metadata block header: type 0, STREAMINFO, and a 24-bit big-endian length of 34. The
    // length is fixed, so the argument must be the bare 34-byte block; the record is then 38
    // bytes.
    ByteVector record{0x00, 0, 0, 34};
    record.insert(record.end(), streamInfo.begin(), streamInfo.end());
    return record;
}

TEST(EnhancedAudioTest, FlacAc3AndEac3DecodeLikeTheSource)
{
    // FLAC appears twice with the same source: once the sequence start is the extradata as it is,
    // once with a block header in front. Both forms must decode to the same samples.
    const struct {
        const char* name;
        const char* arguments;
        // A factory, because the writers' constructors differ: RawAudioWriter takes no warnings
        // vector, so for AC-3 and E-AC-3 the vector stays empty whatever happens.
        std::function<std::unique_ptr<IAudioWriter>(const std::string&, std::vector<std::string>&)> make;
        std::function<ByteVector(const ByteVector&)> sequenceStart; // nullptr: none
        const char* extension;
    } cases[] = {
        {"flac.mkv", "-f lavfi -i aevalsrc=exprs='sin(440*2*PI*t)|sin(660*2*PI*t)':s=44100:d=1.2 -c:a flac",
         [](const std::string& p, std::vector<std::string>& w) { return std::make_unique<FLACWriter>(p, w); },
         [](const ByteVector& e) { return e; }, "flac"},
        {"flac.mkv", "-f lavfi -i aevalsrc=exprs='sin(440*2*PI*t)|sin(660*2*PI*t)':s=44100:d=1.2 -c:a flac",
         [](const std::string& p, std::vector<std::string>& w) { return std::make_unique<FLACWriter>(p, w); },
         WithBlockHeader, "flac"},
        {"ac3.mkv", "-f lavfi -i aevalsrc=exprs='sin(440*2*PI*t)|sin(660*2*PI*t)':s=48000:d=1.2 -c:a ac3",
         [](const std::string& p, std::vector<std::string>&) { return std::make_unique<RawAudioWriter>(p); }, nullptr,
         "ac3"},
        {"eac3.mkv", "-f lavfi -i aevalsrc=exprs='sin(440*2*PI*t)|sin(660*2*PI*t)':s=48000:d=1.2 -c:a eac3",
         [](const std::string& p, std::vector<std::string>&) { return std::make_unique<RawAudioWriter>(p); }, nullptr,
         "eac3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = GeneratedFixture(c.name, std::string(c.arguments) + " -fflags +bitexact -flags:a +bitexact");
        TempDir dir;
        const Stream stream = ReadStream(source, dir);
        ASSERT_FALSE(stream.packets.empty());
        const std::string output = dir.File(std::string("out.") + c.extension);
        std::vector<std::string> warnings;
        {
            const std::unique_ptr<IAudioWriter> writer = c.make(output, warnings);
            // An empty std::function tests false here; calling it would throw. AC-3 and E-AC-3
            // take this way round and get packets only.
            if (c.sequenceStart) {
                writer->WriteSequenceStart(c.sequenceStart(stream.extradata));
            }
            for (const ByteVector& packet : stream.packets) {
                writer->WritePacket(packet, 0);
            }
            writer->Finish();
        }
        EXPECT_TRUE(warnings.empty());
        EXPECT_EQ(PcmMd5(output), SourceMd5(source));
    }
}

// ADTS header fields: profile (2 bits at 16), sampling frequency index (4 at 18), channels (3 at 23).
void ExpectADTS(const ByteVector& file, unsigned profile, unsigned rateIndex, unsigned channels)
{
    // Seven bytes is an ADTS header without CRC, and the checks below index up to byte 3. A failed
    // ASSERT leaves only this helper, and the calling test goes on.
    ASSERT_GE(file.size(), 7u);
    EXPECT_EQ(file[0], 0xFF);
    // The mask keeps the low four sync bits and the two layer bits, which must be 0. It ignores
    // the MPEG version bit and the CRC flag, so F0, F1, F8 and F9 all pass.
    EXPECT_EQ(file[1] & 0xF6, 0xF0);
    // ADTS stores the object type minus one, so LC, type 2, reads as 1.
    EXPECT_EQ(file[2] >> 6, profile);
    EXPECT_EQ((file[2] >> 2) & 15, rateIndex);
    // The three channel bits straddle two bytes. LC at index 6 in stereo has 0x58 in byte 2 and
    // the top bits 10 in byte 3: (0 << 2) | 2 = 2.
    EXPECT_EQ(((file[2] & 1) << 2) | (file[3] >> 6), channels);
}

TEST(EnhancedAudioTest, AacAndHEAACConfigurationsAroundLCFramesDecodeLikeTheSource)
{
    const std::string source = GeneratedFixture(
        "aac-lc.mp4", "-f lavfi -i aevalsrc=exprs='sin(440*2*PI*t)|sin(660*2*PI*t)':s=24000:d=1.2 -c:a aac -b:a 64k "
                      "-fflags +bitexact -flags:a +bitexact");
    TempDir dir;
    const Stream stream = ReadStream(source, dir);
    // LC at 24 kHz stereo: 00010 0110 0010 000, then ffmpeg's "no SBR" extension
    ASSERT_GE(stream.extradata.size(), 2u);
    // The hand-written SBR and PS records below describe this same core, so a clip with another
    // rate or channel count must stop the test here. Only two bytes are compared, since an
    // extension may follow.
    ASSERT_EQ(ByteVector(stream.extradata.begin(), stream.extradata.begin() + 2), (ByteVector{0x13, 0x10}));
    const struct {
        const char* what;
        ByteVector config;
        // How many warnings the writer must give: none for plain LC, one where the record
        // announces SBR or PS.
        std::size_t warnings;
    } cases[] = {
        {"mp4a, LC", stream.extradata, 0},
        // SBR: 00101 0110 0010, extension 0011 (48 kHz), core 00010
        {"mp4a, SBR over the LC core", {0x2B, 0x11, 0x88}, 1},
        // PS: 11101 0110 0010, extension 0011, core 00010
        {"mp4a, PS over the LC core", {0xEB, 0x11, 0x88}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string output = dir.File("out.aac");
        std::vector<std::string> warnings;
        {
            AACWriter writer(output, warnings);
            writer.WriteSequenceStart(c.config);
            for (const ByteVector& packet : stream.packets) {
                writer.WritePacket(packet, 0);
            }
            writer.Finish();
        }
        EXPECT_EQ(warnings.size(), c.warnings);
        const ByteVector file = ReadFile(output);
        // The same header is expected for all three records: LC, index 6 (24 kHz), stereo. The 48
        // kHz extension rate of the SBR and PS records must not reach the ADTS header.
        ExpectADTS(file, 1, 6, 2);
        EXPECT_EQ(PcmMd5(output), SourceMd5(source));
        const auto probe = RunShell("ffprobe -v error -show_entries stream=codec_name,profile,sample_rate,channels "
                                    "-of csv=p=0 " + ShellQuote(output));
        EXPECT_EQ(probe.output, "aac,LC,24000,2\n");
    }
}

TEST(EnhancedAudioTest, G711FlvBecomesAWavThatDecodesLikeTheFlv)
{
    for (const char* codec : {"pcm_alaw", "pcm_mulaw"}) {
        SCOPED_TRACE(codec);
        const std::string source = GeneratedFixture(
            std::string("g711-") + codec + ".flv",
            std::string("-f lavfi -i sine=frequency=300:duration=1.1:sample_rate=8000 -c:a ") + codec
                + " -ar 8000 -fflags +bitexact -f flv");
        TempDir dir;
        // The program runs on a copy, and its call.wav is looked for beside that copy in the
        // temporary directory, not beside the cached fixture.
        const std::string copy = dir.File("call.flv");
        const ByteVector bytes = ReadFile(source);
        Ravik::Test::WriteFile(copy, bytes);
        const auto result = Ravik::Test::RunTessaravine({"-a", copy});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        const std::string output = dir.File("call.wav");
        EXPECT_EQ(PcmMd5(output), SourceMd5(source));
        const auto probe = RunShell("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 "
                                    + ShellQuote(output));
        // The codec name must survive: the WAV has to hold the A-law or mu-law samples themselves,
        // since a conversion to linear PCM could decode to the same md5.
        EXPECT_EQ(probe.output, std::string(codec) + ",8000,1\n");
    }
}

// The shared sample's Opus stream: its Enhanced FLV audio tags walked here, format 9, FourCC "Opus".
TEST(EnhancedAudioTest, SampleOpusDecodesLikeAnOggOpusRebuiltFromItsPackets)
{
    REQUIRE_SAMPLES(samples);
    const std::string sample = samples + "/exav01-exopus-testsrc-ertmp.flv";
    ByteVector head;
    ByteVector channelConfig;
    std::vector<ByteVector> packets;
    for (const Ravik::Test::FlvTag& tag : Ravik::Test::ReadFlvTags(sample)) {
        // byte 0: sound format 9 | packet type (0 SequenceStart, 1 CodedFrames, 4 MultichannelConfig);
        // bytes 1-4 FourCC
        if (tag.type != 8 || tag.body.size() < 5 || (tag.body[0] >> 4) != 9) {
            continue;
        }
        ASSERT_EQ(std::string(tag.body.begin() + 1, tag.body.begin() + 5), "Opus");
        const ByteVector body(tag.body.begin() + 5, tag.body.end());
        const int packetType = tag.body[0] & 15;
        // Other packet types fail the test instead of being dropped, so a sample with new kinds of
        // messages cannot pass half read.
        ASSERT_TRUE(packetType == 0 || packetType == 1 || packetType == 4) << packetType;
        // A later sequence start replaces an earlier one, so the last head in the file is the one
        // used.
        if (packetType == 0) {
            head = body;
        } else if (packetType == 4) {
            channelConfig = body;
        } else if (packetType == 1 && !body.empty()) {
            packets.push_back(body);
        }
    }
    ASSERT_FALSE(packets.empty());
    TempDir dir;
    const std::string output = dir.File("out.opus");
    std::vector<std::string> warnings;
    {
        OpusWriter writer(output, 5, warnings);
        // The channel configuration goes in ahead of the head, and also when the sample has none;
        // the record is then empty.
        writer.WriteChannelConfig(channelConfig);
        writer.WriteSequenceStart(head);
        for (const ByteVector& packet : packets) {
            writer.WritePacket(packet, 0);
        }
        writer.Finish();
    }
    EXPECT_TRUE(warnings.empty());
    EXPECT_TRUE(ToolAccepts("oggz-validate " + ShellQuote(output)));
    EXPECT_TRUE(ToolAccepts("opusinfo " + ShellQuote(output)));

    // The rebuilt file: one page per packet, granules from ffprobe's reading of our file
    // do not enter; every page carries the packet count times 20 ms, which a decoder ignores.
    ByteVector rebuilt;
    // Builds one Ogg page around one packet: 27 header bytes, the lacing values, then the data.
    // The segment count is a single byte, so a packet may need at most 255 lacing values, which
    // allows 65024 bytes.
    const auto page = [&rebuilt](const ByteVector& packet, std::uint8_t type, std::uint32_t sequence,
                                 std::uint64_t granule) {
        ByteVector p = StringToBytes("OggS");
        p.push_back(0);
        p.push_back(type);
        for (int i = 0; i < 8; ++i) {
            p.push_back(static_cast<std::uint8_t>(granule >> (8 * i)));
        }
        // Serial number, page sequence and a zero checksum, little-endian. The checksum is
        // computed over the page with this field at zero, so it can only be filled in afterwards.
        for (const std::uint32_t v : {std::uint32_t{9}, sequence, std::uint32_t{0}}) {
            for (int i = 0; i < 4; ++i) {
                p.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
            }
        }
        std::size_t left = packet.size();
        ByteVector lacing;
        while (left >= 255) {
            lacing.push_back(255);
            left -= 255;
        }
        // A value below 255 ends the packet, so it is written even when nothing is left: 600 bytes
        // give 255, 255, 90, and 255 bytes give 255, 0.
        lacing.push_back(static_cast<std::uint8_t>(left));
        p.push_back(static_cast<std::uint8_t>(lacing.size()));
        p.insert(p.end(), lacing.begin(), lacing.end());
        p.insert(p.end(), packet.begin(), packet.end());
        const std::uint32_t crc = Ravik::Test::BitwiseOggCrc32(p);
        for (int i = 0; i < 4; ++i) {
            // The checksum sits after 4 + 1 + 1 + 8 + 4 + 4 = 22 bytes.
            p[22 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (8 * i));
        }
        rebuilt.insert(rebuilt.end(), p.begin(), p.end());
    };
    ByteVector tags = StringToBytes("OpusTags");
    // Eight zero bytes are two 32-bit fields: an empty vendor string and no comments.
    tags.insert(tags.end(), 8, 0);
    ASSERT_GE(head.size(), 19u);
    // Header type 2 marks the first page of the stream; type 4 below marks the last.
    page(head, 2, 0, 0);
    page(tags, 0, 1, 0);
    for (std::size_t i = 0; i < packets.size(); ++i) {
        // Pages 0 and 1 are the headers, so packet i goes on page i + 2. At 48 kHz 20 ms are 960
        // samples: the third packet is page 4 with granule 2880.
        page(packets[i], i + 1 == packets.size() ? 4 : 0, static_cast<std::uint32_t>(i + 2), 960 * (i + 1));
    }
    const std::string reference = dir.File("reference.opus");
    Ravik::Test::WriteFile(reference, rebuilt);
    EXPECT_EQ(PcmMd5(output), PcmMd5(reference));
}

} // namespace
} // namespace Ravik
