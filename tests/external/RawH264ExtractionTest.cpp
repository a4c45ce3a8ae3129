// The .264 file is right when ffmpeg decodes from it the same pictures, in the
// same order, as from the FLV it came from.
#include "support/AvcSliceRewrite.h"
#include "support/BuiltFlv.h"
#include "support/ByteReads.h"
#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/FlvTags.h"
#include "support/Process.h"
#include "support/MediaPackets.h"
#include "support/PictureMoves.h"
#include "support/TempDir.h"
#include "support/VideoProbe.h"
#include "writer/Messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using Ravik::ByteVector;
using namespace Ravik::Test;

namespace {

const std::uint8_t videoTag = 9;
const std::uint8_t scriptTag = 18;

// Video tag body: frame type and codec (1), AVC packet type (1), composition time (24, signed), data.
bool IsAVCPacket(const FlvTag& tag, int packetType)
{
    return tag.type == videoTag && tag.body.size() >= 5 && (tag.body[0] & 0x0F) == 7 && tag.body[1] == packetType;
}

int CompositionTime(const FlvTag& tag)
{
    const std::uint32_t raw = ReadBE(tag.body, 2, 3);
    return static_cast<int>(raw ^ 0x800000) - 0x800000;
}

std::size_t CountAVCPackets(const std::vector<FlvTag>& tags, int packetType)
{
    std::size_t count = 0;
    for (const FlvTag& tag : tags) {
        count += IsAVCPacket(tag, packetType) ? 1 : 0;
    }
    return count;
}

// Runs tessaravine -v on the FLV and compares the decoded pictures of both files.
void ExpectSamePictures(const std::string& flv, std::size_t expectedPictures)
{
    TempDir out;
    const ProcessResult result = RunTessaravine({"-v", "-d", out.Path(), flv});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    ASSERT_EQ(result.output.find("Warning"), std::string::npos) << result.output;
    std::string stem = flv.substr(flv.rfind('/') + 1);
    stem.erase(stem.rfind('.'));
    const std::string h264 = out.File(stem + ".264");
    ASSERT_TRUE(FileExists(h264)) << result.output;

    const std::vector<std::string> fromFlv = DecodedFrameMd5s(flv);
    const std::vector<std::string> fromH264 = DecodedFrameMd5s(h264);
    ASSERT_FALSE(fromFlv.empty()) << "ffmpeg decodes nothing from " << flv;
    if (expectedPictures != 0) {
        EXPECT_EQ(fromFlv.size(), expectedPictures);
    }
    ASSERT_EQ(fromH264.size(), fromFlv.size());
    for (std::size_t i = 0; i < fromFlv.size(); ++i) {
        ASSERT_EQ(fromH264[i], fromFlv[i]) << "picture " << i << " of " << fromFlv.size();
    }
}

// libx264 with up to three B-frames in a row, so that composition times are not all 0.
std::string X264Fixture(const std::string& name, const std::string& source, const std::string& extra = "")
{
    return GeneratedFixture(name, "-f lavfi -i " + source
                                      + " -c:v libx264 -preset veryfast -bf 3 -g 25 -threads 1 -pix_fmt yuv420p "
                                      + extra + " -fflags +bitexact -flags +bitexact");
}

std::string BFramesFixture()
{
    return X264Fixture("h264-bframes-160x120.flv", "testsrc2=size=160x120:rate=25:duration=2");
}

// The tags of the file, with script data left out.
std::vector<FlvTag> MediaTags(const std::string& path)
{
    std::vector<FlvTag> tags = ReadFlvTags(path);
    std::vector<FlvTag> media;
    for (FlvTag& tag : tags) {
        if (tag.type != scriptTag) {
            media.push_back(std::move(tag));
        }
    }
    return media;
}

TEST(RawH264ExtractionTest, BFramesDecodeToSamePictures)
{
    const std::string flv = BFramesFixture();
    const std::vector<FlvTag> tags = ReadFlvTags(flv);
    bool reordered = false;
    for (const FlvTag& tag : tags) {
        reordered = reordered || (IsAVCPacket(tag, 1) && CompositionTime(tag) != 0);
    }
    ASSERT_TRUE(reordered) << "the fixture has no B-frames";
    ExpectSamePictures(flv, CountAVCPackets(tags, 1));
}

// The FLV's composition times of a B-frame stream all 0: the pictures' times in the
// timecode file are their decoding times, in an order the stream's own (its POC) does
// not share. One warning counts the pictures that a remuxer pairing the sorted times
// with the stream's order would move, judged by the order ffmpeg gives them (the
// original composition times), and the largest step.
TEST(RawH264ExtractionTest, CompositionTimesThatDisagreeWithThePictureOrderAreCounted)
{
    std::vector<std::int64_t> decode;
    std::vector<std::int64_t> presentation;
    FlvBuilder flat;
    for (FlvTag tag : MediaTags(BFramesFixture())) {
        if (IsAVCPacket(tag, 1)) {
            presentation.push_back(std::int64_t{tag.timestamp} + CompositionTime(tag));
            decode.push_back(tag.timestamp);
            std::fill(tag.body.begin() + 2, tag.body.begin() + 5, 0);
        }
        flat.Tag(tag.type, tag.timestamp, tag.body);
    }
    const PictureMoves moves = MovesOfSortedTimes(decode, presentation);
    ASSERT_GT(moves.moved, 0u);
    TempDir dir;
    flat.WriteTo(dir.File("flat.flv"));
    const ProcessResult result = RunTessaravine({"-v", "-d", dir.Path(), dir.File("flat.flv")});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Warning: " + Ravik::Messages::PictureOrderDiffers("H.264", moves.moved, moves.largest)),
              std::string::npos)
        << result.output;
}

// Two encodes of different picture sizes, their tags joined into one stream: the
// second sequence header arrives mid-stream and its parameter sets must follow.
// Pictures that start the count afresh by memory management operation 5 instead of being
// IDR pictures: the program finds the stream's order agrees with the FLV's times. Every
// lsb stays below half its range, so that a reader that missed the operation would count
// the pictures after a rewritten one from its count, not from 0, and put them before it.
// ffmpeg decodes every picture of the .264; it builds the B pictures' reference lists
// from the rewritten picture's count as coded, not from 0, so its pictures after one are
// not the clip's (with the count coded as 0 they are, but it then drops the rewritten
// pictures as out of order): the count of pictures is what it can judge.
TEST(RawH264ExtractionTest, OperationFiveStartsThePictureOrderAfresh)
{
    TempDir dir;
    std::string clip;
    const std::string flv = OperationFiveAvcFlv(dir.File("restart.flv"), clip);
    const MediaStream stream = ProbeMediaPackets(clip);
    const AvcHeaderSets sets = ReadAvcHeaderSets(stream.extradata);
    std::uint32_t largestLsb = 0;
    std::size_t idrUnits = 0;
    std::size_t rewritten = 0;
    for (const FlvTag& tag : ReadFlvTags(flv)) {
        for (std::size_t at = 5; IsAVCPacket(tag, 1) && at + 4 <= tag.body.size();) {
            const std::size_t length = ReadBE(tag.body, at, 4);
            const ByteVector unit(tag.body.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                  tag.body.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
            const int type = unit[0] & 0x1F;
            if (type == 1 || type == 5) {
                largestLsb = std::max(largestLsb, PocLsbOf(unit, sets));
                idrUnits += type == 5;
                rewritten += type == 1 && (tag.body[0] >> 4) == 1;
            }
            at += 4 + length;
        }
    }
    ASSERT_EQ(idrUnits, 1u);
    ASSERT_GE(rewritten, 6u);
    ASSERT_LT(largestLsb, 1u << (sets.log2MaxPocLsb - 1));
    const ProcessResult run = RunTessaravine({"-v", "-d", dir.Path(), flv});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("picture order disagrees"), std::string::npos) << run.output;
    const std::vector<std::string> decoded = DecodedFrameMd5s(dir.File("restart.264"));
    EXPECT_EQ(decoded.size(), stream.packets.size());
}

TEST(RawH264ExtractionTest, SecondSequenceHeaderDecodesToSamePictures)
{
    const std::vector<FlvTag> first = MediaTags(BFramesFixture());
    const std::vector<FlvTag> second =
        MediaTags(X264Fixture("h264-bframes-96x64.flv", "testsrc=size=96x64:rate=25:duration=1"));
    FlvBuilder joined;
    std::uint32_t end = 0;
    for (const FlvTag& tag : first) {
        joined.Tag(tag.type, tag.timestamp, tag.body);
        end = std::max(end, tag.timestamp + 40);
    }
    for (const FlvTag& tag : second) {
        joined.Tag(tag.type, end + tag.timestamp, tag.body);
    }
    TempDir dir;
    const std::string flv = dir.File("joined.flv");
    joined.WriteTo(flv);

    const std::vector<FlvTag> tags = ReadFlvTags(flv);
    ASSERT_EQ(CountAVCPackets(tags, 0), 2u);
    ExpectSamePictures(flv, CountAVCPackets(tags, 1));
}

// x264's intra refresh has one IDR picture, at the start; the later key frames are P
// pictures behind a recovery point SEI. A recording that starts between them begins at the
// next such key frame: ffmpeg shows every picture from the end of its recovery on, and
// each is the source's own.
TEST(RawH264ExtractionTest, IntraRefreshCutMidStreamStartsAtARecoveryPoint)
{
    const std::string source = X264Fixture("h264-intra-refresh.flv", "testsrc2=size=160x120:rate=25:duration=4",
                                           "-bf 0 -x264-params intra-refresh=1");
    const std::vector<FlvTag> tags = MediaTags(source);
    FlvBuilder cut;
    std::size_t pictures = 0;
    for (const FlvTag& tag : tags) {
        if (IsAVCPacket(tag, 1) && ++pictures <= 30) {
            continue; // the IDR picture and the first second
        }
        cut.Tag(tag.type, tag.timestamp, tag.body);
    }
    ASSERT_EQ(pictures, 100u);
    TempDir dir;
    cut.WriteTo(dir.File("cut.flv"));
    const ProcessResult run = RunTessaravine({"-v", "-t", "-d", dir.Path(), dir.File("cut.flv")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // The key frames are at 0, 1000, 2000 and 3000 ms: the cut one starts at 1200 ms.
    EXPECT_NE(run.output.find("Skipped 20 pictures before the first key frame"), std::string::npos) << run.output;
    EXPECT_EQ(ReadText(dir.File("cut.txt")).rfind("# timecode format v2\n2000\n2040\n", 0), 0u);

    const std::vector<std::string> fromSource = DecodedFrameMd5s(source);
    const std::vector<std::string> fromCut = DecodedFrameMd5s(dir.File("cut.264"));
    ASSERT_EQ(fromSource.size(), 100u);
    ASSERT_GE(fromCut.size(), 25u) << "ffmpeg shows too little of the 50 pictures from 2000 ms";
    ASSERT_LE(fromCut.size(), 50u);
    EXPECT_TRUE(std::equal(fromCut.begin(), fromCut.end(), fromSource.end() - static_cast<std::ptrdiff_t>(fromCut.size())));
}

// The stream rewritten with NAL lengths of lengthSize bytes, declared in the
// configuration record (byte 5 of the tag body, low 2 bits: size minus one).
std::vector<FlvTag> WithLengthSize(std::vector<FlvTag> tags, int lengthSize)
{
    for (FlvTag& tag : tags) {
        if (IsAVCPacket(tag, 0)) {
            tag.body[9] = static_cast<std::uint8_t>((tag.body[9] & 0xFC) | (lengthSize - 1));
        } else if (IsAVCPacket(tag, 1)) {
            ByteVector body(tag.body.begin(), tag.body.begin() + 5);
            std::size_t pos = 5;
            while (pos + 4 <= tag.body.size()) {
                const std::uint32_t length = ReadBE(tag.body, pos, 4);
                EXPECT_LT(std::uint64_t{length}, std::uint64_t{1} << (8 * lengthSize)) << "unit too long for " << lengthSize << "-byte lengths";
                for (int shift = 8 * (lengthSize - 1); shift >= 0; shift -= 8) {
                    body.push_back(static_cast<std::uint8_t>(length >> shift));
                }
                body.insert(body.end(), tag.body.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                            tag.body.begin() + static_cast<std::ptrdiff_t>(pos + 4 + length));
                pos += 4 + length;
            }
            tag.body = body;
        }
    }
    return tags;
}

class RawH264LengthSize : public ::testing::TestWithParam<int> {};

// Decoders read the lengths with the width the record declares, 1 and 3 bytes
// included; so must the extraction. Tiny pictures without SEI keep every unit
// under 256 bytes.
TEST_P(RawH264LengthSize, DecodesToSamePictures)
{
    const std::vector<FlvTag> tags = WithLengthSize(
        MediaTags(X264Fixture("h264-tiny-32x32.flv", "testsrc2=size=32x32:rate=25:duration=1",
                              "-crf 35 -bsf:v filter_units=remove_types=6")),
        GetParam());
    FlvBuilder rewritten;
    for (const FlvTag& tag : tags) {
        rewritten.Tag(tag.type, tag.timestamp, tag.body);
    }
    TempDir dir;
    const std::string flv = dir.File("lengths.flv");
    rewritten.WriteTo(flv);
    ExpectSamePictures(flv, CountAVCPackets(tags, 1));
}

INSTANTIATE_TEST_SUITE_P(Bytes, RawH264LengthSize, ::testing::Values(1, 2, 3, 4));

class RawH264Sample : public ::testing::TestWithParam<const char*> {};

TEST_P(RawH264Sample, DecodesToSamePictures)
{
    REQUIRE_SAMPLES(samples);
    ExpectSamePictures(samples + "/" + GetParam(), 0);
}

INSTANTIATE_TEST_SUITE_P(Real, RawH264Sample,
                         ::testing::Values("avc-aac-avatar-srs.flv", "avc-multinalu-ruffle.flv",
                                           "avc-speex-flashcontent-red5.flv"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             name = name.substr(0, name.find('.'));
                             for (char& c : name) {
                                 c = (c == '-') ? '_' : c;
                             }
                             return name;
                         });

} // namespace
