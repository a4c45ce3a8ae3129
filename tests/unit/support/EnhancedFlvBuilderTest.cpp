// The test-side Enhanced FLV builder against byte layouts worked out by hand.
#include "support/EnhancedFlv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Ravik::ByteVector;
using namespace Ravik::Test::EnhancedFlv;

namespace {

// Joins pieces in order, so an expected layout can mix literal bytes with named parts such as a
// FourCC.
ByteVector Cat(std::vector<ByteVector> pieces)
{
    ByteVector joined;
    for (const ByteVector& piece : pieces) {
        joined.insert(joined.end(), piece.begin(), piece.end());
    }
    return joined;
}

const ByteVector av01 = {'a', 'v', '0', '1'};
const ByteVector hvc1 = {'h', 'v', 'c', '1'};

struct BuilderCase {
    const char* name;
    ByteVector built;
    ByteVector expected;
};

TEST(EnhancedFlvBuilderTest, TagLayouts)
{
    // ModEx stores its size minus one. 3 bytes give 0x02, but 256 give 0xFF, which announces a
    // 16-bit size, so 0xFF is followed by 0x00FF. 256 is thus the smallest size that needs the
    // long form.
    const ModEx big{0, ByteVector(256, 0xEE)};
    // The first byte is 0x80, the frame type in bits 4 to 6 and the packet type below: 0x91 is a
    // key frame with CodedFrames. After ModEx data comes a byte with the ModEx type above and the
    // next packet type below, so 0x07 leads to another ModEx and 0x10 ends the chain with
    // SequenceStart. Multitrack tags split their second byte likewise: 0x21 is
    // ManyTracksManyCodecs with CodedFrames. One track carries no size, several carry 24 bits
    // each, and with many codecs each track also has its own FourCC.
    const std::vector<BuilderCase> cases = {
        {"coded frames with composition time", VideoTag(KeyFrame, CodedFrames, "hvc1", CodedFramesBody(-2, {0xAB})),
         Cat({{0x91}, hvc1, {0xFF, 0xFF, 0xFE, 0xAB}})},
        {"ModEx with 3 bytes", VideoTag(InterFrame, CodedFramesX, "av01", {0x01}, {NanosecondOffset(500000)}),
         Cat({{0xA7, 0x02, 0x07, 0xA1, 0x20, 0x03}, av01, {0x01}})},
        {"ModEx with 256 bytes, then another", VideoTag(KeyFrame, SequenceStart, "av01", {}, {big, ModEx{1, {9}}}),
         Cat({{0x97, 0xFF, 0x00, 0xFF}, big.data, {0x07, 0x00, 0x09, 0x10}, av01})},
        {"command", VideoCommandTag(1), {0xD1, 0x01}},
        {"one track", VideoMultitrackTag(KeyFrame, OneTrack, CodedFramesX, "av01", {{"", 0, {0x12, 0x00}}}),
         Cat({{0x96, 0x03}, av01, {0x00, 0x12, 0x00}})},
        {"many tracks", VideoMultitrackTag(InterFrame, ManyTracks, SequenceEnd, "av01", {{"", 1, {}}, {"", 2, {7}}}),
         Cat({{0xA6, 0x12}, av01, {0x01, 0, 0, 0, 0x02, 0, 0, 1, 7}})},
        {"many tracks, many codecs",
         VideoMultitrackTag(KeyFrame, ManyTracksManyCodecs, CodedFrames, "", {{"hvc1", 0, {1, 2, 3}}, {"av01", 5, {4}}}),
         Cat({{0x96, 0x21}, hvc1, {0x00, 0, 0, 3, 1, 2, 3}, av01, {0x05, 0, 0, 1, 4}})},
        {"audio", AudioTag(AudioCodedFrames, "Opus", {0xFC}), {0x91, 'O', 'p', 'u', 's', 0xFC}},
        {"audio ModEx", AudioTag(AudioSequenceEnd, "fLaC", {}, {NanosecondOffset(1)}),
         {0x97, 0x02, 0x00, 0x00, 0x01, 0x02, 'f', 'L', 'a', 'C'}},
        {"audio many tracks", AudioMultitrackTag(ManyTracks, AudioCodedFrames, "mp4a", {{"", 3, {0x21}}}),
         {0x95, 0x11, 'm', 'p', '4', 'a', 0x03, 0, 0, 1, 0x21}},
        {"multichannel, custom", AudioTag(MultichannelConfig, "Opus", MultichannelConfigBody(2, 2, {0, 1})),
         {0x94, 'O', 'p', 'u', 's', 2, 2, 0, 1}},
        {"multichannel, native", AudioTag(MultichannelConfig, "Opus", MultichannelConfigBody(1, 2, {}, 3)),
         {0x94, 'O', 'p', 'u', 's', 1, 2, 0, 0, 0, 3}},
        {"legacy HEVC", LegacyHevcTag(KeyFrame, 1, 40, {0x26}), {0x1C, 0x01, 0x00, 0x00, 0x28, 0x26}},
    };
    for (const BuilderCase& c : cases) {
        EXPECT_EQ(c.expected, c.built) << c.name;
    }
}

TEST(EnhancedFlvBuilderTest, MetadataCarriesColorInfo)
{
    const ByteVector tag = VideoMetadataTag("av01");
    // Stops the test on a short tag, since the iterators below reach up to 17 bytes in and tag[17]
    // is read without a bounds check.
    ASSERT_GT(tag.size(), 18u);
    // 0xD4 is 0x80, frame type 5 and packet type 4. After the FourCC comes an AMF0 string: marker
    // 0x02, the length 9 in two bytes, then the nine letters from 8 to 16. The 0x03 at 17 opens an
    // AMF0 object, whose contents are not checked here.
    EXPECT_EQ(0xD4, tag[0]);
    EXPECT_EQ("av01", std::string(tag.begin() + 1, tag.begin() + 5));
    EXPECT_EQ(ByteVector({0x02, 0x00, 0x09}), ByteVector(tag.begin() + 5, tag.begin() + 8));
    EXPECT_EQ("colorInfo", std::string(tag.begin() + 8, tag.begin() + 17));
    EXPECT_EQ(0x03, tag[17]);
}

} // namespace
