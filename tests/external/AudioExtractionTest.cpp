// Audio extraction checked with ffmpeg and ffprobe: FLV files that ffmpeg makes from
// synthetic sources are extracted with "-a", and the extracted file must decode to the
// same samples as the FLV's own audio stream.
#include "support/ByteReads.h"
#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/XingFrame.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <sstream>

namespace Ravik {
namespace {

using Test::DecodedMd5;
using Test::GeneratedFixture;
using Test::ProcessResult;
using Test::ReadFile;
using Test::ReadLE32;
using Test::RunShell;
using Test::ShellQuote;
using Test::TempDir;
using Test::ReadXingFrame;
using Test::RunTessaravine;
using Test::XingFrame;

// Keeps encoder and muxer from writing version strings and other varying data, so fixtures come
// out reproducible. The leading space lets it be appended straight to other options.
const std::string bitexact = " -fflags +bitexact -flags +bitexact";

// Makes a fixture from one of ffmpeg's signal generators. The source is quoted for the shell; the
// codec text is not, because it holds several options that must be split into words.
std::string Synthetic(const std::string& name, const std::string& source, const std::string& codec)
{
    return GeneratedFixture(name, "-f lavfi -i " + ShellQuote(source) + " " + codec + bitexact);
}

// ffprobe's "key=value" lines for the given entries, first occurrence of each key.
std::map<std::string, std::string> Probe(const std::string& path, const std::string& entries)
{
    const ProcessResult result =
        RunShell("ffprobe -v error -show_entries " + entries + " -of default=nw=1 " + ShellQuote(path));
    std::map<std::string, std::string> values;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        // Splits at the first equals sign, so a value may contain others. Lines without one are
        // passed over.
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
            values.emplace(line.substr(0, equals), line.substr(equals + 1));
        }
    }
    return values;
}

// Keeps the run's output next to the expected path, so that a failed check can print what the
// program said.
struct Extracted {
    ProcessResult run;
    std::string path;
};

// Runs "tessaravine -a -d <dir> <flv>" and names the file it should have made.
Extracted ExtractAudio(const std::string& flv, const TempDir& dir, const std::string& extension)
{
    Extracted result;
    result.run = RunTessaravine({"-a", "-d", dir.Path(), flv});
    // Without a slash, find_last_of gives npos, and adding 1 wraps to 0, which keeps the whole
    // name.
    const std::string file = flv.substr(flv.find_last_of('/') + 1);
    result.path = dir.File(file.substr(0, file.rfind('.')) + extension);
    return result;
}

// A property that ffprobe did not report counts as empty text, so the check fails with a readable
// message where at() alone would throw.
void ExpectStream(const std::string& path, const std::string& codec, int sampleRate, int channels)
{
    const auto stream = Probe(path, "stream=codec_name,sample_rate,channels");
    EXPECT_EQ(stream.count("codec_name") ? stream.at("codec_name") : "", codec);
    EXPECT_EQ(stream.count("sample_rate") ? stream.at("sample_rate") : "", std::to_string(sampleRate));
    EXPECT_EQ(stream.count("channels") ? stream.at("channels") : "", std::to_string(channels));
}

void ExpectSameSamples(const std::string& flv, const std::string& extracted)
{
    const std::string expected = DecodedMd5(flv, "a");
    // An MD5 in hex has 32 characters. Anything else is not a checksum, and two runs failing with
    // the same text must not count as equal samples.
    ASSERT_EQ(expected.size(), 32u) << expected;
    EXPECT_EQ(DecodedMd5(extracted, "a"), expected);
}

// ---- MP3 -------------------------------------------------------------------

enum class VBRHeader { None, Xing, TooLate };

// The header field says what the extracted file should show: no VBR header, a Xing frame, or the
// warning that the bit rate changed too late to add one.
struct MP3Case {
    const char* name;
    int sampleRate;
    int channels;
    VBRHeader header;
};

// GoogleTest finds this by argument type and uses it to print the parameter of a failing test.
void PrintTo(const MP3Case& c, std::ostream* os)
{
    *os << c.name;
}

// Builds the stream that leads to the expected header: constant bit rate for None, variable for
// Xing, and a single late change for TooLate.
std::string MP3Fixture(const MP3Case& c)
{
    const std::string name = std::string("audio-") + c.name + ".flv";
    const std::string rate = std::to_string(c.sampleRate);
    const std::string channels = " -ac " + std::to_string(c.channels);
    if (c.header == VBRHeader::None) {
        // 5 s at 128 kbit/s: past the 64 KiB hold-back.
        return Synthetic(name, "sine=frequency=440:sample_rate=" + rate + ":duration=5",
                         channels + " -c:a libmp3lame -b:a 128k");
    }
    // Quality mode makes the encoder choose a bit rate for each frame. The fixed seed gives the
    // same noise every time.
    if (c.header == VBRHeader::Xing) {
        return Synthetic(name, "anoisesrc=color=pink:seed=7:amplitude=0.5:sample_rate=" + rate + ":duration=2",
                         channels + " -c:a libmp3lame -q:a 2");
    }
    // 80 KiB at 128 kbit/s, then a second at 64 kbit/s: the change comes after 64 KiB.
    const std::string raw = " -write_xing 0 -id3v2_version 0";
    // Both parts are made without Xing frame and ID3 tag, so nothing but audio frames lies at the
    // join. Five seconds at 128 kbit/s are 80,000 bytes, more than the 65,536 that are held back.
    const std::string first = Synthetic("audio-late-first.mp3", "sine=frequency=440:sample_rate=" + rate + ":duration=5",
                                        channels + " -c:a libmp3lame -b:a 128k" + raw);
    const std::string second = Synthetic("audio-late-second.mp3", "sine=frequency=660:sample_rate=" + rate + ":duration=1",
                                         channels + " -c:a libmp3lame -b:a 64k" + raw);
    // The parts are joined as bytes and copied without encoding again, which would level out the
    // two bit rates.
    return GeneratedFixture(name, "-i " + ShellQuote("concat:" + first + "|" + second) + " -c:a copy" + bitexact);
}

class MP3ExtractionTest : public ::testing::TestWithParam<MP3Case> {};

// Checks the samples first, then the Xing frame against ffprobe's own list of packets. Cases that
// expect no such frame end early.
TEST_P(MP3ExtractionTest, DecodesLikeTheSource)
{
    const MP3Case& c = GetParam();
    const std::string flv = MP3Fixture(c);
    TempDir dir;
    const Extracted out = ExtractAudio(flv, dir, ".mp3");
    ASSERT_EQ(out.run.exitCode, 0) << out.run.output;
    const std::string tooLate = "Warning: Detected VBR too late, cannot add VBR header.\n";
    // Comparing two truth values covers both directions: the warning must appear in the late case
    // and must be absent in the others.
    EXPECT_EQ(out.run.output.find(tooLate) != std::string::npos, c.header == VBRHeader::TooLate) << out.run.output;

    ExpectSameSamples(flv, out.path);
    ExpectStream(out.path, "mp3", c.sampleRate, c.channels);

    const ByteVector file = ReadFile(out.path);
    const XingFrame xing = ReadXingFrame(file);
    // A tag offset of 0 means that none was found; a real tag comes after the MPEG frame header
    // and so cannot be at 0.
    if (c.header != VBRHeader::Xing) {
        EXPECT_EQ(xing.tagOffset, 0u) << "unexpected Xing frame";
        return;
    }
    ASSERT_NE(xing.tagOffset, 0u) << "no Xing frame";
    // The bits 1, 2 and 4 announce the frame count, byte count and seek table, and the checks
    // below read all three.
    EXPECT_EQ(xing.flags, 7u);
    // ffmpeg's MP3 reader skips the Xing frame; its packets are the frames after it.
    const ProcessResult packets =
        RunShell("ffprobe -v error -show_entries packet=pos,size -of default=nw=1 " + ShellQuote(out.path));
    std::istringstream lines(packets.output);
    std::string line;
    std::uint64_t frames = 0;
    std::uint64_t bytes = 0;
    std::uint64_t firstPosition = 0;
    bool firstPositionSeen = false;
    while (std::getline(lines, line)) {
        if (line.compare(0, 5, "size=") == 0) {
            ++frames;
            bytes += std::stoull(line.substr(5));
        } else if (line.compare(0, 4, "pos=") == 0 && !firstPositionSeen) {
            firstPosition = std::stoull(line.substr(4));
            firstPositionSeen = true;
        }
    }
    ASSERT_TRUE(firstPositionSeen) << packets.output;
    // The frame count leaves out the Xing frame itself.
    EXPECT_EQ(xing.frameCount, frames);
    EXPECT_EQ(xing.byteCount, bytes);
    // The byte count is compared twice, with the sum of packet sizes and with the rest of the
    // file. Both can hold only if no stray bytes lie between or after the frames.
    EXPECT_EQ(xing.byteCount, file.size() - firstPosition) << "bytes after the Xing frame";
    ASSERT_EQ(xing.seekTable.size(), 100u);
    EXPECT_EQ(xing.seekTable[0], 0);
    // The table gives file positions for rising percentages of playing time, so it starts at 0 and
    // may repeat a value but never go back.
    for (std::size_t i = 1; i < 100; ++i) {
        EXPECT_LE(xing.seekTable[i - 1], xing.seekTable[i]) << "seek-table entry " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, MP3ExtractionTest,
                         ::testing::Values(MP3Case{"mp3-cbr-128k", 44100, 2, VBRHeader::None},
                                           MP3Case{"mp3-vbr-q2", 44100, 2, VBRHeader::Xing},
                                           MP3Case{"mp3-vbr-q2-mpeg2-mono", 22050, 1, VBRHeader::Xing},
                                           MP3Case{"mp3-vbr-after-64k", 44100, 2, VBRHeader::TooLate}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 // isalnum needs a value in the range of unsigned char; a negative
                                 // char would be undefined behaviour.
                                 if (!isalnum(static_cast<unsigned char>(ch))) {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

// ---- AAC -------------------------------------------------------------------

struct AACCase {
    int sampleRate;
    int channels;
};

void PrintTo(const AACCase& c, std::ostream* os)
{
    *os << c.sampleRate << " Hz, " << c.channels << " channels";
}

// Carries only the parameter; each test makes its own temporary directory.
class AACExtractionTest : public ::testing::TestWithParam<AACCase> {};

// After comparing samples and stream parameters, walks the raw file from header to header, since a
// decoder may silently skip damaged or stray data.
TEST_P(AACExtractionTest, DecodesLikeTheSource)
{
    const AACCase& c = GetParam();
    const std::string rate = std::to_string(c.sampleRate);
    const std::string flv =
        Synthetic("audio-aac-" + rate + "-" + std::to_string(c.channels) + "ch.flv",
                  "sine=frequency=440:sample_rate=" + rate + ":duration=2",
                  "-ac " + std::to_string(c.channels) + " -c:a aac -profile:a aac_low -b:a 64k");
    TempDir dir;
    const Extracted out = ExtractAudio(flv, dir, ".aac");
    ASSERT_EQ(out.run.exitCode, 0) << out.run.output;
    EXPECT_EQ(out.run.output.find("Warning:"), std::string::npos) << out.run.output;

    ExpectSameSamples(flv, out.path);
    ExpectStream(out.path, "aac", c.sampleRate, c.channels);
    // Indexing the returned map yields empty text when the profile is missing, so that case fails
    // the comparison as well.
    EXPECT_EQ(Probe(out.path, "stream=profile")["profile"], "LC");

    // Every frame starts with the ADTS sync word, and the frame lengths add up to the file.
    const ByteVector file = ReadFile(out.path);
    std::size_t position = 0;
    std::size_t frames = 0;
    // Needs a full header for each step. A shorter remainder ends the loop and is then caught by
    // comparing the position with the file size.
    while (position + 7 <= file.size()) {
        ASSERT_EQ(file[position], 0xFF) << "frame " << frames;
        // The mask 0xF6 keeps the last four sync bits and the two layer bits, which must be 0. It
        // ignores the MPEG version bit and the bit for a missing checksum.
        ASSERT_EQ(file[position + 1] & 0xF6, 0xF0) << "frame " << frames;
        // The 13-bit length is spread over three bytes as 2, 8 and 3 bits: 0x80 0x2E 0x9F gives 0
        // + 46 * 8 + 4 = 372. It includes the header.
        const std::size_t length =
            ((file[position + 3] & 3u) << 11) | (static_cast<std::size_t>(file[position + 4]) << 3) | (file[position + 5] >> 5);
        // A length of 0 would keep the loop on the same spot forever.
        ASSERT_GE(length, 7u) << "frame " << frames;
        position += length;
        ++frames;
    }
    EXPECT_EQ(position, file.size());
    // An AAC frame holds 1024 samples, so two seconds at 22050 Hz make about 43 frames.
    EXPECT_GT(frames, 10u);
}

INSTANTIATE_TEST_SUITE_P(Streams, AACExtractionTest,
                         ::testing::Values(AACCase{44100, 1}, AACCase{44100, 2}, AACCase{22050, 1}, AACCase{22050, 2}),
                         [](const auto& info) {
                             return std::to_string(info.param.sampleRate) + "Hz_" + std::to_string(info.param.channels)
                                    + "ch";
                         });

// ---- PCM -------------------------------------------------------------------

struct PCMCase {
    int sampleRate;
    // One flag is enough because sample format and channel count are always paired in these cases.
    bool signed16Stereo; // else unsigned 8-bit mono
};

void PrintTo(const PCMCase& c, std::ostream* os)
{
    *os << c.sampleRate << " Hz, " << (c.signed16Stereo ? "signed 16-bit stereo" : "unsigned 8-bit mono");
}

class PCMExtractionTest : public ::testing::TestWithParam<PCMCase> {};

// Checks the samples through ffmpeg and then the sizes stored in the WAV header, which a tolerant
// reader might not complain about.
TEST_P(PCMExtractionTest, DecodesLikeTheSource)
{
    const PCMCase& c = GetParam();
    const std::string rate = std::to_string(c.sampleRate);
    // ffmpeg writes signed 16-bit as FLV sound format 3 and unsigned 8-bit as format 0.
    const std::string flv =
        Synthetic("audio-pcm-" + rate + (c.signed16Stereo ? "-s16-stereo.flv" : "-u8-mono.flv"),
                  "sine=frequency=440:sample_rate=" + rate + ":duration=1",
                  c.signed16Stereo ? "-ac 2 -c:a pcm_s16le" : "-ac 1 -c:a pcm_u8");
    TempDir dir;
    const Extracted out = ExtractAudio(flv, dir, ".wav");
    ASSERT_EQ(out.run.exitCode, 0) << out.run.output;
    const bool warned = out.run.output.find("Warning: PCM byte order unspecified, assuming little endian.\n")
                        != std::string::npos;
    // Format 0 leaves the byte order open, so the program warns even for 8-bit samples, where the
    // order makes no difference. Format 3 states it and must not warn.
    EXPECT_EQ(warned, !c.signed16Stereo) << out.run.output;

    ExpectSameSamples(flv, out.path);
    ExpectStream(out.path, c.signed16Stereo ? "pcm_s16le" : "pcm_u8", c.sampleRate, c.signed16Stereo ? 2 : 1);

    const ByteVector file = ReadFile(out.path);
    // The sizes are read at fixed places, which assumes a plain 44-byte header with the data size
    // at byte 40.
    ASSERT_GE(file.size(), 44u);
    const std::uint32_t dataSize = ReadLE32(file, 40);
    // A stereo 16-bit sample takes 4 bytes, a mono 8-bit one takes 1, so 5512 Hz stereo gives
    // 22,048 bytes.
    EXPECT_EQ(dataSize, static_cast<std::uint32_t>(c.sampleRate) * (c.signed16Stereo ? 4 : 1)) << "one second";
    // RIFF chunks are padded to an even length, and the pad byte is not part of the data size. At
    // 11025 Hz mono the file has 44 + 11025 + 1 = 11070 bytes.
    EXPECT_EQ(file.size(), 44 + dataSize + (dataSize & 1)) << "data size and pad byte";
    // The RIFF size leaves out its own field and the id before it, 8 bytes, but includes the pad
    // byte.
    EXPECT_EQ(ReadLE32(file, 4), file.size() - 8) << "RIFF size";
}

// The mono cases at 11025 Hz have an odd number of data bytes and so exercise the padding.
INSTANTIATE_TEST_SUITE_P(Streams, PCMExtractionTest,
                         ::testing::Values(PCMCase{5512, true}, PCMCase{11025, true}, PCMCase{22050, true},
                                           PCMCase{44100, true}, PCMCase{5512, false}, PCMCase{11025, false},
                                           PCMCase{22050, false}, PCMCase{44100, false}),
                         [](const auto& info) {
                             return std::to_string(info.param.sampleRate) + "Hz_"
                                    + (info.param.signed16Stereo ? "s16_stereo" : "u8_mono");
                         });

// ---- Nellymoser and ADPCM, decoded ---------------------------------------------

struct DecodedCase {
    // The encoder name and the name in the warning differ, so both are needed.
    const char* codec; // ffmpeg's encoder
    const char* name;  // as the warning names it
    int sampleRate;
    int channels;
};

void PrintTo(const DecodedCase& c, std::ostream* os)
{
    *os << c.codec << " " << c.sampleRate << " Hz, " << c.channels << " channels";
}

// The .wav holds exactly the samples ffmpeg decodes from the FLV, and one warning says why.
void ExpectDecodedLikeTheSource(const std::string& flv, const std::string& name, int sampleRate, int channels)
{
    TempDir dir;
    const Extracted out = ExtractAudio(flv, dir, ".wav");
    // Success is required in either build: a stream that cannot be decoded leads to a warning, not
    // to a failed run.
    ASSERT_EQ(out.run.exitCode, 0) << out.run.output;
#ifndef TESSARAVINE_HAVE_LIBAVCODEC
    // Built without the decoder: the stream is reported and left out.
    (void)sampleRate;
    (void)channels;
    EXPECT_NE(out.run.output.find("Warning: Unable to extract audio (" + name + " is unsupported).\n"),
              std::string::npos)
        << out.run.output;
    // An audio stream that is left out must not leave an empty file behind.
    EXPECT_FALSE(Test::FileExists(out.path));
    return;
#endif
    EXPECT_NE(out.run.output.find("Warning: The " + name + " audio was decoded to 16-bit PCM (.wav): "
                                  "no container that players read carries " + name + " as it is.\n"),
              std::string::npos)
        << out.run.output;
    EXPECT_EQ(out.run.output.find("unsupported"), std::string::npos) << out.run.output;
    ExpectStream(out.path, "pcm_s16le", sampleRate, channels);
    // Both inputs are turned into raw 16-bit samples before hashing, so the container and the
    // decoder's own sample format have no influence on the result.
    const ProcessResult source = RunShell("ffmpeg -v error -i " + ShellQuote(flv) + " -map 0:a -f s16le - | md5sum");
    const ProcessResult decoded = RunShell("ffmpeg -v error -i " + ShellQuote(out.path) + " -f s16le - | md5sum");
    ASSERT_EQ(source.exitCode, 0);
    EXPECT_EQ(decoded.output, source.output);
    // Not empty: 1 s of tone gives thousands of samples, the md5 of nothing would match nothing.
    const ByteVector file = ReadFile(out.path);
    ASSERT_GE(file.size(), 44u);
    // Sample rate times channels is half a second of 16-bit data in bytes, for example 8000 at 8
    // kHz mono, which clips of a second or more must exceed.
    EXPECT_GT(ReadLE32(file, 40), static_cast<std::uint32_t>(sampleRate * channels)) << "data size";
}

class DecodedAudioTest : public ::testing::TestWithParam<DecodedCase> {};

// The name, rate and channel count all go into the fixture's file name, so that cases do not share
// a file.
TEST_P(DecodedAudioTest, DecodesLikeTheSource)
{
    const DecodedCase& c = GetParam();
    const std::string rate = std::to_string(c.sampleRate);
    // ffmpeg writes Nellymoser at 8 and 16 kHz as sound formats 5 and 4, at other rates as 6.
    const std::string flv = Synthetic(std::string("audio-") + c.codec + "-" + rate + "-" + std::to_string(c.channels)
                                          + ".flv",
                                      "sine=frequency=440:sample_rate=" + rate + ":duration=2",
                                      "-ac " + std::to_string(c.channels) + " -c:a " + c.codec);
    ExpectDecodedLikeTheSource(flv, c.name, c.sampleRate, c.channels);
}

// Nellymoser is mono only, so the stereo case is left to ADPCM. The three Nellymoser rates cover
// its three FLV sound formats.
INSTANTIATE_TEST_SUITE_P(Streams, DecodedAudioTest,
                         ::testing::Values(DecodedCase{"nellymoser", "Nellymoser", 8000, 1},
                                           DecodedCase{"nellymoser", "Nellymoser", 16000, 1},
                                           DecodedCase{"nellymoser", "Nellymoser", 22050, 1},
                                           DecodedCase{"adpcm_swf", "ADPCM", 11025, 1},
                                           DecodedCase{"adpcm_swf", "ADPCM", 44100, 2}),
                         [](const auto& info) {
                             return std::string(info.param.codec) + "_" + std::to_string(info.param.sampleRate)
                                    + "Hz_" + std::to_string(info.param.channels) + "ch";
                         });

TEST(DecodedAudioTest, RealFilesDecodeLikeTheSource)
{
    REQUIRE_SAMPLES(samples);
    // The Nellymoser recording's first audio tag is empty.
    ExpectDecodedLikeTheSource(samples + "/nelly8k-audioonly-fcs2005-emptyfirsttag-red5svn.flv", "Nellymoser", 8000, 1);
    // This file also has a video stream; only its audio is extracted and compared.
    ExpectDecodedLikeTheSource(samples + "/h263-adpcm22k-zelda-flavors.flv", "ADPCM", 22050, 1);
}

// ---- Real files --------------------------------------------------------------

TEST(AudioSampleTest, RealFilesDecodeLikeTheSource)
{
    REQUIRE_SAMPLES(samples);
    // File names are given without .flv, which is added in the loop. The extension is only where
    // the result is looked for: the program picks it from the stream's codec.
    const struct {
        const char* file;
        const char* extension;
        const char* codec;
        int sampleRate;
        int channels;
    } cases[] = {
        {"aac-mono22k-tone-ruffle", ".aac", "aac", 22050, 1},
        {"avc-aac-avatar-srs", ".aac", "aac", 44100, 2},
        {"h263-mp3-22k-tika", ".mp3", "mp3", 22050, 1},
        {"mp3-audioonly-xgplayer", ".mp3", "mp3", 44100, 2},
        {"vp6-frametype5-mp3-napnap-red5", ".mp3", "mp3", 44100, 2},
    };
    for (const auto& c : cases) {
        // Names the recording in each failure message, as all of them run within one test.
        SCOPED_TRACE(c.file);
        const std::string flv = samples + "/" + c.file + ".flv";
        TempDir dir;
        const Extracted out = ExtractAudio(flv, dir, c.extension);
        ASSERT_EQ(out.run.exitCode, 0) << out.run.output;
        ExpectSameSamples(flv, out.path);
        ExpectStream(out.path, c.codec, c.sampleRate, c.channels);
    }
}

} // namespace
} // namespace Ravik
