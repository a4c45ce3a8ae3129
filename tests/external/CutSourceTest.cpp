// A source cut short at any point loses nothing before the cut: every output is
// finished and an independent reader accepts all of it. The AVI has its index and
// patched sizes, the WAV its patched sizes, the MP3 every complete frame, the Ogg
// file valid pages, the ADTS and H.264 streams every frame, the timecode file
// every video tag. Sources: small ffmpeg-made files and, when present, the real samples.
#include "support/ByteReads.h"
#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/FlvTags.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <sstream>

namespace Ravik {
namespace {

using namespace Ravik::Test;
namespace fs = boost::filesystem;

const std::string bitexact = " -fflags +bitexact -flags +bitexact";

// The tags the demuxer routes, with their bodies, in file order.
struct Streams {
    std::vector<ByteVector> audio; // bodies of audio tags with a body
    std::vector<ByteVector> video; // bodies of video tags with a body and frame type other than 5
    std::vector<std::int64_t> pictureTimes; // presentation times, as the timecode file lists them
};

Streams RoutedTags(const ByteVector& file)
{
    Streams streams;
    for (const TagSpan& tag : WalkTagSpans(file)) {
        if (tag.end == tag.bodyStart) {
            continue;
        }
        const ByteVector body(file.begin() + static_cast<std::ptrdiff_t>(tag.bodyStart),
                              file.begin() + static_cast<std::ptrdiff_t>(tag.end));
        if (tag.type == 8) {
            streams.audio.push_back(body);
        } else if (tag.type == 9 && (body[0] >> 4) != 5) {
            streams.video.push_back(body);
        }
    }
    streams.pictureTimes = PicturePresentationTimes(ReadFlvTags(file));
    return streams;
}

// Cuts inside a tag body, inside a tag header, inside a previous-tag-size field, and
// the last byte, at tags spread over the file.
std::vector<std::size_t> CutPoints(const ByteVector& file)
{
    const std::vector<TagSpan> tags = WalkTagSpans(file);
    if (tags.size() < 8) {
        return {file.size() - 1, file.size() * 2 / 3};
    }
    const TagSpan& a = tags[tags.size() * 3 / 10];
    const TagSpan& b = tags[tags.size() * 6 / 10];
    const TagSpan& c = tags[tags.size() * 85 / 100];
    return {(a.bodyStart + a.end) / 2, b.start + 5, c.end + 2, file.size() - 1};
}

std::string Text(const ByteVector& bytes, std::size_t at, std::size_t size)
{
    return at + size <= bytes.size() ? std::string(bytes.begin() + at, bytes.begin() + at + size) : std::string();
}

// ffprobe's nb_read_packets (demuxed) or nb_read_frames (decoded) of the only stream;
// errors become part of the text.
std::string ProbeCount(const std::string& path, const std::string& entry)
{
    const std::string count = entry == "nb_read_frames" ? "-count_frames" : "-count_packets";
    const ProcessResult result = RunShell("ffprobe -v error " + count + " -show_entries stream=" + entry
                                          + " -of csv=p=0 " + ShellQuote(path) + " 2>&1");
    std::string text = result.output;
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

// VP6 with alpha, which ffmpeg cannot write: key frames and inter frames whose colour
// and alpha parts the AVI writer splits, made once per build tree.
std::string BuiltVP6AlphaSource()
{
    const std::string path = std::string(TESSARAVINE_FIXTURE_DIR) + "/cut-vp6-alpha-built.flv";
    FlvBuilder builder;
    for (std::uint32_t i = 0; i < 12; ++i) {
        const bool key = i % 4 == 0;
        ByteVector colour = {key ? std::uint8_t{0x00} : std::uint8_t{0x80}, 0x00, 8, 10, 8, 10, 0, 0};
        colour.resize(40 + 3 * i, 0x55);
        const ByteVector alpha(20 + i, 0xAA);
        // adjustment byte, alpha offset (24 bits), colour frame, alpha frame
        ByteVector payload(4 + colour.size() + alpha.size(), 0);
        payload[3] = static_cast<std::uint8_t>(colour.size());
        std::copy(colour.begin(), colour.end(), payload.begin() + 4);
        std::copy(alpha.begin(), alpha.end(), payload.begin() + 4 + static_cast<std::ptrdiff_t>(colour.size()));
        builder.Video(key ? 0x15 : 0x25, payload, 40 * i);
    }
    // Tests running in parallel read it: write a private file and rename it into place.
    boost::filesystem::create_directories(TESSARAVINE_FIXTURE_DIR);
    const std::string partial = path + ".partial-" + std::to_string(getpid());
    builder.WriteTo(partial);
    boost::filesystem::rename(partial, path);
    return path;
}

struct Source {
    std::string path;
    Streams streams; // of the whole file
    bool made = true; // by ffmpeg or the test; false for a real sample
};

// The ffmpeg-made files, which cover every output, and the real samples when present,
// each with the streams it holds.
std::vector<Source> Sources()
{
    std::vector<std::string> paths = {
        GeneratedFixture("cut-pcm16.flv", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -ac 2"
                                              " -c:a pcm_s16le" + bitexact),
        GeneratedFixture("cut-pcm8.flv",
                         "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=2 -c:a pcm_u8" + bitexact),
        GeneratedFixture("cut-speex.flv",
                         "-f lavfi -i sine=frequency=440:sample_rate=16000:duration=2 -c:a libspeex" + bitexact),
        GeneratedFixture("cut-h263-vbr-mp3.flv", "-f lavfi -i testsrc=size=64x48:rate=15:duration=2 -f lavfi"
                                                 " -i sine=frequency=440:sample_rate=44100:duration=2"
                                                 " -c:v flv -c:a libmp3lame -q:a 4" + bitexact),
        GeneratedFixture("cut-h264-aac.flv", "-f lavfi -i testsrc=size=64x48:rate=25:duration=2 -f lavfi"
                                             " -i sine=frequency=440:sample_rate=44100:duration=2"
                                             " -c:v libx264 -preset ultrafast -bf 2 -threads 1 -c:a aac" + bitexact),
    };
    paths.push_back(BuiltVP6AlphaSource());
    std::vector<Source> sources;
    for (const std::string& path : paths) {
        sources.push_back({path, RoutedTags(ReadFile(path)), true});
    }
    for (const std::string& path : SampleFiles()) {
        sources.push_back({path, RoutedTags(ReadFile(path)), false});
    }
    return sources;
}

int AudioFormat(const Streams& streams)
{
    return streams.audio.empty() ? -1 : streams.audio[0][0] >> 4;
}

int VideoCodec(const Streams& streams)
{
    return streams.video.empty() ? -1 : streams.video[0][0] & 0x0F;
}

// Runs every source that the selector picks, whole and cut, and hands each run's output
// file with the streams of what the run read to the check; a cut that leaves no tag of
// the stream must leave no output. At least one made source must have the stream, so
// that the check runs without the real samples too.
void CheckCuts(const std::string& extension, const std::string& writer,
               const std::function<bool(const Streams&)>& selects,
               const std::function<void(const std::string& output, const Streams& streams)>& check)
{
    int checkedMade = 0;
    for (const Source& source : Sources()) {
        if (!selects(source.streams)) {
            continue;
        }
        const ByteVector whole = ReadFile(source.path);
        std::vector<std::size_t> cuts = CutPoints(whole);
        cuts.insert(cuts.begin(), whole.size());
        for (std::size_t cut : cuts) {
            SCOPED_TRACE(fs::path(source.path).filename().string() + " cut at " + std::to_string(cut) + " of "
                         + std::to_string(whole.size()));
            const TempDir dir;
            const std::string flv = dir.File(fs::path(source.path).filename().string());
            const ByteVector bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
            WriteFile(flv, bytes);
            const ProcessResult run = RunTessaravine({"-a", "-v", "-t", "-o", "-d", dir.Path(), flv});
            ASSERT_EQ(run.exitCode, 0) << run.output;
            const std::string output = dir.File(fs::path(source.path).stem().string() + extension);
            const Streams streams = RoutedTags(bytes);
            if (!selects(streams)) {
                EXPECT_FALSE(FileExists(output)) << "an output without a single tag of its stream";
                continue;
            }
            ASSERT_TRUE(FileExists(output)) << "the " << writer << " made no " << extension << " file\n" << run.output;
            check(output, streams);
            checkedMade += source.made ? 1 : 0;
        }
    }
    EXPECT_GT(checkedMade, 0) << "no ffmpeg-made source with a stream for the " << writer;
}

void CheckAVI(const std::string& output, const Streams& streams)
{
    const ByteVector avi = ReadFile(output);
    const std::size_t frames = streams.video.size();
    // A small source: the plain header, the list "movi" at 212.
    ASSERT_GE(avi.size(), 232u);
    EXPECT_EQ(ReadLE32(avi, 4), avi.size() - 8) << "RIFF size";
    EXPECT_EQ(ReadLE32(avi, 48), frames) << "total frames";
    EXPECT_EQ(ReadLE32(avi, 140), frames) << "stream length";
    const std::size_t index = avi.size() - 8 - 16 * frames;
    EXPECT_EQ(ReadLE32(avi, 216), index - 220) << "movi list size";
    EXPECT_EQ(Text(avi, index, 4), "idx1");
    EXPECT_EQ(ReadLE32(avi, index + 4), 16 * frames) << "index size";
    EXPECT_EQ(ProbeCount(output, "nb_read_packets"), std::to_string(frames));
}

TEST(CutSourceTest, AVIHasItsIndexAndPatchedSizes)
{
    CheckCuts(".avi", "AVI writer",
              [](const Streams& s) { return VideoCodec(s) >= 2 && VideoCodec(s) <= 5; },
              CheckAVI);
}

TEST(CutSourceTest, AlphaAVIHasItsIndexAndPatchedSizes)
{
    CheckCuts(".alpha.avi", "AVI writer", [](const Streams& s) { return VideoCodec(s) == 5; }, CheckAVI);
}

TEST(CutSourceTest, WAVHasItsPatchedSizes)
{
    CheckCuts(".wav", "WAV writer", [](const Streams& s) { return AudioFormat(s) == 0 || AudioFormat(s) == 3; },
              [](const std::string& output, const Streams& streams) {
                  const ByteVector wav = ReadFile(output);
                  const std::uint8_t format = streams.audio.at(0)[0];
                  const std::size_t frameSize = ((format & 1) ? 2 : 1) * ((format & 2) ? 2 : 1);
                  std::size_t data = 0;
                  for (const ByteVector& body : streams.audio) {
                      data += (body.size() - 1) / frameSize * frameSize;
                  }
                  ASSERT_EQ(wav.size(), 44 + data + (data & 1));
                  EXPECT_EQ(ReadLE32(wav, 4), wav.size() - 8) << "RIFF size";
                  EXPECT_EQ(ReadLE32(wav, 40), data) << "data size";
                  // The independent reader decodes exactly the declared samples.
                  const std::string raw = (format & 2) ? "s16le" : "u8";
                  const ProcessResult decoded = RunShell("ffmpeg -nostdin -v error -i " + ShellQuote(output)
                                                         + " -f " + raw + " - | wc -c");
                  EXPECT_EQ(std::stoul(decoded.output), data);
              });
}

struct MP3Frame {
    std::size_t length = 0; // 0: no Layer III frame header here
    std::size_t sideInformation = 0;
};

// The Layer III frame whose header starts at the given position.
MP3Frame ReadMP3Frame(const ByteVector& bytes, std::size_t at)
{
    static const int mpeg1Rates[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int mpeg2Rates[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    static const int sampleRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    MP3Frame frame;
    if (at + 4 > bytes.size() || bytes[at] != 0xFF || (bytes[at + 1] & 0xE0) != 0xE0) {
        return frame;
    }
    const int version = (bytes[at + 1] >> 3) & 3;
    const int layer = (bytes[at + 1] >> 1) & 3;
    const int rateIndex = bytes[at + 2] >> 4;
    const int sampleRateIndex = (bytes[at + 2] >> 2) & 3;
    const int bitRate = (version == 3 ? mpeg1Rates : mpeg2Rates)[rateIndex] * 1000;
    if (version == 1 || layer != 1 || bitRate == 0 || sampleRateIndex == 3) {
        return frame;
    }
    const bool mono = (bytes[at + 3] >> 6) == 3;
    frame.length = (version == 3 ? 144 : 72) * bitRate / sampleRates[version][sampleRateIndex]
        + ((bytes[at + 2] >> 1) & 1);
    frame.sideInformation = version == 3 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    return frame;
}

bool IsVBRHeaderFrame(const ByteVector& bytes, std::size_t at, const MP3Frame& frame)
{
    const std::string tag = Text(bytes, at + 4 + frame.sideInformation, 4);
    return tag == "Xing" || tag == "Info";
}

TEST(CutSourceTest, MP3HasEveryCompleteFrame)
{
    CheckCuts(".mp3", "MP3 writer", [](const Streams& s) { return AudioFormat(s) == 2; },
              [](const std::string& output, const Streams& streams) {
                  const ByteVector mp3 = ReadFile(output);
                  ByteVector payloads;
                  for (const ByteVector& body : streams.audio) {
                      payloads.insert(payloads.end(), body.begin() + 1, body.end());
                  }
                  // The file is the payloads, behind a VBR header frame when the writer added one.
                  std::size_t start = 0;
                  if (mp3.size() != payloads.size()) {
                      const MP3Frame header = ReadMP3Frame(mp3, 0);
                      ASSERT_TRUE(header.length != 0 && IsVBRHeaderFrame(mp3, 0, header));
                      start = header.length;
                  }
                  ASSERT_EQ(mp3.size() - start, payloads.size());
                  EXPECT_TRUE(std::equal(payloads.begin(), payloads.end(), mp3.begin() + start));
                  // ...and the independent reader finds every frame of them.
                  std::size_t frames = 0;
                  for (std::size_t at = 0;;) {
                      const MP3Frame frame = ReadMP3Frame(payloads, at);
                      if (frame.length == 0 || at + frame.length > payloads.size()) {
                          break;
                      }
                      frames += (at == 0 && IsVBRHeaderFrame(payloads, 0, frame)) ? 0 : 1;
                      at += frame.length;
                  }
                  EXPECT_EQ(ProbeCount(output, "nb_read_frames"), std::to_string(frames));
              });
}

TEST(CutSourceTest, OggSpeexHasValidPages)
{
    CheckCuts(".spx", "Speex writer", [](const Streams& s) { return AudioFormat(s) == 11; },
              [](const std::string& output, const Streams&) {
                  const ProcessResult validate = RunShell("oggz-validate " + ShellQuote(output) + " 2>&1");
                  EXPECT_EQ(validate.exitCode, 0) << validate.output;
                  const ProcessResult decode =
                      RunShell("ffmpeg -nostdin -v error -i " + ShellQuote(output) + " -f null - 2>&1");
                  EXPECT_EQ(decode.exitCode, 0) << decode.output;
                  EXPECT_EQ(decode.output, "");
              });
}

TEST(CutSourceTest, ADTSHasEveryFrame)
{
    CheckCuts(".aac", "AAC writer", [](const Streams& s) { return AudioFormat(s) == 10; },
              [](const std::string& output, const Streams& streams) {
                  std::size_t frames = 0;
                  for (const ByteVector& body : streams.audio) {
                      frames += body.size() >= 2 && body[1] != 0;
                  }
                  EXPECT_EQ(ProbeCount(output, "nb_read_packets"), std::to_string(frames));
              });
}

TEST(CutSourceTest, H264HasEveryPicture)
{
    CheckCuts(".264", "H.264 writer", [](const Streams& s) { return VideoCodec(s) == 7; },
              [](const std::string& output, const Streams& streams) {
                  std::size_t pictures = 0;
                  for (const ByteVector& body : streams.video) {
                      pictures += body.size() > 5 && body[1] == 1;
                  }
                  EXPECT_EQ(ProbeCount(output, "nb_read_frames"), std::to_string(pictures));
              });
}

TEST(CutSourceTest, TimecodesListEveryPicture)
{
    CheckCuts(".txt", "timecode log", [](const Streams& s) { return !s.video.empty(); },
              [](const std::string& output, const Streams& streams) {
                  std::ostringstream expected;
                  expected << "# timecode format v2\n";
                  for (std::int64_t time : streams.pictureTimes) {
                      expected << (time < 0 ? 0 : time) << "\n";
                  }
                  const ByteVector text = ReadFile(output);
                  EXPECT_EQ(std::string(text.begin(), text.end()), expected.str());
              });
}

} // namespace
} // namespace Ravik
