// Routing of Enhanced FLV tracks through the demuxer: one writer and one timecode file
// per track, named after the track; unsupported FourCCs, skipped tags and codec changes
// warned about once; H.264 and HEVC written the same whichever layout carries them.
#include "demux/FLVDemuxer.h"

#include "support/DemuxRun.h"
#include "support/EnhancedFlv.h"
#include "support/FlvBuilder.h"
#include "support/TempDir.h"
#include "writer/WarningCodes.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Ravik {
namespace {

using namespace Ravik::Test;
using namespace Ravik::Test::EnhancedFlv;
namespace fs = boost::filesystem;

// Counts only warnings equal to the whole text. One that merely contains it does not count, so the
// expected text has to be complete down to its full stop.
std::size_t Occurrences(const std::vector<std::string>& warnings, const std::string& text)
{
    return static_cast<std::size_t>(std::count(warnings.begin(), warnings.end(), text));
}

// Lists every entry by its bare name, the source clip included, so a comparison with the full list
// also catches an output that should not exist. The sort is needed because a directory iterator
// promises no order.
std::vector<std::string> OutputNames(const TempDir& dir)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir.Path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A temporal delimiter and a padding OBU of one byte.
const ByteVector temporalUnit = {0x12, 0x00, 0x7A, 0x01, 0x00};
const ByteVector opusPacket = {0xF8, 0xFF, 0xFE}; // TOC: 20 ms CELT frame, mono
// 34 bytes is the length of a FLAC STREAMINFO body; the size check on clip.track1.flac counts on
// it.
const ByteVector flacInfo(34, 0);

// Builds one key frame tag holding the same temporal unit for each id. The FourCC stands once for
// the whole tag, which is why the tracks' own is empty; the OneTrack calls below pass a single id.
ByteVector Av1Batch(std::uint8_t multitrackType, const std::vector<std::uint8_t>& ids)
{
    std::vector<Track> tracks;
    for (std::uint8_t id : ids) {
        tracks.push_back({"", id, temporalUnit});
    }
    return VideoMultitrackTag(KeyFrame, multitrackType, CodedFramesX, "av01", tracks);
}

// The first track of each kind takes the plain name, here track 0 of both video and audio; later
// ones get ".trackN" from their id.
TEST(FLVDemuxerTracksTest, EveryTrackHasItsOwnOutputsNamedByTrackId)
{
    TempDir dir;
    const std::string path = dir.File("clip.flv");
    // With ManyTracksManyCodecs each track brings its own FourCC and the tag's is empty, so an
    // unsupported track can sit beside a supported one: track 3 must still be written although
    // track 5 cannot be.
    const ByteVector mixedCodecs = VideoMultitrackTag(KeyFrame, ManyTracksManyCodecs, CodedFrames, "",
                                                      {{"vp09", 3, {0x82, 0x49, 0x83}}, {"xyz1", 5, {1}}});
    FlvBuilder()
        .Tag(9, 0, Av1Batch(ManyTracks, {0, 2}))
        .Tag(8, 0, AudioMultitrackTag(ManyTracksManyCodecs, AudioSequenceStart, "", {{"Opus", 0, {}}, {"fLaC", 1, flacInfo}}))
        .Tag(9, 0, mixedCodecs)
        .Tag(8, 10, AudioMultitrackTag(ManyTracksManyCodecs, AudioCodedFrames, "", {{"Opus", 0, opusPacket}, {"abcd", 4, {1}}}))
        .Tag(9, 40, Av1Batch(ManyTracks, {0, 2}))
        .Tag(9, 40, mixedCodecs)
        .Tag(8, 30, AudioMultitrackTag(ManyTracksManyCodecs, AudioCodedFrames, "", {{"Opus", 0, opusPacket}, {"abcd", 4, {1}}}))
        .Tag(9, 80, Av1Batch(OneTrack, {2}))
        .Tag(9, 80, Av1Batch(OneTrack, {0}))
        .WriteTo(path);
    // The three flags ask for audio, video and timecode outputs, in that order.
    const DemuxRun run = Demux(path, true, true, true);

    // The FLAC track has its stream information but no frame: no timecode file.
    EXPECT_EQ(OutputNames(dir), (std::vector<std::string>{"clip.audio.txt", "clip.flv", "clip.ivf", "clip.opus",
                                                          "clip.track1.flac",
                                                          "clip.track2.ivf", "clip.track2.txt", "clip.track3.ivf",
                                                          "clip.track3.txt", "clip.txt"}));
    // The Opus sequence start at 0 gives no line; only the coded packets at 10 and 30 do.
    EXPECT_EQ(ReadText(dir.File("clip.audio.txt")), "# timecode format v2\n10\n30\n");
    EXPECT_EQ(ReadText(dir.File("clip.txt")), "# timecode format v2\n0\n40\n80\n");
    EXPECT_EQ(ReadText(dir.File("clip.track2.txt")), "# timecode format v2\n0\n40\n80\n");
    EXPECT_EQ(ReadText(dir.File("clip.track3.txt")), "# timecode format v2\n0\n40\n");
    // The tag with 'xyz1' is added twice, at 0 and 40, and 'abcd' also comes twice, at 10 and 30,
    // yet each FourCC may be reported only once.
    EXPECT_EQ(Occurrences(run.warnings, "Unable to extract video (FourCC 'xyz1' is unsupported)."), 1u);
    EXPECT_EQ(Occurrences(run.warnings, "Unable to extract audio (FourCC 'abcd' is unsupported)."), 1u);
    // The IVF files hold one record per temporal unit: 32-byte file header, 12 per record.
    EXPECT_EQ(fs::file_size(dir.File("clip.ivf")), 32u + 3 * (12 + temporalUnit.size()));
    // 32 + 3 * (12 + 5) = 83 bytes, so all five bytes of each unit are accounted for, the padding
    // OBU included.
    EXPECT_EQ(fs::file_size(dir.File("clip.track2.ivf")), 32u + 3 * (12 + temporalUnit.size()));
    // FLAC: the signature and the STREAMINFO block, no frames.
    EXPECT_EQ(fs::file_size(dir.File("clip.track1.flac")), 4u + 4 + 34);
}

// A segment's files carry its number after the track's name; each segment keeps its own
// timecode files.
TEST(FLVDemuxerTracksTest, SegmentsAreNamedAfterTheirTrack)
{
    TempDir dir;
    const std::string path = dir.File("clip.flv");
    const ByteVector mp3Frame = [] {
        // 417 is the frame's full length: 144 * 128000 / 44100 = 417.9, rounded down because the
        // header has no padding bit set. Another size would not match what the header announces.
        ByteVector frame(417, 0);
        frame[0] = 0xFF, frame[1] = 0xFB, frame[2] = 0x90, frame[3] = 0x64; // MPEG-1 Layer III, 128 kbit/s
        return frame;
    }();
    // Track 0 stays AV1 throughout, while track 2 goes from AV1 to VP9 at 40 and the audio from
    // MP3 (0x2F) to AAC (0xAF) at 40. Only the latter two may start a second segment.
    FlvBuilder()
        .Tag(9, 0, VideoTag(KeyFrame, CodedFramesX, "av01", temporalUnit))
        .Tag(9, 0, VideoMultitrackTag(KeyFrame, OneTrack, CodedFramesX, "av01", {{"", 2, temporalUnit}}))
        .Audio(0x2F, mp3Frame, 0)
        .Tag(9, 40, VideoTag(KeyFrame, CodedFramesX, "av01", temporalUnit))
        .Tag(9, 40, VideoMultitrackTag(KeyFrame, OneTrack, CodedFramesX, "vp09", {{"", 2, {0x82}}}))
        .Audio(0xAF, {0, 0x12, 0x10}, 40)
        .Audio(0xAF, {1, 0x21, 0x10, 0x05}, 40)
        .Tag(9, 80, VideoMultitrackTag(KeyFrame, OneTrack, CodedFramesX, "vp09", {{"", 2, {0x82}}}))
        .WriteTo(path);
    Demux(path, true, true, true);
    // A first segment has no number. In later ones the part follows the track and comes before the
    // kind of file, as in clip.track2.part2.txt and clip.part2.audio.txt.
    EXPECT_EQ(OutputNames(dir), (std::vector<std::string>{"clip.audio.txt", "clip.flv", "clip.ivf", "clip.mp3",
                                                          "clip.part2.aac", "clip.part2.audio.txt", "clip.track2.ivf",
                                                          "clip.track2.part2.ivf", "clip.track2.part2.txt",
                                                          "clip.track2.txt", "clip.txt"}));
    EXPECT_EQ(ReadText(dir.File("clip.track2.txt")), "# timecode format v2\n0\n");
    EXPECT_EQ(ReadText(dir.File("clip.track2.part2.txt")), "# timecode format v2\n40\n80\n");
    EXPECT_EQ(ReadText(dir.File("clip.audio.txt")), "# timecode format v2\n0\n");
    // The AAC configuration and the AAC frame are both stamped 40, but only the frame gets a line.
    EXPECT_EQ(ReadText(dir.File("clip.part2.audio.txt")), "# timecode format v2\n40\n");
}

// A later segment's warning gives its first frame's time, also where the frames of legacy
// AAC take their short way past the parser: here the sequence header comes 100 ms before.
TEST(FLVDemuxerTracksTest, ALaterAacSegmentStartsAtItsFirstFrame)
{
    TempDir dir;
    const std::string path = dir.File("clip.flv");
    ByteVector mp3Frame(417, 0);
    mp3Frame[0] = 0xFF, mp3Frame[1] = 0xFB, mp3Frame[2] = 0x90, mp3Frame[3] = 0x64; // MPEG-1 Layer III, 128 kbit/s
    FlvBuilder()
        .Audio(0xAF, {0, 0x12, 0x10}, 0)
        .Audio(0xAF, {1, 0x21, 0x10, 0x05}, 0)
        .Audio(0x2F, mp3Frame, 500) // two MP3 tags in a row: a new segment, not damage
        .Audio(0x2F, mp3Frame, 526)
        .Audio(0xAF, {0, 0x12, 0x10}, 1000)
        .Audio(0xAF, {1, 0x21, 0x10, 0x05}, 1100)
        .Audio(0xAF, {1, 0x21, 0x10, 0x05}, 1123)
        .WriteTo(path);
    const DemuxRun run = Demux(path, true, false, false);
    const std::string third = "Segment 3 of the audio (AAC) from 1.1 s";
    ASSERT_EQ(std::count_if(run.warnings.begin(), run.warnings.end(),
                            [&third](const std::string& warning) { return warning.find(third) == 0; }),
              1)
        << ::testing::PrintToString(run.warnings);
    EXPECT_EQ(fs::file_size(dir.File("clip.part3.aac")), 2u * (7 + 3));
}

// Track 0 comes first in the file but cannot be written, so track 1 has to be treated as the first
// video track in its name, its timecodes and the rates.
TEST(FLVDemuxerTracksTest, AnUnsupportedTrackTakesNoNameTimecodesOrRates)
{
    TempDir dir;
    const std::string path = dir.File("clip.flv");
    FlvBuilder builder;
    for (std::uint32_t i = 0; i < 5; ++i) {
        // The unsupported track steps by 10 ms and the AV1 track by 40 ms, so a rate that took in
        // the wrong stamps would not be 25 fps.
        builder.Tag(9, i * 10, VideoTag(KeyFrame, CodedFrames, "qqqq", {1}));
        builder.Tag(9, i * 40, VideoMultitrackTag(KeyFrame, OneTrack, CodedFramesX, "av01", {{"", 1, temporalUnit}}));
    }
    builder.WriteTo(path);
    const DemuxRun run = Demux(path, false, true, true);
    EXPECT_EQ(OutputNames(dir), (std::vector<std::string>{"clip.flv", "clip.ivf", "clip.txt"}));
    EXPECT_EQ(ReadText(dir.File("clip.txt")), "# timecode format v2\n0\n40\n80\n120\n160\n");
    // Four intervals over 160 ms: 4 * 1000 / 160 = 25.
    EXPECT_EQ(run.averageRate.numerator, 25u);
    EXPECT_EQ(run.averageRate.denominator, 1u);
    // Has to be an ASSERT: the lines below index warnings[0], which is undefined on an empty
    // vector.
    ASSERT_FALSE(run.warnings.empty());
    EXPECT_EQ(run.warnings[0], "Unable to extract video (FourCC 'qqqq' is unsupported).");
    EXPECT_EQ(Occurrences(run.warnings, run.warnings[0]), 1u);
}

// First means first in the file, not lowest id: track 7 precedes track 0, so it sets the rates and
// takes the plain name, and track 0 becomes clip.track0.txt.
TEST(FLVDemuxerTracksTest, FrameRatesComeFromTheFirstVideoTrack)
{
    TempDir dir;
    const std::string path = dir.File("clip.flv");
    FlvBuilder builder;
    for (std::uint32_t i = 0; i < 6; ++i) {
        // Track 7 runs at 25 fps (5 intervals over 200 ms) and track 0 at 50 fps, which tells the
        // two apart in the result. Stamps go back between neighbouring tags, such as 40 then 20,
        // but rise within each track.
        builder.Tag(9, i * 40, Av1Batch(OneTrack, {7}));
        builder.Tag(9, i * 20, Av1Batch(OneTrack, {0}));
    }
    builder.WriteTo(path);
    // Neither audio nor video is asked for, so the timecode files are the only outputs; tracks are
    // still named and the rates still worked out.
    const DemuxRun run = Demux(path, false, false, true);
    EXPECT_EQ(run.averageRate.numerator, 25u);
    EXPECT_EQ(run.averageRate.denominator, 1u);
    EXPECT_EQ(OutputNames(dir), (std::vector<std::string>{"clip.flv", "clip.track0.txt", "clip.txt"}));
    EXPECT_EQ(ReadText(dir.File("clip.track0.txt")), "# timecode format v2\n0\n20\n40\n60\n80\n100\n");
}

TEST(FLVDemuxerTracksTest, SkippedTagsAreWarnedOnceWithCountsAndCodecChangesStartSegments)
{
    TempDir dir;
    const std::string path = dir.File("clip.flv");
    // The oversized track announces 9 bytes of data while a single byte is left in its tag.
    // Changing the length of any body here moves the offsets expected in the segment warnings
    // below.
    FlvBuilder()
        .Tag(9, 0, VideoTag(KeyFrame, CodedFramesX, "av01", temporalUnit))
        .Tag(9, 40, {0x91, 'a', 'v'})                                  // cut in the FourCC
        .Tag(9, 40, {0x96, 0x13, 'a', 'v', '0', '1', 0, 0, 0, 9, 1})   // track larger than the tag
        .Tag(9, 40, VideoTag(KeyFrame, 9, "av01", {1}))                 // reserved packet type
        .Tag(9, 50, VideoTag(KeyFrame, MPEG2TSSequenceStart, "av01", {1}))
        .Tag(9, 60, VideoTag(KeyFrame, MPEG2TSSequenceStart, "av01", {1}))
        .Tag(9, 80, VideoTag(KeyFrame, CodedFramesX, "vp09", {0x82}))   // same track, another codec
        .Tag(9, 80, {0x17, 0x01, 0, 0, 0, 0, 0, 0, 1, 0x65})             // a legacy tag on that track
        .Tag(8, 0, {0x90, 'O', 'p'})                                   // cut in the FourCC
        .Tag(8, 0, AudioTag(3, "Opus", {1}))                            // reserved packet type
        .Tag(8, 0, AudioTag(AudioCodedFrames, "Opus", opusPacket))
        .Tag(8, 0, {0xAF, 0x01, 0x21})                                 // legacy AAC on the Opus track
        .WriteTo(path);
    const DemuxRun run = Demux(path, true, true, true);
    // A codec change starts a new segment of the track; the reading warnings come after the
    // warnings of the segments' writers (the IVF picture sizes).
    std::vector<std::string> reading;
    for (const std::string& warning : run.warnings) {
        // Warnings that begin with "No " are left out of the comparison.
        if (warning.compare(0, 3, "No ") != 0) {
            // The temporary directory differs from run to run, so "is in /some/dir/clip.part2.ivf"
            // is cut to "is in clip.part2.ivf". The + 1 drops the slash that rfind matched; a
            // warning without a path is kept whole.
            const std::size_t in = warning.find(" is in /");
            reading.push_back(in == std::string::npos ? warning : warning.substr(0, in) + " is in " +
                                                                   warning.substr(warning.rfind("/clip.") + 1));
        }
    }
    // An offset is where the segment's first tag begins: 13 bytes up to the first tag, then 11 +
    // body + 4 per tag. For VP9 that is 13 + 25 + 18 + 26 + 21 + 21 + 21 = 145; its own 21 bytes
    // put H.264 at 166. The 80 ms start is shown rounded, as 0.1 s.
    EXPECT_EQ(reading, (std::vector<std::string>{
                           "Skipped 2 video tags whose Enhanced FLV header is cut short or inconsistent.",
                           "Skipped 1 audio tag whose Enhanced FLV header is cut short or inconsistent.",
                           "Skipped 1 video tag with a reserved packet or multitrack type.",
                           "Skipped 1 audio tag with a reserved packet or multitrack type.",
                           "Ignored 2 MPEG-2 TS sequence start messages in the video.",
                           "Segment 2 of the video (VP9) from 0.1 s, at offset 145, is in clip.part2.ivf.",
                           "Segment 3 of the video (H.264) from 0.1 s, at offset 166, is in clip.part3.264.",
                           // Its only frame came before the configuration: nothing to write.
                           "Segment 2 of the audio (AAC) from 0.0 s, at offset 253, is not written.",
                           "Skipped 1 AAC frame that came before the stream's configuration.",
                       }));
    // Each video segment has its timecode file.
    EXPECT_EQ(ReadText(dir.File("clip.part2.txt")), "# timecode format v2\n80\n");
    EXPECT_EQ(ReadText(dir.File("clip.part3.txt")), "# timecode format v2\n80\n");
    EXPECT_TRUE(FileExists(dir.File("clip.part2.ivf")) && FileExists(dir.File("clip.part3.264")));
    // The AAC segment still takes number 2 in the warnings, but no file may be left behind for it.
    EXPECT_FALSE(FileExists(dir.File("clip.part2.aac")));
    // The skipped and ignored tags at 40, 50 and 60 must leave no line in the first segment's
    // file.
    EXPECT_EQ(ReadText(dir.File("clip.txt")), "# timecode format v2\n0\n");
}

// avcC: version, profile, compatibility, level, 4-byte lengths, one SPS, one PPS.
const ByteVector avcRecord = {1, 0x42, 0, 0x1E, 0xFF, 0xE1, 0, 3, 0x67, 0x42, 0x00, 1, 0, 2, 0x68, 0xCE};
// hvcC: 22 bytes of profile fields (4-byte lengths in byte 21), one array of one VPS.
const ByteVector hevcRecord = [] {
    ByteVector record(22, 0);
    record[0] = 1;
    // The low two bits hold the length size minus one, so 3 means the 4-byte lengths used in
    // frameUnits.
    record[21] = 0x03;
    // One array of NAL type 0x20 (VPS) with one unit of three bytes: 0x40, 0x01, 0x0C.
    const ByteVector arrays = {1, 0x20, 0, 1, 0, 3, 0x40, 0x01, 0x0C};
    record.insert(record.end(), arrays.begin(), arrays.end());
    return record;
}();
// An HEVC IDR (0x26) and an H.264 IDR slice (0x65): a key frame for either codec.
const ByteVector frameUnits = {0, 0, 0, 3, 0x26, 0x01, 0xAF, 0, 0, 0, 2, 0x02, 0x01, 0, 0, 0, 2, 0x65, 0x88};

// Serves HEVC as well as H.264, since codec 12 uses the same packet layout here. The three zeros
// are the composition time.
ByteVector LegacyAvc(std::uint8_t first, std::uint8_t packetType, const ByteVector& data)
{
    ByteVector body = {first, packetType, 0, 0, 0};
    body.insert(body.end(), data.begin(), data.end());
    return body;
}

// The same stream in both layouts must give the same bytes: H.264 (codec 7 / avc1) and
// HEVC (codec 12 / hvc1).
TEST(FLVDemuxerTracksTest, LegacyAndFourCCLayoutsWriteTheSameStream)
{
    const struct {
        const char* fourCC;
        std::uint8_t codecId;
        const ByteVector& record;
        const char* extension;
    } codecs[] = {{"avc1", 7, avcRecord, ".264"}, {"hvc1", 12, hevcRecord, ".265"}};
    for (const auto& c : codecs) {
        TempDir dir;
        // Frame type in the high four bits, codec in the low four: 0x17 and 0x27 for H.264, 0x1C
        // and 0x2C for HEVC.
        const std::uint8_t key = static_cast<std::uint8_t>(0x10 | c.codecId);
        const std::uint8_t inter = static_cast<std::uint8_t>(0x20 | c.codecId);
        FlvBuilder()
            .Tag(9, 0, LegacyAvc(key, 0, c.record))
            .Tag(9, 0, LegacyAvc(key, 1, frameUnits))
            .Tag(9, 40, LegacyAvc(inter, 1, frameUnits))
            .Tag(9, 80, LegacyAvc(key, 0, c.record))
            .Tag(9, 80, LegacyAvc(inter, 1, frameUnits))
            .Tag(9, 120, LegacyAvc(inter, 2, {}))
            .WriteTo(dir.File("legacy.flv"));
        // Carries the same three frames, plus things that must add neither bytes nor warnings: an
        // empty sequence start, a nanosecond offset, a metadata tag, a command tag, and a repeated
        // configuration wrapped as track 0.
        FlvBuilder()
            .Tag(9, 0, VideoTag(KeyFrame, SequenceStart, c.fourCC, {}))
            .Tag(9, 0, VideoTag(KeyFrame, SequenceStart, c.fourCC, c.record))
            .Tag(9, 0, VideoTag(KeyFrame, CodedFrames, c.fourCC, CodedFramesBody(0, frameUnits)))
            .Tag(9, 40, VideoTag(InterFrame, CodedFramesX, c.fourCC, frameUnits, {NanosecondOffset(10)}))
            .Tag(9, 40, VideoMetadataTag(c.fourCC))
            .Tag(9, 40, VideoCommandTag(0))
            .Tag(9, 80, VideoMultitrackTag(KeyFrame, OneTrack, SequenceStart, c.fourCC, {{"", 0, c.record}}))
            .Tag(9, 80, VideoTag(InterFrame, CodedFrames, c.fourCC, CodedFramesBody(40, frameUnits)))
            .Tag(9, 120, VideoTag(InterFrame, SequenceEnd, c.fourCC, {}))
            .WriteTo(dir.File("enhanced.flv"));
        // Timecodes stay off: the frame at 80 has composition time 40 in the enhanced file and 0
        // in the legacy one, so only the stream bytes are comparable.
        const DemuxRun legacy = Demux(dir.File("legacy.flv"), false, true, false);
        const DemuxRun enhanced = Demux(dir.File("enhanced.flv"), false, true, false);
        EXPECT_EQ(legacy.warnings, std::vector<std::string>()) << c.fourCC;
        EXPECT_EQ(enhanced.warnings, std::vector<std::string>()) << c.fourCC;
        const ByteVector written = ReadFile(dir.File(std::string("legacy") + c.extension));
        // Guards the comparison below, which two empty results would also pass. The three frames
        // hold 19 bytes each, so real output exceeds 38.
        EXPECT_GT(written.size(), 2 * frameUnits.size()) << c.fourCC;
        EXPECT_EQ(ReadFile(dir.File(std::string("enhanced") + c.extension)), written) << c.fourCC;
    }
}

// 256 VP9 tracks of inter frames only: the warning each would give is given once, with the
// number of tracks and the first.
TEST(FLVDemuxerTracksTest, TheSameWarningOfManyTracksIsGivenOnce)
{
    TempDir dir;
    std::vector<Track> tracks;
    for (int id = 0; id < 256; ++id) {
        tracks.push_back({"", static_cast<std::uint8_t>(id), {0x86, 0x00, 0x00}}); // an inter frame
    }
    FlvBuilder()
        .Tag(9, 0, VideoMultitrackTag(InterFrame, ManyTracks, CodedFramesX, "vp09", tracks))
        .Tag(9, 40, VideoMultitrackTag(InterFrame, ManyTracks, CodedFramesX, "vp09", tracks))
        .WriteTo(dir.File("clip.flv"));
    DemuxOptions options;
    options.outputDirectory = dir.File("out");
    fs::create_directory(options.outputDirectory);
    const std::vector<std::string> warnings = Demux(dir.File("clip.flv"), true, true, false, options).warnings;
    EXPECT_EQ(warnings, std::vector<std::string>{"No VP9 key frame stated the picture size; the IVF header gives "
                                                 "0x0. The same for 256 outputs, the first of the video."});
    EXPECT_EQ(ClassifyWarning(warnings.at(0)).code, "ivf_size_unknown");
    EXPECT_EQ(ClassifyWarning(warnings.at(0)).count, 256u);
}

} // namespace
} // namespace Ravik
