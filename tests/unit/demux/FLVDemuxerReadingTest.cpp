// The demuxer reads the source in blocks of 128 KiB: tags that straddle a block
// boundary, and payloads longer than a block, must reach the writers unchanged.
#include "demux/FLVDemuxer.h"

#include "support/FlvBuilder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ravik {
namespace {

using namespace Ravik::Test;

const std::uint8_t avcKey = 0x17; // frame type 1, codec 7 (H.264)

// A NAL-unit packet (type 1, composition time 0, 4-byte length) of one unit.
ByteVector OneUnit(const ByteVector& unit)
{
    ByteVector payload = {1, 0, 0, 0};
    AppendBE(payload, static_cast<std::uint32_t>(unit.size()), 4);
    payload.insert(payload.end(), unit.begin(), unit.end());
    return payload;
}

ByteVector Unit(std::size_t size, std::uint32_t seed)
{
    ByteVector unit(size);
    for (std::size_t i = 0; i < size; ++i) {
        unit[i] = static_cast<std::uint8_t>((i * 31 + seed * 7) ^ (i >> 8));
    }
    if (size > 0) {
        unit[0] = 0x65; // an IDR slice: the stream starts with a picture a decoder can show
    }
    return unit;
}

// Sizes of the units in file order: runs of small tags around the block boundaries,
// units of exactly one block and of several blocks, a tag with an empty unit.
std::vector<std::size_t> UnitSizes()
{
    std::vector<std::size_t> sizes;
    for (int i = 0; i < 5000; ++i) {
        sizes.push_back(static_cast<std::size_t>((i + 1) * 7 % 50)); // the first a picture, later empty ones
    }
    sizes.push_back(300000);
    for (int i = 0; i < 300; ++i) {
        sizes.push_back(static_cast<std::size_t>(i * 13 % 90));
    }
    sizes.push_back(131072);
    sizes.push_back(131072 - 27);
    sizes.push_back(0);
    sizes.push_back(1);
    return sizes;
}

TEST(FLVDemuxerReadingTest, TagsAcrossBlockBoundariesReachTheWriterUnchanged)
{
    const std::vector<std::size_t> sizes = UnitSizes();
    TempDir dir;
    // A script-data tag of growing size in front moves every later tag by one byte
    // per case, so that the block boundaries fall at every offset of a tag header.
    for (std::size_t shift = 0; shift < 24; ++shift) {
        FlvBuilder flv;
        flv.Tag(18, 0, ByteVector(shift + 1, 2));
        ByteVector expected;
        std::string timecodes = "# timecode format v2\n";
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const ByteVector unit = Unit(sizes[i], static_cast<std::uint32_t>(i + shift));
            const auto timestamp = static_cast<std::uint32_t>(i * 40);
            flv.Video(avcKey, OneUnit(unit), timestamp);
            // Each unit begins a picture; one of length 0 has nothing to write.
            if (!unit.empty()) {
                expected.insert(expected.end(), {0, 0, 0, 1});
                expected.insert(expected.end(), unit.begin(), unit.end());
            }
            timecodes += std::to_string(timestamp) + "\n";
        }
        // A last tag cut short inside its body is not routed.
        const ByteVector cut = FlvBuilder().Video(avcKey, OneUnit(Unit(200000, 1)), 1).Bytes();
        flv.Raw(ByteVector(cut.begin() + 13, cut.end() - 5 - static_cast<std::ptrdiff_t>(shift * 1000)));

        const std::string base = "clip" + std::to_string(shift);
        flv.WriteTo(dir.File(base + ".flv"));
        FLVDemuxer demuxer(dir.File(base + ".flv"));
        demuxer.Demux(false, true, true, [](const std::string&) { return true; });
        const ByteVector written = ReadFile(dir.File(base + ".264"));
        ASSERT_EQ(written.size(), expected.size()) << "shift " << shift;
        EXPECT_TRUE(written == expected) << "shift " << shift;
        EXPECT_EQ(ReadText(dir.File(base + ".txt")), timecodes) << "shift " << shift;
    }
}

} // namespace
} // namespace Ravik
