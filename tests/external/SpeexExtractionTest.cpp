// Speex extraction checked with independent tools: oggz-validate, speexdec and ffmpeg.
#include "audio/SpeexWriter.h"

#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/Process.h"
#include "support/SpeexFileCheck.h"
#include "support/TempDir.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <ostream>
#include <set>

namespace Ravik {
namespace {

namespace support = ::Ravik::Test;
using support::ShellQuote;

// `samples` is filled only when the command succeeded, so callers check `ok` first: an empty
// `samples` can mean a failed command or a stream that holds no audio.
struct DecodeResult {
    bool ok = false;
    ByteVector samples; // 16-bit little-endian mono
    std::string messages;
};

// Decodes the audio of a file to raw 16-bit samples with ffmpeg; decoder "" is ffmpeg's choice.
// Runs a decoder command that writes raw samples to rawPath.
DecodeResult Decode(const std::string& commandLine, const std::string& rawPath)
{
    // Folding standard error into the output puts the decoder's own diagnostics into `messages`,
    // which the assertions print on failure.
    const support::ProcessResult result = support::RunShell(commandLine + " 2>&1");
    DecodeResult decoded;
    decoded.ok = result.exitCode == 0;
    decoded.messages = result.output;
    // A failed command may have left no raw file or a partial one, so the file is read only after
    // exit code 0.
    if (decoded.ok) {
        decoded.samples = support::ReadFile(rawPath);
    }
    return decoded;
}

DecodeResult FfmpegDecode(const std::string& path, const std::string& decoder, const std::string& rawPath)
{
    // The option stands before `-i` in the command, so it picks the decoder of the input; after
    // `-i` it would name an encoder for the output.
    const std::string decoderOption = decoder.empty() ? std::string() : "-c:a " + decoder + " ";
    return Decode("ffmpeg -nostdin -y -hide_banner -loglevel error " + decoderOption + "-i " + ShellQuote(path)
                      + " -map 0:a -f s16le " + ShellQuote(rawPath),
                  rawPath);
}

// `rawPath` must not end in ".wav": speexdec would then put a WAV header before the samples, and
// the byte comparison with the other decoders would fail.
DecodeResult SpeexdecDecode(const std::string& path, const std::string& rawPath)
{
    return Decode("speexdec " + ShellQuote(path) + " " + ShellQuote(rawPath), rawPath);
}

// Returns the distinct packet sizes as text, so the set's size tells whether they vary: packets of
// 70, 70 and 62 bytes give two entries, a constant bit rate gives one.
std::set<std::string> AudioPacketSizes(const std::string& path)
{
    const support::ProcessResult result = support::RunShell(
        "ffprobe -v error -select_streams a -show_entries packet=size -of csv=p=0 " + ShellQuote(path));
    std::set<std::string> sizes;
    std::string line;
    for (char c : result.output) {
        if (c == '\n') {
            sizes.insert(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return sizes;
}

// Extracts the audio of an FLV file and checks the .spx against the FLV's own
// Speex stream, decoded by the same decoders.
void CheckExtraction(const std::string& flvPath)
{
    SCOPED_TRACE(flvPath);
    support::TempDir directory;
    const support::ProcessResult run = support::RunTessaravine({"-a", "-d", directory.Path(), flvPath});
    // ASSERT macros leave only this function, not the calling test, so callers put nothing after
    // the call that relies on its success.
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Finished.\n"), std::string::npos) << run.output;
    const std::string spxPath =
        directory.File(boost::filesystem::path(flvPath).stem().string() + ".spx");

    // The serial number is the source's size modulo 2^32.
    const auto serial = static_cast<std::uint32_t>(boost::filesystem::file_size(flvPath));
    const support::SpeexFile file = support::ReadSpeexFile(spxPath, serial);
    ASSERT_FALSE(file.audioPackets.empty());

    const support::ProcessResult validation = support::RunShell("oggz-validate " + ShellQuote(spxPath) + " 2>&1");
    EXPECT_EQ(validation.exitCode, 0) << validation.output;

    // The reference is decoded straight from the FLV, so it owes nothing to the program's Ogg
    // output.
    const DecodeResult reference = FfmpegDecode(flvPath, "libspeex", directory.File("flv.raw"));
    ASSERT_TRUE(reference.ok) << reference.messages;
    // Without this, two empty decodes would compare equal and the checks below would pass on
    // nothing.
    ASSERT_FALSE(reference.samples.empty());

    // 320 samples of 2 bytes per frame, one frame per packet.
    EXPECT_EQ(2 * file.pages.back().granulePosition, reference.samples.size()) << "final granule position";

    const DecodeResult viaLibspeex = FfmpegDecode(spxPath, "libspeex", directory.File("spx-libspeex.raw"));
    ASSERT_TRUE(viaLibspeex.ok) << viaLibspeex.messages;
    EXPECT_EQ(viaLibspeex.samples.size(), reference.samples.size()) << "sample count, ffmpeg with libspeex";
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both sample buffers; the size
    // check above it still shows a difference in length.
    EXPECT_TRUE(viaLibspeex.samples == reference.samples) << "samples, ffmpeg with libspeex";

    const DecodeResult viaSpeexdec = SpeexdecDecode(spxPath, directory.File("spx-speexdec.raw"));
    ASSERT_TRUE(viaSpeexdec.ok) << viaSpeexdec.messages;
    EXPECT_EQ(viaSpeexdec.samples.size(), reference.samples.size()) << "sample count, speexdec";
    EXPECT_TRUE(viaSpeexdec.samples == reference.samples) << "samples, speexdec";

    // ffmpeg's own decoder reads the Ogg file to the same length.
    const DecodeResult viaFfmpeg = FfmpegDecode(spxPath, "", directory.File("spx-ffmpeg.raw"));
    ASSERT_TRUE(viaFfmpeg.ok) << viaFfmpeg.messages;
    // Only the length is compared here, because a different decoder implementation need not
    // produce identical sample bytes.
    EXPECT_EQ(viaFfmpeg.samples.size(), reference.samples.size()) << "sample count, ffmpeg's decoder";
}

// One generated input. `name` becomes part of both the fixture's file name and the test's name, so
// it must be unique and hold only letters, digits and underscores.
struct EncoderCase {
    const char* name;
    const char* source;  // lavfi graph at 16000 Hz mono
    const char* options; // libspeex encoder options
    // True if the encoded packets must show more than one size.
    bool variablePacketSize;
};

// One second of tone joined to one second of silence, so that voice detection and discontinuous
// transmission have a silent stretch to act on.
const char* const toneThenSilence =
    "sine=frequency=440:sample_rate=16000:duration=1[s];"
    "anullsrc=r=16000:cl=mono,atrim=duration=1[z];[s][z]concat=n=2:v=0:a=1";

// The noise source has a fixed seed, so each generation starts from the same signal. Each source
// lasts 2 s, which at 16000 Hz is 32000 samples, or 100 frames of 320.
const EncoderCase encoderCases[] = {
    {"cbr", "sine=frequency=440:sample_rate=16000:duration=2", "", false},
    {"vbr_3_frames_per_packet", "anoisesrc=seed=7:sample_rate=16000:duration=2:amplitude=0.3",
     "-q:a 4 -frames_per_packet 3", true},
    {"dtx", toneThenSilence, "-vad 1 -dtx 1", true},
    {"dtx_2_frames_per_packet", toneThenSilence, "-vad 1 -dtx 1 -frames_per_packet 2", true},
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const EncoderCase& c, std::ostream* os)
{
    *os << c.name;
}

// Empty because TEST_P needs a fixture class only to carry the parameter.
class SpeexEncoderTest : public ::testing::TestWithParam<EncoderCase> {};

TEST_P(SpeexEncoderTest, ExtractedOggSpeexDecodesLikeTheFlvStream)
{
    const EncoderCase& c = GetParam();
    // The case name keeps the fixtures apart, as in "speex-cbr.flv". The bitexact flags keep
    // library version strings out of the file.
    const std::string flv = support::GeneratedFixture(
        std::string("speex-") + c.name + ".flv",
        std::string("-f lavfi -i ") + ShellQuote(c.source) + " -ac 1 -c:a libspeex " + c.options
            + " -fflags +bitexact -flags +bitexact -f flv");
    // The fixture must do what its name says: packets of differing sizes for VBR and DTX.
    EXPECT_EQ(AudioPacketSizes(flv).size() > 1, c.variablePacketSize);
    CheckExtraction(flv);
}

// The lambda replaces the default numeric suffix with the case name, so a failing test ends in
// "/dtx", say, rather than "/2".
INSTANTIATE_TEST_SUITE_P(Libspeex, SpeexEncoderTest, ::testing::ValuesIn(encoderCases),
                         [](const ::testing::TestParamInfo<EncoderCase>& info) { return info.param.name; });

TEST(SpeexExtractionTest, RealSampleFromRed5)
{
    REQUIRE_SAMPLES(samples);
    CheckExtraction(samples + "/avc-speex-flashcontent-red5.flv");
}

TEST(SpeexExtractionTest, InputWithoutFramesGivesOnlyTheHeaderPages)
{
    support::TempDir directory;
    const std::string source = directory.File("silent.flv");
    // Two audio tags at 0 and 20 ms, one with a single payload byte and one with none; neither may
    // lead to an audio page.
    support::FlvBuilder().Audio(0xB2, ByteVector{0x78}, 0).Audio(0xB2, ByteVector(), 20).WriteTo(source);
    const support::ProcessResult run = support::RunTessaravine({"-a", "-d", directory.Path(), source});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const std::string spxPath = directory.File("silent.spx");
    // Taken after the FLV is written, since the expected serial number derives from its final
    // size.
    const auto serial = static_cast<std::uint32_t>(boost::filesystem::file_size(source));
    const support::SpeexFile file = support::ReadSpeexFile(spxPath, serial);
    // The file must end exactly where the header area does, so even a stray empty page after the
    // headers fails the test.
    EXPECT_EQ(file.bytes.size(), static_cast<std::size_t>(SpeexWriter::headerAreaSize));
    EXPECT_EQ(file.pages.size(), 2u);

    const support::ProcessResult validation = support::RunShell("oggz-validate " + ShellQuote(spxPath) + " 2>&1");
    EXPECT_EQ(validation.exitCode, 0) << validation.output;
    const DecodeResult decoded = SpeexdecDecode(spxPath, directory.File("silent.raw"));
    // Checked beside the empty samples because a failed decode leaves them empty too.
    EXPECT_TRUE(decoded.ok) << decoded.messages;
    EXPECT_TRUE(decoded.samples.empty());
}

} // namespace
} // namespace Ravik
