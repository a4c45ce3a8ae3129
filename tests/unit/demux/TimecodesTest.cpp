// The timecode files and frame rates of whole runs: which tags count as pictures, the
// order of the lines, and the audio's timecode file.
#include "demux/FLVDemuxer.h"

#include "support/DemuxRun.h"
#include "support/EnhancedFlv.h"
#include "support/FlvBuilder.h"
#include "support/TempDir.h"
#include "support/XingFrame.h"

#include <gtest/gtest.h>

#include <fstream>

namespace Ravik {
namespace {

using namespace Ravik::Test;

const std::uint8_t avcKey = 0x17;   // frame type 1, codec 7
const std::uint8_t avcInter = 0x27; // frame type 2, codec 7
const std::uint8_t h263Key = 0x12;  // frame type 1, codec 2
const std::uint8_t aacByte = 0xAF;  // format 10, 44100 Hz, 16 bit, stereo
const std::uint8_t mp3Byte = 0x2F;  // format 2, 44100 Hz, 16 bit, stereo
const std::uint8_t pcmByte = 0x3E;   // format 3, 44100 Hz, 16 bit, mono

// MPEG-1 Layer III, 44100 Hz (1152 samples: 26.122448 ms): 128 kbit/s (417 bytes) and 160 kbit/s (522 bytes).
const std::uint32_t cbr128 = 0xFFFB9064;
const std::uint32_t cbr160 = 0xFFFBA064;

// An AVC packet: type, signed 24-bit composition time, one 4-byte-length NAL unit.
ByteVector Avc(std::uint8_t type, std::int32_t compositionTime, const ByteVector& unit = {0x65, 0x88})
{
    const auto cts = static_cast<std::uint32_t>(compositionTime);
    ByteVector payload = {type, static_cast<std::uint8_t>(cts >> 16), static_cast<std::uint8_t>(cts >> 8),
                          static_cast<std::uint8_t>(cts), 0, 0, 0, static_cast<std::uint8_t>(unit.size())};
    payload.insert(payload.end(), unit.begin(), unit.end());
    return payload;
}

// A configuration record with one SPS and one PPS, 4-byte lengths.
ByteVector AvcSequenceHeader()
{
    return {0, 0, 0, 0, 1, 66, 0, 30, 0xFF, 0xE1, 0, 2, 0x67, 0x42, 1, 0, 2, 0x68, 0xCE};
}

ByteVector Joined(const std::vector<ByteVector>& pieces)
{
    ByteVector all;
    for (const ByteVector& piece : pieces) {
        all.insert(all.end(), piece.begin(), piece.end());
    }
    return all;
}

std::string Rate(const URational& rate)
{
    return IsUndetermined(rate) ? "undetermined" : std::to_string(rate.numerator) + "/" + std::to_string(rate.denominator);
}

TEST(TimecodesTest, OneLinePerPictureAtItsPresentationTime)
{
    const struct {
        const char* name;
        FlvBuilder flv;
        const char* timecodes;
        const char* trueRate;
        const char* averageRate;
        const char* warning = nullptr; // the run's one warning
    } cases[] = {
        // Decoding order I P B B: presentation 80, 200, 120, 160; the configuration tags get no line.
        {"H.264 with B-frames",
         FlvBuilder().Video(avcKey, AvcSequenceHeader(), 0).Video(avcKey, Avc(1, 80), 0).Video(avcInter, Avc(1, 160), 40)
             .Video(avcInter, Avc(1, 40), 80).Video(avcInter, Avc(1, 40), 120).Video(avcKey, {2, 0, 0, 0}, 160),
         "# timecode format v2\n80\n120\n160\n200\n", "25/1", "25/1"},
        // A live recording: the sequence header at 0, the pictures from 5108 s.
        {"H.264 sequence header long before the pictures",
         FlvBuilder().Video(avcKey, AvcSequenceHeader(), 0).Video(avcKey, Avc(1, 0), 5108000)
             .Video(avcInter, Avc(1, 0), 5108040).Video(avcInter, Avc(1, 0), 5108080),
         "# timecode format v2\n5108000\n5108040\n5108080\n", "25/1", "25/1"},
        // Negative presentation times are written as 0; the rates use the times as they are.
        {"H.264 negative composition time",
         FlvBuilder().Video(avcKey, Avc(1, -80), 0).Video(avcInter, Avc(1, -80), 40).Video(avcInter, Avc(1, -80), 80),
         "# timecode format v2\n0\n0\n0\n", "25/1", "25/1"},
        // Too short to hold a packet type and a composition time: no picture.
        {"H.264 packet shorter than its header",
         FlvBuilder().Video(avcKey, Avc(1, 0), 0).Video(avcInter, {1, 0}, 20).Video(avcInter, Avc(1, 0), 40),
         "# timecode format v2\n0\n40\n", "25/1", "25/1",
         "Skipped 1 video tag whose H.264 or HEVC packet header is cut short."},
        {"H.264 pictures at one time", FlvBuilder().Video(avcKey, Avc(1, 0), 40).Video(avcInter, Avc(1, 0), 40),
         "# timecode format v2\n40\n40\n", "undetermined", "undetermined"},
        // A writer that stores CTS = -DTS: the decoding times are used.
        {"H.264 composition times that hold every picture at 0",
         FlvBuilder().Video(avcKey, Avc(1, 0), 0).Video(avcInter, Avc(1, -40), 40).Video(avcInter, Avc(1, -80), 80)
             .Video(avcInter, Avc(1, -120), 120),
         "# timecode format v2\n0\n40\n80\n120\n", "25/1", "25/1",
         "Ignored the composition times of the video: they never move the pictures forward while the decoding "
         "times do; the timecode file has the decoding times."},
        // A recording cut mid-GOP starts at its first key frame with an IDR slice (a key
        // frame type alone, on a non-IDR slice, is not enough).
        {"H.264 cut mid-GOP",
         FlvBuilder().Video(avcKey, AvcSequenceHeader(), 0).Video(avcInter, Avc(1, 40, {0x41, 0x9A}), 0)
             .Video(avcKey, Avc(1, 40, {0x41, 0x9A}), 40).Video(avcKey, Avc(1, 0), 80)
             .Video(avcInter, Avc(1, 0, {0x41, 0x9A}), 120),
         "# timecode format v2\n80\n120\n", "25/1", "25/1",
         "Skipped 2 pictures before the first key frame: no decoder can show them."},
        // Stamps count modulo 2^32 as signed steps: -500 (0xFFFFFE0C), then 0; later across 2^32.
        {"H.263 starting at -500 ms",
         FlvBuilder().Video(h263Key, {1}, 0xFFFFFE0Cu).Video(h263Key, {1}, 0).Video(h263Key, {1}, 40)
             .Video(h263Key, {1}, 80),
         "# timecode format v2\n0\n0\n40\n80\n", "25/1", "150/29"},
        {"H.264 from 2,147,483,000 ms past 2^31 and 2^32",
         FlvBuilder().Video(avcKey, Avc(1, 0), 2147483000u).Video(avcInter, Avc(1, 0), 3147483000u)
             .Video(avcInter, Avc(1, 0), 4147483000u).Video(avcInter, Avc(1, 0), 852515704u),
         "# timecode format v2\n2147483000\n3147483000\n4147483000\n5147483000\n", "1/1000000", "1/1000000"},
        // Codecs without reordering: every routed tag, in file order; one stamped back takes the time ahead.
        {"H.263 never goes back",
         FlvBuilder().Video(h263Key, {1}, 0).Video(h263Key, {1}, 80).Video(h263Key, {1}, 40).Video(h263Key, {1}, 120),
         "# timecode format v2\n0\n80\n80\n120\n", "25/1", "25/1",
         "1 picture of the video was stamped before the picture ahead and took that picture's time: a timecode "
         "file must not go back."},
    };
    TempDir dir;
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = dir.File("case" + std::to_string(index++));
        c.flv.WriteTo(base + ".flv");
        for (const bool video : {false, true}) {
            const DemuxRun run = Demux(base + ".flv", false, video, true);
            EXPECT_EQ(ReadText(base + ".txt"), c.timecodes);
            EXPECT_EQ(Rate(run.trueRate), c.trueRate);
            EXPECT_EQ(Rate(run.averageRate), c.averageRate);
            EXPECT_EQ(run.warnings, c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>());
        }
    }
}

// Syncframes of 128 bytes holding 1536 samples at 48 kHz (32 ms): AC-3 at 32 kbit/s
// (fscod 0, frmsizecod 0, bsid 8), E-AC-3 with frmsiz 63, six blocks, bsid 16.
ByteVector Syncframe(std::uint8_t byte2, std::uint8_t byte3, std::uint8_t byte4, std::uint8_t byte5)
{
    ByteVector frame(128, 0x55);
    frame[0] = 0x0B;
    frame[1] = 0x77;
    frame[2] = byte2;
    frame[3] = byte3;
    frame[4] = byte4;
    frame[5] = byte5;
    return frame;
}
const ByteVector ac3 = Syncframe(0x12, 0x34, 0x00, 8 << 3);
const ByteVector eac3 = Syncframe(0x00, 63, 0x30, 16 << 3);
const ByteVector eac3Dependent = Syncframe(0x40, 63, 0x30, 16 << 3);
// OpusHead: version 1, 2 channels, pre-skip 312, 48 kHz, gain 0, mapping family 0.
const ByteVector opusHead = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2, 0x38, 1, 0x80, 0xBB, 0, 0, 0, 0, 0};

TEST(TimecodesTest, AudioTimecodesHaveALinePerFrameWritten)
{
    const ByteVector aacConfig = {0, 0x12, 0x10};
    const ByteVector aacFrame = {1, 0x21, 0x10, 0x05};
    ByteVector tooLong(0x1FFF, 7);
    tooLong[0] = 1;
    const ByteVector twoFrames = Joined({MpegFrame(cbr128, 417), MpegFrame(cbr128, 417)});
    const struct {
        const char* name;
        FlvBuilder flv;
        const char* timecodes;
        // The delay the VBR header frame's warning names; "" where there is none.
        const char* lateWarning = "";
    } cases[] = {
        // The frame before the configuration and the one too long for ADTS are not written.
        {"AAC starting late, with a gap",
         FlvBuilder().Audio(aacByte, aacFrame, 400).Audio(aacByte, aacConfig, 500).Audio(aacByte, aacFrame, 500)
             .Audio(aacByte, aacFrame, 523).Audio(aacByte, tooLong, 546).Audio(aacByte, aacFrame, 2000),
         "# timecode format v2\n500\n523\n2000\n"},
        {"MP3, two frames per tag", FlvBuilder().Audio(mp3Byte, twoFrames, 1000).Audio(mp3Byte, twoFrames, 1052),
         "# timecode format v2\n1000\n1026.122448\n1052\n1078.122448\n"},
        // The VBR header frame this program puts in front: one frame before the first frame.
        {"MP3 with a VBR header",
         FlvBuilder().Audio(mp3Byte, MpegFrame(cbr128, 417), 1000).Audio(mp3Byte, MpegFrame(cbr160, 522), 1026),
         "# timecode format v2\n973.877552\n1000\n1026\n"},
        {"MP3 with a VBR header, from 0",
         FlvBuilder().Audio(mp3Byte, MpegFrame(cbr128, 417), 0).Audio(mp3Byte, MpegFrame(cbr160, 522), 26),
         "# timecode format v2\n0\n0\n26\n", "play it 26 ms late"},
        // Not before 0: the silence reaches 16 ms into the first frame, and the user is told.
        {"MP3 with a VBR header, from 10 ms",
         FlvBuilder().Audio(mp3Byte, MpegFrame(cbr128, 417), 10).Audio(mp3Byte, MpegFrame(cbr160, 522), 36),
         "# timecode format v2\n0\n10\n36\n", "play it 16 ms late"},
        {"PCM", FlvBuilder().Audio(pcmByte, {1, 2, 3, 4}, 0), "<no file>"},
        // Enhanced FLV: a line per Opus packet, per FLAC frame, per AC-3 syncframe (an
        // E-AC-3 dependent substream goes with the frame before it).
        {"Opus",
         FlvBuilder().Tag(8, 80, EnhancedFlv::AudioTag(EnhancedFlv::AudioSequenceStart, "Opus", opusHead))
             .Tag(8, 80, EnhancedFlv::AudioTag(EnhancedFlv::AudioCodedFrames, "Opus", {0xF8, 0xAA}))
             .Tag(8, 100, EnhancedFlv::AudioTag(EnhancedFlv::AudioCodedFrames, "Opus", {0xF8, 0xBB})),
         "# timecode format v2\n80\n100\n"},
        {"FLAC",
         FlvBuilder().Tag(8, 80, EnhancedFlv::AudioTag(EnhancedFlv::AudioSequenceStart, "fLaC", ByteVector(34, 1)))
             .Tag(8, 80, EnhancedFlv::AudioTag(EnhancedFlv::AudioCodedFrames, "fLaC", {0xFF, 0xF8, 1}))
             .Tag(8, 184, EnhancedFlv::AudioTag(EnhancedFlv::AudioCodedFrames, "fLaC", {0xFF, 0xF8, 2})),
         "# timecode format v2\n80\n184\n"},
        {"AC-3, two syncframes in a tag",
         FlvBuilder().Tag(8, 80, EnhancedFlv::AudioTag(EnhancedFlv::AudioCodedFrames, "ac-3", Joined({ac3, ac3})))
             .Tag(8, 200, EnhancedFlv::AudioTag(EnhancedFlv::AudioCodedFrames, "ac-3", ac3)),
         "# timecode format v2\n80\n112\n200\n"},
        {"E-AC-3 with a dependent substream",
         FlvBuilder().Tag(8, 80, EnhancedFlv::AudioTag(EnhancedFlv::AudioCodedFrames, "ec-3",
                                                       Joined({eac3, eac3Dependent, eac3}))),
         "# timecode format v2\n80\n112\n"},
    };
    TempDir dir;
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = dir.File("case" + std::to_string(index++));
        c.flv.WriteTo(base + ".flv");
        const DemuxRun run = Demux(base + ".flv", true, false, true);
        EXPECT_EQ(ReadText(base + ".audio.txt"), c.timecodes);
        std::string lateWarning;
        for (const std::string& warning : run.warnings) {
            if (warning.find("VBR header frame") != std::string::npos) {
                lateWarning += warning;
            }
        }
        EXPECT_EQ(lateWarning.empty(), std::string(c.lateWarning).empty()) << lateWarning;
        EXPECT_NE(lateWarning.find(c.lateWarning), std::string::npos) << lateWarning;
        if (!lateWarning.empty()) {
            EXPECT_NE(lateWarning.find("--mkv"), std::string::npos) << lateWarning;
        }
    }
}

TEST(TimecodesTest, AudioTimecodesOnlyWithAudioAndTimecodes)
{
    TempDir dir;
    const std::string source = dir.File("clip.flv");
    FlvBuilder().Audio(aacByte, {0, 0x12, 0x10}, 0).Audio(aacByte, {1, 0x21}, 0).WriteTo(source);
    Demux(source, false, false, true);
    EXPECT_EQ(ReadText(dir.File("clip.audio.txt")), "<no file>");
    Demux(source, true, false, false);
    EXPECT_EQ(ReadText(dir.File("clip.audio.txt")), "<no file>");
    Demux(source, true, false, true);
    EXPECT_EQ(ReadText(dir.File("clip.audio.txt")), "# timecode format v2\n0\n");
    // Asked about like every other output.
    const DemuxRun run = Demux(source, true, false, true);
    EXPECT_EQ(run.asked, (std::vector<std::string>{dir.File("clip.aac"), dir.File("clip.audio.txt")}));
}

// 4,500,001 one-byte H.263 tags at 60 fps (75 minutes; 16 bytes a tag): the frame count
// times 1000 passes 2^32, which 32-bit arithmetic turned into 2.73 fps.
TEST(TimecodesTest, RatesOfMoreThan4294967FramesAt60Fps)
{
    TempDir dir;
    const std::string path = dir.File("long.flv");
    {
        std::ofstream file(path, std::ios::binary);
        const char header[13] = {'F', 'L', 'V', 1, 1, 0, 0, 0, 9, 0, 0, 0, 0};
        file.write(header, sizeof header);
        std::string tags;
        for (std::uint32_t i = 0; i < 4500001; ++i) {
            const std::uint32_t t = static_cast<std::uint32_t>((std::uint64_t{i} * 1000 + 59) / 60);
            const char tag[16] = {9, 0, 0, 1, static_cast<char>(t >> 16), static_cast<char>(t >> 8), static_cast<char>(t),
                                  static_cast<char>(t >> 24), 0, 0, 0, static_cast<char>(h263Key), 0, 0, 0, 12};
            tags.append(tag, sizeof tag);
            if (tags.size() >= (1u << 20)) {
                file.write(tags.data(), static_cast<std::streamsize>(tags.size()));
                tags.clear();
            }
        }
        file.write(tags.data(), static_cast<std::streamsize>(tags.size()));
    }
    const DemuxRun run = Demux(path, false, false, false);
    EXPECT_EQ(Rate(run.trueRate), "60/1");
    EXPECT_EQ(Rate(run.averageRate), "60/1");
}

} // namespace
} // namespace Ravik
