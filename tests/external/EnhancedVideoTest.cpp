// The HEVC, AV1, VP9 and VP8 writers on packets of ffmpeg-made clips and of the real
// Enhanced FLV sample: ffmpeg must decode what they write to the source's pictures.
#include "flv/FlvFormat.h"
#include "flv/TagParser.h"
#include "video/AV1Writer.h"
#include "video/RawHEVCWriter.h"
#include "video/VPxWriter.h"

#include "support/BuiltFlv.h"
#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/FlvTags.h"
#include "support/Ivf.h"
#include "support/MediaPackets.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/VideoProbe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Ravik::AV1Writer;
using Ravik::ByteSpan;
using Ravik::ByteVector;
using Ravik::IVideoWriter;
using Ravik::RawHEVCWriter;
using Ravik::URational;
using Ravik::VPxWriter;
using namespace Ravik::Test;

namespace {

// Runs packets of encoded clips through the video writers and checks that ffmpeg decodes the
// written files to the same pictures as the source. The feeders stand in for the caller and keep
// its order: configuration record, coded frames in packet order, sequence end, then Finish. HEVC
// takes two routes, straight to the writer and as tags through TagParser, which must give
// identical files. The IVF test goes through a table of codecs, and the sample test rebuilds a
// reference IVF from the same tags it hands to the writer. Writers live in inner scopes, so they
// are gone before their files are read.
std::string HevcClip()
{
    return EncodedVideoClip("hvc1");
}

// The packets of a clip into an Enhanced FLV stream writer: the configuration record
// first (after an empty one, as real files have), again half-way through.
void FeedEnhanced(IVideoWriter& writer, const MediaStream& stream, const ByteVector& record)
{
    // The empty record has to pass silently, since the tests expect no warnings afterwards.
    writer.WriteSequenceStart(ByteVector());
    writer.WriteSequenceStart(record);
    for (std::size_t i = 0; i < stream.packets.size(); ++i) {
        const MediaPacket& packet = stream.packets[i];
        if (i == stream.packets.size() / 2) {
            // With 50 packets this falls before packet 25. The record is the same one, so the
            // repeat must change neither the pictures nor the warnings.
            writer.WriteSequenceStart(record);
        }
        // The writer gets the decode time and the offset to the presentation time: pts 120 with
        // dts 40 gives 40 and 80. Frame types are FLV's, 1 for a key frame and 2 for an inter
        // frame.
        writer.WriteCodedFrame(packet.data, static_cast<std::uint32_t>(packet.dts),
                               static_cast<std::int32_t>(packet.pts - packet.dts), packet.key ? 1 : 2);
    }
    writer.WriteSequenceEnd();
    writer.Finish(URational{25, 1});
}

// Times stay in packet order, which is decode order, and are not sorted. Comparing two such lists
// therefore checks the order of the frames as well as their times.
std::vector<std::int64_t> PresentationTimes(const MediaStream& stream)
{
    std::vector<std::int64_t> times;
    for (const MediaPacket& packet : stream.packets) {
        times.push_back(packet.pts);
    }
    return times;
}

std::vector<std::int64_t> PresentationTimes(const Ivf& ivf)
{
    std::vector<std::int64_t> times;
    for (const IvfFrame& frame : ivf.frames) {
        times.push_back(frame.pts);
    }
    return times;
}

// The same packets as codec-12 tags (packet type, SI24 composition time, record or
// units), read by the tag parser and handed on as the router does.
void FeedLegacyHevc(IVideoWriter& writer, const MediaStream& stream, const ByteVector& record)
{
    Ravik::TagParser parser;
    // Builds one tag body and sends it through the parser. The tag's first byte is passed to Parse
    // separately, so the body starts at the packet type.
    const auto tag = [&](std::uint8_t type, std::int64_t ct, const ByteVector& data, std::int64_t dts, bool key) {
        // The unsigned copy lets a negative offset be split into bytes by plain shifts: -40
        // becomes 0xFFFFFFD8, stored as FF FF D8.
        const std::uint32_t time = static_cast<std::uint32_t>(ct);
        ByteVector body = {type, static_cast<std::uint8_t>(time >> 16), static_cast<std::uint8_t>(time >> 8),
                           static_cast<std::uint8_t>(time)};
        body.insert(body.end(), data.begin(), data.end());
        // The high four bits hold the frame type (1 key, 2 inter), the low four the codec number
        // 12.
        const std::uint8_t first = key ? 0x1C : 0x2C;
        for (const Ravik::TagPacket& p : parser.Parse(Ravik::FlvFormat::videoTag, first, body, static_cast<std::uint32_t>(dts))) {
            switch (p.packetType) {
            case Ravik::FlvFormat::videoSequenceStart:
                writer.WriteSequenceStart(p.payload);
                break;
            case Ravik::FlvFormat::videoSequenceEnd:
                writer.WriteSequenceEnd();
                break;
            default:
                // The offset must survive the trip through its 24 bits, sign included.
                EXPECT_EQ(ct, p.compositionTime);
                writer.WriteCodedFrame(p.payload, p.timestamp, p.compositionTime, p.frameType);
                break;
            }
        }
    };
    tag(0, 0, ByteVector(), 0, true);
    tag(0, 0, record, 0, true);
    for (std::size_t i = 0; i < stream.packets.size(); ++i) {
        const MediaPacket& p = stream.packets[i];
        if (i == stream.packets.size() / 2) {
            tag(0, 0, record, p.dts, true);
        }
        tag(1, p.pts - p.dts, p.data, p.dts, p.key);
    }
    // The end tag is stamped 2000, just after the last frame: 50 frames of 40 ms.
    tag(2, 0, ByteVector(), 2000, true);
    writer.Finish(URational{25, 1});
}

TEST(EnhancedVideoTest, HevcWithBFramesDecodesToTheSourcePicturesFromEitherLayout)
{
    const std::string clip = HevcClip();
    const MediaStream stream = ProbeMediaPackets(clip);
    ASSERT_EQ("hevc", stream.codec);
    ASSERT_EQ(50u, stream.packets.size());
    // The fixed part of an hvcC record takes 23 bytes, so a longer one also carries parameter set
    // arrays.
    ASSERT_GT(stream.extradata.size(), 23u);
    // If both lists were equal, each composition offset would be zero and neither feeder would
    // exercise it.
    ASSERT_NE(PresentationTimes(stream), [&] {
        std::vector<std::int64_t> dts;
        for (const MediaPacket& p : stream.packets) {
            dts.push_back(p.dts);
        }
        return dts;
    }()) << "the clip should have B-frames";
    TempDir dir;
    std::vector<std::string> warnings;
    {
        RawHEVCWriter writer(dir.File("enhanced.265"), warnings);
        FeedEnhanced(writer, stream, stream.extradata);
    }
    {
        RawHEVCWriter writer(dir.File("legacy.265"), warnings);
        FeedLegacyHevc(writer, stream, stream.extradata);
    }
    EXPECT_TRUE(warnings.empty());
    const std::vector<std::string> expected = DecodedFrameMd5s(clip);
    ASSERT_EQ(50u, expected.size());
    EXPECT_EQ(expected, DecodedFrameMd5s(dir.File("enhanced.265")));
    // Equal bytes make a second decode unnecessary: what holds for the first file's pictures holds
    // for this one.
    EXPECT_EQ(ReadFile(dir.File("enhanced.265")), ReadFile(dir.File("legacy.265")));
}

// Removes the sequence header OBUs of a temporal unit, so the writer must insert av1C's.
ByteVector WithoutSequenceHeaders(const ByteVector& unit)
{
    ByteVector kept;
    Ravik::AV1Obu obu;
    // obu.End() is an offset into the whole unit, so it is also where the next OBU starts. The
    // walk stops at the first OBU that can't be read, and nothing from there on is kept.
    for (std::size_t pos = 0; pos < unit.size() && Ravik::ReadAV1Obu(unit, pos, obu); pos = obu.End()) {
        if (obu.type != Ravik::AV1Obu::sequenceHeader) {
            // Copies from the OBU's first header byte to its end, so kept units stay unchanged.
            kept.insert(kept.end(), unit.begin() + static_cast<std::ptrdiff_t>(pos),
                        unit.begin() + static_cast<std::ptrdiff_t>(obu.End()));
        }
    }
    return kept;
}

// One row per codec. The name does more than label failures: the test compares it to choose the
// writer, with "AV1" taking AV1Writer, "VP8" the VP8 mode of VPxWriter and any other name its VP9
// mode.
struct IvfCase {
    const char* name;
    const char* clip; // the FLV FourCC of the encoded clip
    const char* codec;
    const char* fourCC;
    const char* reader; // the codec library's own IVF decoder
};

const IvfCase ivfCases[] = {
    {"AV1", "av01", "av1", "AV01", "aomdec"},
    {"VP9", "vp09", "vp9", "VP90", "vpxdec"},
    {"VP8", "vp08", "vp8", "VP80", "vpxdec"},
};

// The duration ffprobe (and so mpv) reads from a file's header, in seconds; -1 without one.
double ProbedDuration(const std::string& path)
{
    const ProcessResult probe =
        RunShell("ffprobe -v error -show_entries format=duration -of csv=p=0 " + ShellQuote(path));
    // ffprobe prints N/A for an unknown duration, and std::stod would throw on it; the test for
    // 'N' turns that into -1.
    return probe.exitCode == 0 && !probe.output.empty() && probe.output[0] != 'N' ? std::stod(probe.output) : -1.0;
}

// VP codec configuration record: profile, level, bit depth (4) | chroma (3) | full range (1),
// colour primaries, transfer, matrix, initialization data size (16) = 0.
const ByteVector vpcc = {0, 10, 0x82, 1, 1, 1, 0, 0};

TEST(EnhancedVideoTest, IvfOutputsDecodeToTheSourcePicturesAtTheSourceTimes)
{
    for (const IvfCase& c : ivfCases) {
        const std::string clip = EncodedVideoClip(c.clip);
        MediaStream stream = ProbeMediaPackets(clip);
        ASSERT_EQ(c.codec, stream.codec) << c.name;
        ASSERT_EQ(50u, stream.packets.size()) << c.name;
        TempDir dir;
        std::vector<std::string> warnings;
        const std::string out = dir.File("out.ivf");
        if (std::string(c.name) == "AV1") {
            // The fixed part of av1C is 4 bytes; anything beyond it is the configuration OBUs,
            // from which the sequence header must come once the packets have lost theirs.
            ASSERT_GT(stream.extradata.size(), 4u);
            for (MediaPacket& packet : stream.packets) {
                packet.data = WithoutSequenceHeaders(packet.data);
            }
            AV1Writer writer(out, warnings);
            FeedEnhanced(writer, stream, stream.extradata);
        } else {
            VPxWriter writer(out, std::string(c.name) == "VP8" ? VPxWriter::Codec::VP8 : VPxWriter::Codec::VP9,
                             warnings);
            // Both VP codecs get the handmade record, not the probed extradata.
            FeedEnhanced(writer, stream, vpcc);
        }
        EXPECT_TRUE(warnings.empty()) << c.name;
        const Ivf ivf = ParseIvf(ReadFile(out));
        EXPECT_EQ(c.fourCC, ivf.fourCC) << c.name;
        EXPECT_EQ(stream.width, ivf.width) << c.name;
        EXPECT_EQ(stream.height, ivf.height) << c.name;
        EXPECT_EQ(2000u, ivf.length) << c.name; // 50 frames of 40 ms
        // The tolerance is one frame of 40 ms.
        EXPECT_NEAR(2.0, ProbedDuration(out), 0.04) << c.name;
        // The library's reader decodes the same pictures as from ffmpeg's own IVF of the clip.
        const std::string reference = dir.File("ffmpeg.ivf");
        // Stream copy keeps the encoded packets, so a difference between the two IVF files can't
        // come from re-encoding.
        ASSERT_EQ(0, RunShell("ffmpeg -v error -i " + ShellQuote(clip) + " -c copy " + ShellQuote(reference)).exitCode);
        const ProcessResult ours = RunShell(std::string(c.reader) + " --md5 " + ShellQuote(out) + " 2>&1");
        const ProcessResult theirs = RunShell(std::string(c.reader) + " --md5 " + ShellQuote(reference) + " 2>&1");
        EXPECT_EQ(0, ours.exitCode) << c.name << ": " << ours.output;
        // Standard error is part of both texts, so a message printed for just one of the files
        // fails the comparison too.
        EXPECT_EQ(theirs.output, ours.output) << c.name;
        EXPECT_EQ(PresentationTimes(stream), PresentationTimes(ivf)) << c.name;
        const std::vector<std::string> expected = DecodedFrameMd5s(clip);
        ASSERT_EQ(50u, expected.size()) << c.name;
        EXPECT_EQ(expected, DecodedFrameMd5s(out)) << c.name;
    }
}

// The Enhanced video tags of an FLV file, read by the test alone: header byte (bit 7 set,
// frame type, packet type), FourCC, body. The sample has no ModEx or multitrack messages;
// a tag with either fails the walk.
struct ExVideoTag {
    int frameType = 0;
    int packetType = 0;
    std::uint32_t timestamp = 0;
    ByteVector body; // after the FourCC
};

std::vector<ExVideoTag> EnhancedVideoTags(const std::string& path)
{
    std::vector<ExVideoTag> tags;
    for (const FlvTag& tag : ReadFlvTags(path)) {
        if (tag.type != 9 || tag.body.empty()) {
            continue;
        }
        ExVideoTag ex;
        // The mask drops the Enhanced flag in bit 7: 0x91 gives frame type 1 and packet type 1.
        ex.frameType = (tag.body[0] >> 4) & 7;
        ex.packetType = tag.body[0] & 0x0F;
        ex.timestamp = tag.timestamp;
        EXPECT_TRUE(tag.body[0] & 0x80) << "a legacy video tag at " << tag.timestamp;
        EXPECT_LT(ex.packetType, 6) << "ModEx or multitrack at " << tag.timestamp;
        if (ex.frameType == 5 && ex.packetType != 4) {
            continue; // a command: one byte, no FourCC
        }
        EXPECT_EQ("av01", std::string(tag.body.begin() + 1, tag.body.begin() + 5));
        // A tag that ends after its FourCC leaves an empty body, which is how the sample's empty
        // SequenceStart is recognised later.
        ex.body.assign(tag.body.begin() + 5, tag.body.end());
        tags.push_back(ex);
    }
    return tags;
}

TEST(EnhancedVideoTest, SampleAv1DecodesLikeAnIvfRebuiltFromItsPackets)
{
    REQUIRE_SAMPLES(samples);
    const std::vector<ExVideoTag> tags = EnhancedVideoTags(samples + "/exav01-exopus-testsrc-ertmp.flv");
    TempDir dir;
    std::vector<std::string> warnings;
    std::vector<IvfFrame> rebuilt;
    int emptyStarts = 0;
    {
        AV1Writer writer(dir.File("sample.ivf"), warnings);
        for (const ExVideoTag& tag : tags) {
            if (tag.packetType == 0) {
                emptyStarts += tag.body.empty() ? 1 : 0;
                writer.WriteSequenceStart(tag.body);
            } else if (tag.packetType == 1 || tag.packetType == 3) {
                // AV1 frames carry no composition offset in Enhanced FLV, so the tag's timestamp
                // is the presentation time and the offset is 0.
                writer.WriteCodedFrame(tag.body, tag.timestamp, 0, tag.frameType);
                IvfFrame frame{tag.timestamp, tag.body};
                // 0x12 0x00 is an empty temporal delimiter OBU. It is put in front of reference
                // frames that lack one, so that each begins as an IVF temporal unit should.
                if (frame.data.empty() || frame.data[0] != 0x12) {
                    frame.data.insert(frame.data.begin(), {0x12, 0x00});
                }
                rebuilt.push_back(frame);
            } else if (tag.packetType == 2) {
                writer.WriteSequenceEnd();
            }
        }
        writer.Finish(URational{30, 1});
    }
    EXPECT_EQ(1, emptyStarts) << "the sample begins with an empty SequenceStart";
    // Guards against a walk that found few frames, where the comparisons below would prove little.
    ASSERT_GT(rebuilt.size(), 100u);
    WriteFile(dir.File("rebuilt.ivf"), BuildIvf("AV01", 980, 540, rebuilt));
    EXPECT_TRUE(warnings.empty());
    const Ivf ivf = ParseIvf(ReadFile(dir.File("sample.ivf")));
    // The test gives the writer no dimensions, so these must come from the stream itself.
    EXPECT_EQ(980, ivf.width);
    EXPECT_EQ(540, ivf.height);
    EXPECT_EQ(PresentationTimes(ParseIvf(ReadFile(dir.File("rebuilt.ivf")))), PresentationTimes(ivf));
    const std::vector<std::string> expected = DecodedFrameMd5s(dir.File("rebuilt.ivf"));
    // One picture per frame shows that the reference decodes completely before it serves as the
    // measure.
    ASSERT_EQ(rebuilt.size(), expected.size());
    EXPECT_EQ(expected, DecodedFrameMd5s(dir.File("sample.ivf")));
}

} // namespace
