// Whole runs on Enhanced FLV files that the test's own writer makes from ffmpeg-encoded
// clips: every layout of tracks, ModEx prefixes, CodedFramesX, repeated configuration
// records, commands and metadata, codec id 12. ffmpeg decodes the outputs to the
// clips' pictures and samples (it never reads the Enhanced FLV itself).
#include "support/BuiltFlv.h"
#include "support/EnhancedFlv.h"
#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/FlvTags.h"
#include "support/MediaPackets.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/VideoProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace Ravik {
namespace {

using namespace Ravik::Test;
using namespace Ravik::Test::EnhancedFlv;

// The clips the writer tests and the built files encode too (one cache for all).
std::string Clip(const std::string& name)
{
    // Names other than hevc, h264 and av1 all end up at the VP9 clip, so a misspelt name does not
    // fail here.
    return EncodedVideoClip(name == "hevc" ? "hvc1" : name == "h264" ? "avc1" : name == "av1" ? "av01" : "vp09");
}

// VP codec configuration record of 8-bit 4:2:0.
const ByteVector vpcc = {0, 10, 0x82, 1, 1, 1, 0, 0};

bool HasCompositionTime(const std::string& fourCC)
{
    // Only these two have frame bodies that can begin with a composition time; AV1 and VP9 frames
    // go out as bare data.
    return fourCC == "avc1" || fourCC == "hvc1";
}

// One video message's packet type and body: NAL codecs use CodedFramesX where the
// composition time is 0.
struct Message {
    std::uint8_t packetType;
    ByteVector body;
};
// Picks the shortest form that keeps the timing: with pts 120 and dts 40 an HEVC frame gets
// CodedFrames and an offset of 80, with equal times CodedFramesX and no offset.
Message Frame(const std::string& fourCC, const MediaPacket& packet)
{
    const std::int32_t ct = static_cast<std::int32_t>(packet.pts - packet.dts);
    if (!HasCompositionTime(fourCC)) {
        return {CodedFrames, packet.data};
    }
    return ct == 0 ? Message{CodedFramesX, packet.data} : Message{CodedFrames, CodedFramesBody(ct, packet.data)};
}

struct VideoTrack {
    std::string fourCC;
    // The id written into multitrack messages; the single layout does not use it.
    std::uint8_t id;
    MediaStream stream;
    // The configuration sent as the sequence start, at the beginning and again half-way.
    ByteVector record;
};

VideoTrack Track(const std::string& clip, const std::string& fourCC, std::uint8_t id)
{
    VideoTrack track{fourCC, id, ProbeMediaPackets(Clip(clip)), {}};
    // VP9 takes the fixed record above in place of the clip's extradata; the other codecs use what
    // the probe returned.
    track.record = fourCC == "vp09" ? vpcc : track.stream.extradata;
    return track;
}

// The single layout writes ordinary video messages; the other three pick the multitrack type of
// the same name in AddVideo.
enum class Layout { single, oneTrack, manyTracks, manyCodecs };

// Video tags of the tracks; several tracks are batched frame by frame (their clips share
// the frame times). An empty configuration first, the real one, the frames with ModEx
// on every fifth, the configuration again half-way, command and metadata messages, the end.
void AddVideo(FlvBuilder& flv, Layout layout, const std::vector<VideoTrack>& tracks)
{
    // Sends one message for all tracks. bodies must have one entry per track, in the order of
    // tracks; the single layout looks at the first track only.
    const auto add = [&](std::uint32_t time, std::uint8_t frameType, std::uint8_t packetType,
                         const std::vector<ByteVector>& bodies, const std::vector<ModEx>& modEx) {
        if (layout == Layout::single) {
            flv.Tag(9, time, VideoTag(frameType, packetType, tracks[0].fourCC, bodies[0], modEx));
            return;
        }
        // Qualified because the function Track above hides the type of the same name.
        std::vector<EnhancedFlv::Track> batch;
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            batch.push_back({tracks[i].fourCC, tracks[i].id, bodies[i]});
        }
        const std::uint8_t type = layout == Layout::oneTrack ? OneTrack : layout == Layout::manyTracks ? ManyTracks
                                                                                                       : ManyTracksManyCodecs;
        flv.Tag(9, time, VideoMultitrackTag(frameType, type, packetType, tracks[0].fourCC, batch, modEx));
    };
    // One body per track: the records, or empty bodies for the configuration at the start and for
    // the sequence end.
    const auto records = [&](bool empty) {
        std::vector<ByteVector> bodies;
        for (const VideoTrack& track : tracks) {
            bodies.push_back(empty ? ByteVector() : track.record);
        }
        return bodies;
    };
    add(0, KeyFrame, SequenceStart, records(true), {});
    flv.Tag(9, 0, VideoMetadataTag(tracks[0].fourCC));
    add(0, KeyFrame, SequenceStart, records(false), {});
    // The first track sets the number of frames, their times and the key flags for all. The others
    // therefore need at least as many packets at the same times, which the test checks before it
    // calls this function.
    const std::vector<MediaPacket>& first = tracks[0].stream.packets;
    for (std::size_t i = 0; i < first.size(); ++i) {
        const std::uint32_t time = static_cast<std::uint32_t>(first[i].dts);
        // With 50 packets this is before packet 25 and at its time. The repeated record and the
        // two commands around it must add no picture to the output.
        if (i == first.size() / 2) {
            flv.Tag(9, time, VideoCommandTag(0));
            add(time, KeyFrame, SequenceStart, records(false), {});
            flv.Tag(9, time, VideoCommandTag(1));
        }
        std::vector<ByteVector> bodies;
        std::uint8_t packetType = CodedFrames;
        for (const VideoTrack& track : tracks) {
            const Message message = Frame(track.fourCC, track.stream.packets[i]);
            // A message has a single packet type, so the last track's choice stands for the whole
            // batch. Mixing HEVC and VP9 would go wrong at composition time 0, where one wants
            // CodedFramesX and the other CodedFrames.
            packetType = message.packetType; // batched tracks share it: their clips agree
            bodies.push_back(message.body);
        }
        // Frames 0, 5, 10 and so on carry the prefix, so the parser meets it on the very first
        // frame and also has to do without it on the next.
        add(time, first[i].key ? KeyFrame : InterFrame, packetType, bodies,
            i % 5 == 0 ? std::vector<ModEx>{NanosecondOffset(250000)} : std::vector<ModEx>{});
    }
    add(static_cast<std::uint32_t>(first.back().dts), KeyFrame, SequenceEnd, records(true), {});
}

ProcessResult Extract(const TempDir& dir, const FlvBuilder& flv)
{
    // The input's name decides the output names, so the tests look for clip.265, clip.txt and the
    // like in this directory.
    flv.WriteTo(dir.File("clip.flv"));
    return RunTessaravine({"-v", "-a", "-t", "-d", dir.Path(), dir.File("clip.flv")});
}

void ExpectSamePictures(const std::string& output, const std::string& clip, const std::string& name)
{
    const std::vector<std::string> expected = DecodedFrameMd5s(Clip(clip));
    // The fixed count keeps two failed decodes, both with an empty list, from comparing as equal.
    // A failed ASSERT leaves only this helper.
    ASSERT_EQ(expected.size(), 50u) << name;
    EXPECT_EQ(DecodedFrameMd5s(output), expected) << name << ": " << output;
}

TEST(EnhancedFlvTest, VideoLayoutsDecodeToTheClipsPictures)
{
    const struct {
        const char* name;
        Layout layout;
        std::vector<std::pair<const char*, const char*>> tracks; // clip, FourCC
        // Track 0 gets the plain name, while track 1 has its id in the name, so the two HEVC
        // outputs stay apart.
        std::vector<const char*> outputs;                        // per track
    } cases[] = {
        {"HEVC, single track", Layout::single, {{"hevc", "hvc1"}}, {"clip.265"}},
        {"H.264 by FourCC, single track", Layout::single, {{"h264", "avc1"}}, {"clip.264"}},
        {"AV1, single track", Layout::single, {{"av1", "av01"}}, {"clip.ivf"}},
        {"VP9, one track", Layout::oneTrack, {{"vp9", "vp09"}}, {"clip.ivf"}},
        {"HEVC twice, many tracks", Layout::manyTracks, {{"hevc", "hvc1"}, {"hevc", "hvc1"}}, {"clip.265", "clip.track1.265"}},
        {"AV1 and VP9, many codecs", Layout::manyCodecs, {{"av1", "av01"}, {"vp9", "vp09"}}, {"clip.ivf", "clip.track1.ivf"}},
    };
    for (const auto& c : cases) {
        std::vector<VideoTrack> tracks;
        for (std::size_t i = 0; i < c.tracks.size(); ++i) {
            tracks.push_back(Track(c.tracks[i].first, c.tracks[i].second, static_cast<std::uint8_t>(i)));
            ASSERT_EQ(tracks.back().stream.packets.size(), 50u) << c.name;
        }
        for (const VideoTrack& track : tracks) {
            for (std::size_t i = 0; i < 50; ++i) {
                // AddVideo stamps a batch with the first track's time, so a clip with other times
                // would be muxed wrongly and blamed on the program.
                ASSERT_EQ(track.stream.packets[i].dts, tracks[0].stream.packets[i].dts) << c.name;
            }
        }
        TempDir dir;
        FlvBuilder flv;
        AddVideo(flv, c.layout, tracks);
        const ProcessResult run = Extract(dir, flv);
        EXPECT_EQ(run.exitCode, 0) << c.name << "\n" << run.output;
        // The empty configuration, the metadata, the commands and the repeated record are all
        // normal input and must pass without a warning.
        EXPECT_EQ(run.output.find("Warning"), std::string::npos) << c.name << "\n" << run.output;
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            ExpectSamePictures(dir.File(c.outputs[i]), c.tracks[i].first, c.name);
        }
        // One timecode line per picture, in each track's own file.
        const std::string timecodes = ReadText(dir.File("clip.txt"));
        // 50 pictures and one more line make 51.
        EXPECT_EQ(std::count(timecodes.begin(), timecodes.end(), '\n'), 51) << c.name;
        if (tracks.size() > 1) {
            // Both tracks were sent with the same times, so their timecode files must match to the
            // byte.
            EXPECT_EQ(ReadText(dir.File("clip.track1.txt")), timecodes) << c.name;
        }
    }
}

TEST(EnhancedFlvTest, HevcUnderCodecId12DecodesToTheClipsPictures)
{
    const MediaStream stream = ProbeMediaPackets(Clip("hevc"));
    ASSERT_EQ(stream.packets.size(), 50u);
    TempDir dir;
    FlvBuilder file;
    // Packet type 0 carries the configuration, 1 the frames and 2 the end.
    file.Tag(9, 0, LegacyHevcTag(KeyFrame, 0, 0, stream.extradata));
    for (const MediaPacket& packet : stream.packets) {
        // There is no CodedFramesX under codec id 12, so the composition time goes along with each
        // frame, also when it is 0.
        file.Tag(9, static_cast<std::uint32_t>(packet.dts),
                 LegacyHevcTag(packet.key ? KeyFrame : InterFrame, 1, static_cast<std::int32_t>(packet.pts - packet.dts),
                               packet.data));
    }
    file.Tag(9, static_cast<std::uint32_t>(stream.packets.back().dts), LegacyHevcTag(KeyFrame, 2, 0, {}));
    const ProcessResult run = Extract(dir, file);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("Warning"), std::string::npos) << run.output;
    ExpectSamePictures(dir.File("clip.265"), "hevc", "codec 12");
}

// Audio clips: the same as the writer tests encode.
struct AudioClip {
    const char* fixture;
    const char* arguments;
    const char* fourCC;
    const char* extension;
    // False for AC-3 and E-AC-3, which then start directly with coded frames.
    bool record; // the clip's extradata is the sequence start
};
// The order matters: TwoAudioTracksInMultitrackMessages takes entry 0 as Opus and entry 1 as FLAC.
const AudioClip audioClips[] = {
    {"opus-stereo.mkv",
     "-f lavfi -i aevalsrc=exprs='sin(440*2*PI*t)|0.5*sin(660*2*PI*t)':s=48000:d=1.3 -c:a libopus -b:a 96k", "Opus",
     ".opus", true},
    {"flac.mkv", "-f lavfi -i aevalsrc=exprs='sin(440*2*PI*t)|sin(660*2*PI*t)':s=44100:d=1.2 -c:a flac", "fLaC", ".flac",
     true},
    {"ac3.mkv", "-f lavfi -i aevalsrc=exprs='sin(440*2*PI*t)|sin(660*2*PI*t)':s=48000:d=1.2 -c:a ac3", "ac-3", ".ac3",
     false},
    {"eac3.mkv", "-f lavfi -i aevalsrc=exprs='sin(440*2*PI*t)|sin(660*2*PI*t)':s=48000:d=1.2 -c:a eac3", "ec-3", ".eac3",
     false},
    {"aac-lc.mp4", "-f lavfi -i aevalsrc=exprs='sin(440*2*PI*t)|sin(660*2*PI*t)':s=24000:d=1.2 -c:a aac -b:a 64k", "mp4a",
     ".aac", true},
};

std::string AudioFixture(const AudioClip& clip)
{
    return GeneratedFixture(clip.fixture, std::string(clip.arguments) + " -fflags +bitexact -flags:a +bitexact");
}

// The md5 of the decoded samples, priming and padding kept (no skip side data applied).
std::string PcmMd5(const std::string& path)
{
    // Decoding to 16-bit PCM makes files in different containers comparable; only the samples
    // enter the md5.
    const ProcessResult result = RunShell("ffmpeg -nostdin -v error -flags2 +skip_manual -i " + ShellQuote(path)
                                          + " -map 0:a:0 -c:a pcm_s16le -f md5 - 2>/dev/null");
    if (result.exitCode != 0 || result.output.compare(0, 4, "MD5=") != 0) {
        return "decode failed: " + path; // never equal for two files
    }
    return result.output.substr(4, 32);
}

// Audio frames as single-track messages, or as OneTrack messages of track id; ModEx on
// every fourth.
void AddAudio(FlvBuilder& flv, const MediaStream& stream, const std::string& fourCC, int trackId)
{
    for (std::size_t i = 0; i < stream.packets.size(); ++i) {
        const MediaPacket& packet = stream.packets[i];
        // Frames 1, 5, 9 and so on carry the prefix, so the first frame goes without it.
        const std::vector<ModEx> modEx = i % 4 == 1 ? std::vector<ModEx>{NanosecondOffset(600000)} : std::vector<ModEx>{};
        const std::uint32_t time = static_cast<std::uint32_t>(packet.dts);
        if (trackId < 0) {
            flv.Tag(8, time, AudioTag(AudioCodedFrames, fourCC, packet.data, modEx));
        } else {
            // In a OneTrack message the FourCC is given once for the message, so the track's own
            // entry stays empty.
            flv.Tag(8, time, AudioMultitrackTag(OneTrack, AudioCodedFrames, fourCC,
                                                {{"", static_cast<std::uint8_t>(trackId), packet.data}}, modEx));
        }
    }
}

TEST(EnhancedFlvTest, AudioTracksDecodeToTheClipsSamples)
{
    for (const AudioClip& clip : audioClips) {
        SCOPED_TRACE(clip.fixture);
        const std::string source = AudioFixture(clip);
        const MediaStream stream = ProbeMediaPackets(source, "a:0");
        ASSERT_FALSE(stream.packets.empty());
        TempDir dir;
        FlvBuilder flv;
        // Only the start depends on the clip; the sequence end below is sent for each codec, also
        // for those without a record.
        if (clip.record) {
            flv.Tag(8, 0, AudioTag(AudioSequenceStart, clip.fourCC, stream.extradata));
        }
        AddAudio(flv, stream, clip.fourCC, -1);
        flv.Tag(8, static_cast<std::uint32_t>(stream.packets.back().dts), AudioTag(AudioSequenceEnd, clip.fourCC, {}));
        const ProcessResult run = Extract(dir, flv);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(PcmMd5(dir.File(std::string("clip") + clip.extension)), PcmMd5(source));
    }
}

// Opus on track 0 and FLAC on track 2: both configurations in one ManyTracksManyCodecs
// message, the frames of track 2 in OneTrack messages, interleaved by time.
TEST(EnhancedFlvTest, TwoAudioTracksInMultitrackMessages)
{
    const MediaStream opus = ProbeMediaPackets(AudioFixture(audioClips[0]), "a:0");
    const MediaStream flac = ProbeMediaPackets(AudioFixture(audioClips[1]), "a:0");
    // AddAudio appends a whole stream at once, so each track gets a builder of its own and the
    // tags are merged afterwards.
    FlvBuilder opusTags;
    FlvBuilder flacTags;
    AddAudio(opusTags, opus, "Opus", -1);
    AddAudio(flacTags, flac, "fLaC", 2);
    // Interleave the two tag lists by time, as a muxer would.
    const std::vector<FlvTag> a = ReadFlvTags(opusTags.Bytes());
    const std::vector<FlvTag> b = ReadFlvTags(flacTags.Bytes());
    FlvBuilder flv;
    // Here each track names its own codec, so the FourCC of the message is empty, the reverse of
    // the OneTrack messages.
    flv.Tag(8, 0, AudioMultitrackTag(ManyTracksManyCodecs, AudioSequenceStart, "",
                                     {{"Opus", 0, opus.extradata}, {"fLaC", 2, flac.extradata}}));
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() || j < b.size()) {
        // Takes the earlier tag, and Opus on equal times: Opus at 0, 20, 40 and FLAC at 0, 30 give
        // O0, F0, O20, F30, O40. The size checks come first, so neither list is read past its end
        // once it has run out.
        const bool takeA = j == b.size() || (i < a.size() && a[i].timestamp <= b[j].timestamp);
        const FlvTag& tag = takeA ? a[i++] : b[j++];
        flv.Tag(tag.type, tag.timestamp, tag.body);
    }
    TempDir dir;
    const ProcessResult run = Extract(dir, flv);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(PcmMd5(dir.File("clip.opus")), PcmMd5(AudioFixture(audioClips[0])));
    // The name carries the track id 2 from the messages, not the position of the track in the
    // file.
    EXPECT_EQ(PcmMd5(dir.File("clip.track2.flac")), PcmMd5(AudioFixture(audioClips[1])));
}

// The shared sample (AV1 and Opus, with an empty first configuration and metadata).
TEST(EnhancedFlvTest, TheEnhancedSampleGivesIvfAndOpus)
{
    const std::string sample = std::string(TESSARAVINE_SOURCE_DIR) + "/../shared/samples/exav01-exopus-testsrc-ertmp.flv";
    // The sample lies outside the source directory, so a checkout without it skips the test and
    // does not fail.
    if (!std::ifstream(sample)) {
        GTEST_SKIP() << "the Enhanced FLV sample is absent: " << sample;
    }
    TempDir dir;
    const ProcessResult run = RunTessaravine({"-v", "-a", "-t", "-d", dir.Path(), sample});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // "Finished." and its newline are 10 characters, and nothing may be printed after them.
    EXPECT_EQ(run.output.substr(run.output.size() - 10), "Finished.\n");
    EXPECT_EQ(run.output.find("Warning"), std::string::npos) << run.output;
    const std::string stem = dir.File("exav01-exopus-testsrc-ertmp");
    EXPECT_EQ(DecodedFrameMd5s(stem + ".ivf").size(), 299u + 1u);
    // There is no source clip to compare with, so the length tells: an md5 has 32 characters,
    // while the failure text with this path is longer.
    EXPECT_EQ(PcmMd5(stem + ".opus").size(), 32u) << "the Opus output should decode";
    EXPECT_EQ(RunShell("oggz-validate " + ShellQuote(stem + ".opus")).exitCode, 0);
}

} // namespace
} // namespace Ravik
