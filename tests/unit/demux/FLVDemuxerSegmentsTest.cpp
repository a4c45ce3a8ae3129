// What may start a new segment of a stream: damage never does, and a segment that goes
// back to a codec the stream had before keeps that codec's configuration.
#include "demux/FLVDemuxer.h"

#include "support/DemuxRun.h"
#include "support/EnhancedFlv.h"
#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/TempDir.h"
#include "util/ByteOrder.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace Ravik {
namespace {

using namespace Ravik::Test;

// The frames of an ADTS file, each with its 7-byte header.
std::vector<ByteVector> AdtsFrames(const ByteVector& aac)
{
    std::vector<ByteVector> frames;
    for (std::size_t at = 0; at + 7 <= aac.size();) {
        const std::size_t length = ((aac[at + 3] & 3u) << 11) | (std::size_t{aac[at + 4]} << 3) | (aac[at + 5] >> 5);
        if (length < 7 || at + length > aac.size()) {
            break;
        }
        frames.emplace_back(aac.begin() + static_cast<std::ptrdiff_t>(at),
                            aac.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    }
    return frames;
}

// Demuxes flv with every output into a fresh folder; returns the folder's files by name.
struct Outputs {
    std::vector<std::string> warnings;
    std::vector<std::string> names;
    ByteVector File(const std::string& name) const { return ReadFile(dir.File(name)); }
    TempDir dir;
};

void DemuxInto(Outputs& run, const ByteVector& flv)
{
    WriteFile(run.dir.File("clip.flv"), flv);
    fs::create_directory(run.dir.File("out"));
    DemuxOptions options;
    options.outputDirectory = run.dir.File("out");
    run.warnings = Test::Demux(run.dir.File("clip.flv"), true, true, true, options).warnings;
    for (const fs::directory_entry& entry : fs::directory_iterator(run.dir.File("out"))) {
        run.names.push_back("out/" + entry.path().filename().string());
    }
    std::sort(run.names.begin(), run.names.end());
}

struct TagSpan {
    std::size_t start;
    std::size_t end; // past the body; its PreviousTagSize follows
};

std::vector<TagSpan> Tags(const ByteVector& flv)
{
    std::vector<TagSpan> tags;
    for (std::size_t at = ByteOrder::ReadUInt32BE(flv.data() + 5) + 4; at + 11 <= flv.size();) {
        const std::size_t end = at + 11 + ByteOrder::ReadUInt24BE(flv.data() + at + 1);
        tags.push_back({at, end});
        at = end + 4;
    }
    return tags;
}

// A zero-filled hole of 100 to 860 bytes at 20 places of a real AAC recording, each from
// the first body byte of a tag: the tag whose body it zeroes reads as a lone linear PCM
// tag, which is damage, not a new segment, and every AAC frame after the hole is written.
TEST(FLVDemuxerSegmentsTest, AZeroFilledHoleKeepsEveryIntactFrameAfterIt)
{
    REQUIRE_SAMPLES(samples);
    const ByteVector flv = ReadFile(samples + "/aac-mono22k-tone-ruffle.flv");
    const std::vector<TagSpan> tags = Tags(flv);
    ASSERT_GE(tags.size(), 24u);
    for (std::size_t i = 0; i < 20; ++i) {
        const std::size_t from = tags[2 + i].start + 11;
        const std::size_t to = std::min(flv.size(), from + 100 + 40 * i);
        ByteVector damaged = flv;
        std::fill(damaged.begin() + static_cast<std::ptrdiff_t>(from),
                  damaged.begin() + static_cast<std::ptrdiff_t>(to), 0);
        // The same file without the tags the hole touched.
        ByteVector intact(flv.begin(), flv.begin() + static_cast<std::ptrdiff_t>(tags[0].start));
        for (const TagSpan& tag : tags) {
            if (tag.end <= from || tag.start >= to) {
                intact.insert(intact.end(), flv.begin() + static_cast<std::ptrdiff_t>(tag.start),
                              flv.begin() + static_cast<std::ptrdiff_t>(std::min(flv.size(), tag.end + 4)));
            }
        }
        Outputs got;
        DemuxInto(got, damaged);
        Outputs expected;
        DemuxInto(expected, intact);
        const std::string name = "hole at " + std::to_string(from) + ".." + std::to_string(to);
        EXPECT_EQ(got.names, expected.names) << name << ": " << ::testing::PrintToString(got.warnings);
        const std::vector<ByteVector> gotFrames = AdtsFrames(got.File("out/clip.aac"));
        const std::vector<ByteVector> expectedFrames = AdtsFrames(expected.File("out/clip.aac"));
        ASSERT_GE(expectedFrames.size(), 23u - 3 - i / 8) << name;
        // Every intact frame, in order; a frame the hole only partly zeroed may come too.
        std::size_t found = 0;
        for (const ByteVector& frame : gotFrames) {
            if (found < expectedFrames.size() && frame == expectedFrames[found]) {
                ++found;
            }
        }
        EXPECT_EQ(found, expectedFrames.size()) << name << ": " << ::testing::PrintToString(got.warnings);
    }
}

// AAC, two linear PCM tags in a row (a real change: a segment), then AAC again without
// a new sequence header: the third segment takes the first one's configuration.
TEST(FLVDemuxerSegmentsTest, ASegmentBackToAnEarlierCodecKeepsItsConfiguration)
{
    FlvBuilder flv;
    flv.Audio(0xAF, {0, 0x12, 0x10}, 0);
    for (std::uint32_t i = 0; i < 3; ++i) {
        flv.Audio(0xAF, {1, 0x21, 0x10, static_cast<std::uint8_t>(i)}, i * 23);
    }
    flv.Audio(0x3E, {5, 6}, 69).Audio(0x3E, {7, 8}, 80);
    for (std::uint32_t i = 3; i < 6; ++i) {
        flv.Audio(0xAF, {1, 0x21, 0x10, static_cast<std::uint8_t>(i)}, i * 23 + 30);
    }
    Outputs run;
    DemuxInto(run, flv.Bytes());
    EXPECT_EQ(run.names, (std::vector<std::string>{"out/clip.aac", "out/clip.audio.txt", "out/clip.part2.wav",
                                                   "out/clip.part3.aac", "out/clip.part3.audio.txt"}))
        << ::testing::PrintToString(run.warnings);
    const std::vector<ByteVector> first = AdtsFrames(run.File("out/clip.aac"));
    const std::vector<ByteVector> third = AdtsFrames(run.File("out/clip.part3.aac"));
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(third.size(), 3u) << ::testing::PrintToString(run.warnings);
    // The same configuration: the same ADTS header before frames of the same size.
    EXPECT_TRUE(ByteVector(third[0].begin(), third[0].begin() + 7)
                == ByteVector(first[0].begin(), first[0].begin() + 7));
    EXPECT_EQ(third[0].back(), 3);
    EXPECT_EQ(ReadText(run.dir.File("out/clip.part3.audio.txt")), "# timecode format v2\n99\n122\n145\n");
}

// A codec change at every tag (VP9, AV1, VP9, ...): a track has at most 64 segments, then
// one warning says how many changes started none, and the last part takes the rest of
// its codec.
TEST(FLVDemuxerSegmentsTest, ATrackHasABoundedNumberOfSegments)
{
    using namespace EnhancedFlv;
    FlvBuilder flv;
    const int tags = 2000;
    for (int i = 0; i < tags; ++i) {
        flv.Tag(9, static_cast<std::uint32_t>(i * 40),
                i % 2 == 0 ? VideoTag(KeyFrame, CodedFramesX, "vp09", {0x82, 0x49, 0x83})
                           : VideoTag(KeyFrame, CodedFramesX, "av01", {0x12, 0x00, 0x7A, 0x01, 0x00}));
    }
    Outputs run;
    DemuxInto(run, flv.Bytes());
    // Each segment: its .ivf and its timecode file.
    EXPECT_EQ(run.names.size(), 2u * 64);
    const std::string limit = "The video reached 64 segments: " + std::to_string((tags - 64) / 2)
                              + " later changes of its codec or picture size started none";
    EXPECT_EQ(
        std::count_if(run.warnings.begin(), run.warnings.end(),
                      [&limit](const std::string& warning) { return warning.compare(0, limit.size(), limit) == 0; }),
        1);
    // The last part (AV1) holds every AV1 frame from its first on: 969 of them, each a
    // 12-byte frame header and the 5-byte temporal unit after the 32-byte file header.
    EXPECT_EQ(run.File("out/clip.part64.ivf").size(), 32u + 17u * ((tags - 63) / 2 + 1));
}

} // namespace
} // namespace Ravik
