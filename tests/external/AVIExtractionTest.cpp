// AVI output checked by ffmpeg and ffprobe: stream parameters, decoded pictures, index.
#include "support/AviFile.h"
#include "support/ByteReads.h"
#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/FlvTags.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/VideoProbe.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <sstream>

namespace Ravik {
namespace {

using namespace Ravik::Test;

// Runs the extractor on source with dir as the target directory and hands back everything it
// printed through output, which the callers search for rates and warnings. The returned path is
// computed from the source's stem, not looked up: "a/clip.flv" gives "clip.avi" in dir. The checks
// are EXPECTs, so after a failed run the caller still goes on with that path.
std::string Extract(const std::string& source, const TempDir& dir, std::string& output)
{
    const ProcessResult result = RunTessaravine({"-v", "-d", dir.Path(), source});
    output = result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Finished."), std::string::npos) << result.output;
    return dir.File(boost::filesystem::path(source).stem().string() + ".avi");
}

// The fraction printed after "Average Frame Rate: ", e.g. "30000/1001".
std::string PrintedAverageRate(const std::string& output)
{
    const std::string label = "Average Frame Rate: ";
    const std::size_t line = output.find(label);
    // A search that starts at npos finds nothing, so a missing label carries through to open and
    // close and one test after all three searches is enough.
    const std::size_t open = output.find('(', line);
    const std::size_t close = output.find(')', open);
    if (line == std::string::npos || open == std::string::npos || close == std::string::npos) {
        // The callers compare the result with a probed rate, so this text makes that comparison
        // fail and shows the whole output in the failure message.
        return "no average rate in: " + output;
    }
    return output.substr(open + 1, close - open - 1);
}

// Collects the text after "Warning: " of each line that starts with it, in printed order. Callers
// compare the whole list, so an extra, missing or reordered warning fails a test.
std::vector<std::string> Warnings(const std::string& output)
{
    std::vector<std::string> warnings;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, 9, "Warning: ") == 0) {
            warnings.push_back(line.substr(9));
        }
    }
    return warnings;
}

// Turns a fraction into a number so that rates can be compared with a tolerance: "30000/1001"
// gives about 29.97. The argument has to be in the slash form, so a whole rate is written "25/1".
double RateValue(const std::string& fraction)
{
    const std::size_t slash = fraction.find('/');
    const double numerator = std::strtod(fraction.substr(0, slash).c_str(), nullptr);
    return numerator / std::strtod(fraction.substr(slash + 1).c_str(), nullptr);
}

// Every idx1 entry names a "00dc" chunk that lies where its offset says, with the stated
// length; lengths and key-frame flags follow the FLV's packets as ffprobe reads them.
void ExpectIndexMatches(const std::string& aviPath, const std::vector<VideoPacket>& flvPackets)
{
    const ByteVector file = ReadFile(aviPath);
    // A failed ASSERT leaves only this function, not the test that called it. The size checks come
    // before the loop because it uses one i for the index, the chunks and the packets.
    const AviLayout layout = ReadAviLayout(file);
    ASSERT_TRUE(layout.wellFormed) << aviPath;
    ASSERT_TRUE(layout.indexFound) << aviPath;
    ASSERT_EQ(layout.index.size(), flvPackets.size()) << aviPath;
    ASSERT_EQ(layout.moviChunks.size(), flvPackets.size()) << aviPath;
    for (std::size_t i = 0; i < layout.index.size(); ++i) {
        const AviIndexEntry& entry = layout.index[i];
        // Offsets count from the four bytes of the list type, while the header size includes them,
        // hence the minus 4. An entry with offset 4 therefore lies exactly at AviHeaderSize(file),
        // right behind the list type.
        const std::size_t position = entry.offset + AviHeaderSize(file) - 4; // from the "movi" list type
        // The next checks read eight bytes here, the chunk's id and its length, so an offset too
        // near the end of the file must stop the loop first.
        ASSERT_LE(position + 8, file.size()) << "entry " << i;
        EXPECT_EQ(entry.id, "00dc") << "entry " << i;
        EXPECT_EQ(std::string(file.begin() + position, file.begin() + position + 4), "00dc") << "entry " << i;
        EXPECT_EQ(ReadLE32(file, position + 4), entry.length) << "entry " << i;
        EXPECT_EQ(layout.moviChunks[i].position, position) << "entry " << i;
        EXPECT_EQ(entry.length, static_cast<std::uint32_t>(flvPackets[i].size)) << "entry " << i;
        // 16 (0x10) is the key-frame bit of an idx1 entry; no other flag may be set.
        EXPECT_EQ(entry.flags, flvPackets[i].key ? 16u : 0u) << "entry " << i;
    }
}

// One picture size and rate to encode. The name also becomes the fixture's file name and, with its
// dashes replaced, the test's name; rate goes unchanged into the ffmpeg command and is parsed
// again by RateValue.
struct H263Case {
    const char* name;
    int width;
    int height;
    const char* rate;
    int sizeCode; // the picture size code ffmpeg's flv1 encoder picks for this size
};

// GoogleTest prints a parameter through this operator; without it a failure would show the
// struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const H263Case& c)
{
    return out << c.name;
}

class H263ExtractionTest : public ::testing::TestWithParam<H263Case> {};

// Encodes a test picture to FLV, proves that the fixture has the wanted size code and a mix of
// frame types, then extracts it and compares stream data, decoded pictures and index with the FLV.
TEST_P(H263ExtractionTest, AVIDecodesToTheSamePicturesAsTheFLV)
{
    const H263Case& c = GetParam();
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    // Two seconds with a key frame every 12 frames: key frames and inter frames.
    const std::string flv =
        GeneratedFixture(std::string(c.name) + ".flv", "-f lavfi -i testsrc2=size=" + size + ":rate=" + c.rate
                                                           + ":duration=2 -c:v flv1 -g 12 -an"
                                                             " -fflags +bitexact -flags +bitexact");

    // The fixture holds the picture size code it is meant to exercise.
    ByteVector firstPayload;
    // Only the first video tag is needed. Its first byte holds the frame type and codec and is
    // left out, so the payload starts at the H.263 picture header.
    for (const FlvTag& tag : ReadFlvTags(ReadFile(flv))) {
        if (tag.type == 9) {
            firstPayload.assign(tag.body.begin() + 1, tag.body.end());
            break;
        }
    }
    ASSERT_GE(firstPayload.size(), 5u);
    // The three-bit size code follows 30 bits of start code, version and temporal reference, so it
    // straddles two bytes: the low two bits of byte 3 and the top bit of byte 4. Code 5 is binary
    // 101: the bits 10 give 2, shifted to 4, and the last bit makes 5.
    EXPECT_EQ(((firstPayload[3] & 3) << 1) | (firstPayload[4] >> 7), c.sizeCode);

    const std::vector<VideoPacket> packets = ProbeVideoPackets(flv);
    // Two seconds at the slowest rate used, 24000/1001, are about 48 frames, so 40 leaves some
    // room while still catching a truncated fixture.
    ASSERT_GT(packets.size(), 40u);
    int keyFrames = 0;
    for (const VideoPacket& packet : packets) {
        keyFrames += packet.key ? 1 : 0;
    }
    ASSERT_GT(keyFrames, 1);
    // With a key frame every 12 frames, 50 frames hold about five. Both kinds must occur, or the
    // index check would see only one value of the flags.
    ASSERT_LT(keyFrames, static_cast<int>(packets.size()) / 2);

    TempDir dir;
    std::string output;
    const std::string avi = Extract(flv, dir, output);
    const VideoStreamInfo info = ProbeVideo(avi);
    EXPECT_EQ(info.codec, "flv1");
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    EXPECT_EQ(info.headerFrames, std::to_string(packets.size()));
    EXPECT_EQ(info.packets, static_cast<int>(packets.size()));
    // The AVI carries the average rate of the millisecond timestamps, close to the source rate.
    EXPECT_EQ(info.averageRate, PrintedAverageRate(output));
    // Millisecond timestamps cannot hold a frame time such as 1001/30000 s exactly, so the rate
    // may be off by 0.2 percent: 0.05 at 25 frames per second.
    EXPECT_NEAR(RateValue(info.averageRate), RateValue(c.rate), RateValue(c.rate) * 0.002) << info.averageRate;

    const std::vector<std::string> fromFlv = DecodedFrameMd5s(flv);
    // The count is checked against the packets so that two empty lists of checksums cannot pass as
    // equal pictures.
    EXPECT_EQ(fromFlv.size(), packets.size());
    EXPECT_EQ(DecodedFrameMd5s(avi), fromFlv);
    ExpectIndexMatches(avi, packets);
    EXPECT_TRUE(Warnings(output).empty()) << output;
}

// Each size code from 0 to 6 occurs once. Codes 0 and 1 are for sizes written out in the header,
// in one byte or two per dimension: 240x180 fits in single bytes, 400 does not. The other codes
// stand for the fixed sizes listed beside them.
INSTANTIATE_TEST_SUITE_P(SizeCodes, H263ExtractionTest,
                         ::testing::Values(H263Case{"h263-240x180-24000-1001", 240, 180, "24000/1001", 0},
                                           H263Case{"h263-400x300-30000-1001", 400, 300, "30000/1001", 1},
                                           H263Case{"h263-352x288-25", 352, 288, "25/1", 2},
                                           H263Case{"h263-176x144-30000-1001", 176, 144, "30000/1001", 3},
                                           H263Case{"h263-128x96-24000-1001", 128, 96, "24000/1001", 4},
                                           H263Case{"h263-320x240-25", 320, 240, "25/1", 5},
                                           H263Case{"h263-160x120-30000-1001", 160, 120, "30000/1001", 6}),
                         [](const ::testing::TestParamInfo<H263Case>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 // GoogleTest allows only letters, digits and underscores in these
                                 // names, so "h263-352x288-25" becomes "h263_352x288_25".
                                 if (ch == '-') {
                                     ch = '_';
                                 }
                             }
                             return name;
                         });

// The adjustment byte of the first routed video tag: pixels to crop at the right and bottom.
std::uint8_t AdjustmentByte(const std::string& flv)
{
    for (const FlvTag& tag : ReadFlvTags(ReadFile(flv))) {
        // Frame type 5 in the high four bits marks a command frame, which carries no picture and
        // so no adjustment byte to use.
        if (tag.type == 9 && (tag.body[0] >> 4) != 5 && tag.body.size() > 1) {
            return tag.body[1];
        }
    }
    // Without such a tag the result equals that of a stream with nothing to crop.
    return 0;
}

// Has to match the extractor's message letter for letter, without the "Warning: " that Warnings
// strips. The wording stays "pixels" for 0 and 1 too.
std::string CroppingHint(int right, int bottom)
{
    return "Suggested cropping: " + std::to_string(right) + " pixels from right, " + std::to_string(bottom)
           + " pixels from bottom.";
}

class VP6SampleTest : public ::testing::TestWithParam<const char*> {};

TEST_P(VP6SampleTest, AVIHoldsTheCodedPicturesOfTheFLV)
{
    REQUIRE_SAMPLES(samples);
    const std::string flv = samples + "/" + GetParam();
    const std::uint8_t adjustment = AdjustmentByte(flv);
    // The high four bits are the columns to crop at the right, the low four the rows at the
    // bottom: 0x0C means 0 and 12.
    const int right = adjustment >> 4;
    const int bottom = adjustment & 0x0F;

    TempDir dir;
    std::string output;
    const std::string avi = Extract(flv, dir, output);
    const std::vector<std::string> warnings = Warnings(output);
    const std::vector<std::string> expectedWarnings =
        adjustment == 0 ? std::vector<std::string>{} : std::vector<std::string>{CroppingHint(right, bottom)};
    EXPECT_EQ(warnings, expectedWarnings);

    // ffmpeg crops the FLV's pictures by the adjustment byte; the AVI states the coded size.
    const VideoStreamInfo source = ProbeVideo(flv);
    const VideoStreamInfo info = ProbeVideo(avi);
    EXPECT_EQ(info.codec, "vp6f");
    // The probed FLV size is already cropped, so adding the adjustment gives the coded size. With
    // 0x0C, a shown height of 180 becomes 192.
    EXPECT_EQ(info.width, source.width + right);
    EXPECT_EQ(info.height, source.height + bottom);
    // VP6 codes whole 16x16 macroblocks, so a coded size that is not a multiple of 16 would mean
    // that the cropped size was written.
    EXPECT_EQ(info.width % 16, 0);
    EXPECT_EQ(info.height % 16, 0);
    EXPECT_EQ(info.headerFrames, std::to_string(source.packets));
    EXPECT_EQ(info.packets, source.packets);
    EXPECT_EQ(info.averageRate, PrintedAverageRate(output));

    // Cutting from the top left corner removes the same right and bottom edges as the adjustment
    // byte does. Without it the AVI's pictures would be larger and no checksum could match.
    const std::string crop = "crop=" + std::to_string(source.width) + ":" + std::to_string(source.height) + ":0:0";
    const std::vector<std::string> fromFlv = DecodedFrameMd5s(flv);
    EXPECT_EQ(static_cast<int>(fromFlv.size()), source.packets);
    EXPECT_EQ(DecodedFrameMd5s(avi, crop), fromFlv);
    ExpectIndexMatches(avi, ProbeVideoPackets(flv));
}

INSTANTIATE_TEST_SUITE_P(Samples, VP6SampleTest,
                         ::testing::Values("vp6-adj0-videoonly-red5.flv", "vp6-frametype5-mp3-napnap-red5.flv"));

// A VP6-with-alpha FLV made from the frames of a real VP6 stream: the colour frames are
// the first twelve, the alpha frames twelve others that start at the second key frame.
void MakeAlphaFlv(const std::string& sample, const std::string& target, std::size_t frameCount)
{
    std::vector<FlvTag> frames;
    for (FlvTag& tag : ReadFlvTags(ReadFile(sample))) {
        // Command frames are left out here so that every entry of frames has coded data to pair
        // up.
        if (tag.type == 9 && (tag.body[0] >> 4) != 5) {
            frames.push_back(std::move(tag));
        }
    }
    // The search starts behind the first frame. If no further key frame turns up, secondKey ends
    // at frames.size() and the ASSERT below fails, since frameCount is above zero.
    std::size_t secondKey = 1;
    while (secondKey < frames.size() && (frames[secondKey].body[0] >> 4) != 1) {
        ++secondKey;
    }
    ASSERT_LE(secondKey + frameCount, frames.size());
    FlvBuilder builder;
    for (std::size_t i = 0; i < frameCount; ++i) {
        const ByteVector& colour = frames[i].body;
        // The alpha run starts at a key frame because its decoder has no earlier picture to build
        // on.
        const ByteVector& alpha = frames[secondKey + i].body;
        // body: frame type and codec 5, adjustment byte, 24-bit colour length, colour frame, alpha frame
        const std::uint32_t colourLength = static_cast<std::uint32_t>(colour.size() - 2);
        // The length is written high byte first: 0x012345 becomes 01 23 45. ExpectAlphaSplit reads
        // it back from offset 2 of the tag body.
        ByteVector payload{colour[1], static_cast<std::uint8_t>(colourLength >> 16),
                           static_cast<std::uint8_t>(colourLength >> 8), static_cast<std::uint8_t>(colourLength)};
        payload.insert(payload.end(), colour.begin() + 2, colour.end());
        // The alpha frame's own type and adjustment bytes are dropped; the tag has one of each,
        // taken from the colour frame.
        payload.insert(payload.end(), alpha.begin() + 2, alpha.end());
        // Keeps the frame type and replaces the codec number with 5, VP6 with alpha: 0x14 becomes
        // 0x15.
        builder.Video(static_cast<std::uint8_t>((colour[0] & 0xF0) | 5), payload, frames[i].timestamp);
    }
    builder.WriteTo(target);
}

// The colour file decodes to the FLV's VP6A pictures without their alpha, the alpha file's
// luma to their alpha plane, frame for frame; both indexes follow the tags.
void ExpectAlphaSplit(const std::string& flv, std::size_t frameCount)
{
    const std::uint8_t adjustment = AdjustmentByte(flv);
    TempDir dir;
    std::string output;
    const std::string avi = Extract(flv, dir, output);
    const std::string alphaAvi = dir.File(boost::filesystem::path(flv).stem().string() + ".alpha.avi");
    const std::vector<std::string> hint =
        adjustment == 0 ? std::vector<std::string>{}
                        : std::vector<std::string>{CroppingHint(adjustment >> 4, adjustment & 0x0F)};
    // One hint is expected for the whole run, although two files are written.
    EXPECT_EQ(Warnings(output), hint);

    const VideoStreamInfo sourceInfo = ProbeVideo(flv);
    ASSERT_EQ(sourceInfo.codec, "vp6a");
    ASSERT_EQ(sourceInfo.packets, static_cast<int>(frameCount));
    // Both files must have the same size, frame count and rate, since each tag gives one frame to
    // either file.
    for (const std::string& path : {avi, alphaAvi}) {
        const VideoStreamInfo info = ProbeVideo(path);
        EXPECT_EQ(info.codec, "vp6f") << path;
        EXPECT_EQ(info.width, sourceInfo.width + (adjustment >> 4)) << path;
        EXPECT_EQ(info.height, sourceInfo.height + (adjustment & 0x0F)) << path;
        EXPECT_EQ(info.headerFrames, std::to_string(frameCount)) << path;
        EXPECT_EQ(info.packets, static_cast<int>(frameCount)) << path;
        EXPECT_EQ(info.averageRate, PrintedAverageRate(output)) << path;
    }

    const std::string crop =
        "crop=" + std::to_string(sourceInfo.width) + ":" + std::to_string(sourceInfo.height) + ":0:0";
    // Converting to yuv420p drops the alpha plane, leaving what the colour file should decode to.
    // The alpha plane alone comes out as grey pictures, which is why only the luma of the alpha
    // file is compared with it.
    const std::vector<std::string> colourPlanes = DecodedFrameMd5s(flv, "format=yuv420p");
    const std::vector<std::string> alphaPlane = DecodedFrameMd5s(flv, "alphaextract");
    EXPECT_EQ(colourPlanes.size(), frameCount);
    EXPECT_EQ(alphaPlane.size(), frameCount);
    EXPECT_EQ(DecodedFrameMd5s(avi, crop), colourPlanes);
    EXPECT_EQ(DecodedFrameMd5s(alphaAvi, crop + ",extractplanes=y"), alphaPlane);
    // Colour and alpha pictures differ, so a swapped split would show.
    EXPECT_NE(DecodedFrameMd5s(avi, crop + ",extractplanes=y"), alphaPlane);

    // Both indexes flag the key frames of the tags; lengths are the two parts of each payload.
    std::vector<VideoPacket> colourPackets;
    std::vector<VideoPacket> alphaPackets;
    for (const FlvTag& tag : ReadFlvTags(ReadFile(flv))) {
        if (tag.type != 9) {
            continue;
        }
        const std::uint32_t colourLength = ReadBE(tag.body, 2, 3);
        const bool key = (tag.body[0] >> 4) == 1;
        colourPackets.push_back({key, static_cast<int>(colourLength)});
        // Five bytes come before the colour frame: type and codec, adjustment, and three of
        // length. A body of 1005 bytes with a colour length of 700 leaves 300 for alpha.
        alphaPackets.push_back({key, static_cast<int>(tag.body.size() - 5 - colourLength)});
    }
    ExpectIndexMatches(avi, colourPackets);
    ExpectIndexMatches(alphaAvi, alphaPackets);
}

TEST(VP6AlphaTest, ColourAndAlphaFilesDecodeToThePlanesOfTheFLV)
{
    REQUIRE_SAMPLES(samples);
    TempDir source;
    const std::string flv = source.File("alpha.flv");
    const std::size_t frameCount = 12;
    MakeAlphaFlv(samples + "/vp6-frametype5-mp3-napnap-red5.flv", flv, frameCount);
    // A zero adjustment would leave the cropping hint and the added coded size untested.
    ASSERT_NE(AdjustmentByte(flv), 0);
    ExpectAlphaSplit(flv, frameCount);
}

TEST(VP6AlphaTest, RealRecordingSplitsIntoColourAndAlpha)
{
    REQUIRE_SAMPLES(samples);
    const std::string flv = samples + "/vp6alpha-mp3-22k-onxmp-talkingheads.flv";
    std::size_t frames = 0;
    // Counts all video tags, because ExpectAlphaSplit expects one packet in each file for every
    // one of them.
    for (const FlvTag& tag : ReadFlvTags(ReadFile(flv))) {
        frames += tag.type == 9 ? 1 : 0;
    }
    ASSERT_GT(frames, 50u);
    ExpectAlphaSplit(flv, frames);
}

// Screen Video goes into the AVI as FSV1, with the picture size of its header, and
// decodes there to the FLV's pictures.
TEST(ScreenVideoTest, AVIDecodesToTheSamePicturesAsTheFLV)
{
    const std::string fixture = GeneratedFixture(
        "flashsv-200x120.flv", "-f lavfi -i testsrc2=size=200x120:rate=10:duration=3 -c:v flashsv -g 10 -an"
                               " -fflags +bitexact -flags +bitexact");
    std::vector<std::string> flvs{fixture};
    const std::string samples = SamplesDirectory();
    // The generated fixture is tested even without a samples directory; the recorded file only
    // joins when there is one.
    if (!samples.empty()) {
        flvs.push_back(samples + "/screen1-single-frame-ruffle.flv");
    }
    for (const std::string& flv : flvs) {
        // Adds the file's path to failures inside the loop, which would otherwise look alike for
        // both files.
        SCOPED_TRACE(flv);
        const std::vector<VideoPacket> packets = ProbeVideoPackets(flv);
        // A failure here ends the whole test, so files later in the list are not tried.
        ASSERT_FALSE(packets.empty());
        TempDir dir;
        std::string output;
        const std::string avi = Extract(flv, dir, output);
        EXPECT_TRUE(Warnings(output).empty()) << output;
        const VideoStreamInfo source = ProbeVideo(flv);
        const VideoStreamInfo info = ProbeVideo(avi);
        EXPECT_EQ(source.codec, "flashsv");
        EXPECT_EQ(info.codec, "flashsv");
        EXPECT_EQ(info.width, source.width);
        EXPECT_EQ(info.height, source.height);
        EXPECT_EQ(info.packets, static_cast<int>(packets.size()));
        const std::vector<std::string> fromFlv = DecodedFrameMd5s(flv);
        EXPECT_EQ(fromFlv.size(), packets.size());
        // No crop filter is needed, as the AVI must have the same size as the FLV.
        EXPECT_EQ(DecodedFrameMd5s(avi), fromFlv);
        ExpectIndexMatches(avi, packets);
    }
}

} // namespace
} // namespace Ravik
