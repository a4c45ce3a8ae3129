// The shapes other FLV writers give H.264 and HEVC (support/BuiltFlv.h): the Annex B
// outputs decode to the clips' pictures, each configuration set once per access unit and
// after its delimiter, with a warning only for pictures stored with start codes.
#include "support/BuiltFlv.h"
#include "support/EnhancedFlv.h"
#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/MediaPackets.h"
#include "support/PictureMoves.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/VideoProbe.h"
#include "writer/Messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Ravik {
namespace {

using namespace Ravik::Test;

// The first bytes of each NAL unit of an Annex B file, after its start code.
std::vector<std::uint8_t> UnitHeaders(const ByteVector& stream)
{
    std::vector<std::uint8_t> headers;
    for (std::size_t i = 0; i + 3 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            headers.push_back(stream[i + 3]);
            i += 2;
        }
    }
    return headers;
}

struct Shape {
    const char* name;
    std::string (*make)(const std::string& path);
    const char* output;
    const char* clip; // the fixture whose pictures the output must decode to
    int type;         // the NAL unit type of a delimiter, for the unit order
    bool hevc;
    const char* warning;
};

const Shape shapes[] = {
    {"AUD-first H.264", AudFirstAvcFlv, "clip.264", "built-h264-aud.mp4", 9, false, ""},
    {"HEVC with in-band sets", InBandHevcFlv, "clip.265", "built-hevc-inband.mp4", 35, true, ""},
    {"Annex B in AVC packets", AnnexBAvcFlv, "clip.264", "built-h264-short.ts", 9, false,
     "Warning: 25 H.264 pictures were stored with start codes instead of NAL unit lengths; their units were "
     "copied as they are.\n"},
};

TEST(FlvShapesTest, AnnexBOutputsDecodeToTheClipsPictures)
{
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        TempDir dir;
        const std::string flv = shape.make(dir.File("clip.flv"));
        const ProcessResult run = RunTessaravine({"-v", flv});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::string warnings = run.output.find("Warning") == std::string::npos
                                         ? ""
                                         : run.output.substr(run.output.find("Warning"),
                                                             run.output.find("\n\nFinished") - run.output.find("Warning") + 1);
        EXPECT_EQ(warnings, shape.warning);
        const std::string output = dir.File(shape.output);
        const std::vector<std::string> expected = DecodedFrameMd5s(std::string(TESSARAVINE_FIXTURE_DIR) + "/" + shape.clip);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(DecodedFrameMd5s(output), expected);

        // Every access unit: its delimiter (where it has one) first, then no parameter set twice.
        const std::vector<std::uint8_t> headers = UnitHeaders(ReadFile(output));
        ASSERT_FALSE(headers.empty());
        // An access unit ends at the first unit that is no slice after its slices.
        std::vector<int> seen;
        bool delimiterSeen = false;
        bool afterSlices = false;
        for (std::size_t i = 0; i < headers.size(); ++i) {
            const int type = shape.hevc ? (headers[i] >> 1) & 0x3F : headers[i] & 0x1F;
            const bool parameterSet = shape.hevc ? type >= 32 && type <= 34 : type == 7 || type == 8;
            const bool slice = shape.hevc ? type < 32 : type >= 1 && type <= 5;
            if (!slice && afterSlices) {
                seen.clear();
            }
            afterSlices = slice;
            if (type == shape.type) {
                delimiterSeen = true;
                EXPECT_TRUE(seen.empty()) << "unit " << i << ": a delimiter after the access unit's sets";
            } else if (parameterSet) {
                EXPECT_TRUE(std::find(seen.begin(), seen.end(), type) == seen.end()) << "unit " << i << ": type " << type;
                seen.push_back(type);
            }
            if (i == 0 && std::string(shape.name) != "HEVC with in-band sets") {
                EXPECT_EQ(type, shape.type) << "the file begins with a delimiter";
            }
        }
        EXPECT_EQ(delimiterSeen, std::string(shape.name) != "HEVC with in-band sets");
    }
}

// Codec-12 HEVC with B-frames whose composition times were left out (all 0): the stream's
// own order (its POC) disagrees with the FLV's times. One warning counts the pictures a
// remuxer pairing the sorted times with that order moves, judged by the clip's own
// presentation times, and the largest step.
TEST(FlvShapesTest, HevcPicturesWhoseOrderTheTimesDisagreeWithAreCounted)
{
    const MediaStream clip = ProbeMediaPackets(EncodedVideoClip("hvc1"));
    FlvBuilder flv;
    flv.Tag(9, 0, EnhancedFlv::LegacyHevcTag(EnhancedFlv::KeyFrame, 0, 0, clip.extradata));
    std::vector<std::int64_t> presentation;
    std::vector<std::int64_t> decode;
    for (const MediaPacket& packet : clip.packets) {
        presentation.push_back(packet.pts);
        decode.push_back(packet.dts);
        flv.Tag(9, static_cast<std::uint32_t>(packet.dts),
                EnhancedFlv::LegacyHevcTag(packet.key ? EnhancedFlv::KeyFrame : EnhancedFlv::InterFrame, 1, 0,
                                           packet.data));
    }
    const PictureMoves moves = MovesOfSortedTimes(decode, presentation);
    ASSERT_GT(moves.moved, 0u) << "the clip has no B-frames";
    TempDir dir;
    flv.WriteTo(dir.File("flat.flv"));
    const ProcessResult run = RunTessaravine({"-v", dir.File("flat.flv")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Warning: " + Messages::PictureOrderDiffers("HEVC", moves.moved, moves.largest)), std::string::npos)
        << run.output;
}

} // namespace
} // namespace Ravik
