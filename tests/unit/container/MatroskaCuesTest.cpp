#include "container/MatroskaCues.h"

#include "container/MatroskaIds.h"
#include "support/FlvBuilder.h"
#include "support/MatroskaDump.h"
#include "support/TempDir.h"
#include "util/OutputFile.h"

#include <gtest/gtest.h>

namespace Ravik {
namespace {

// Past a block of points the index moves to its temporary file; written, it holds every
// point in order, each as its fields say.
TEST(MatroskaCuesTest, SpilledPointsComeBackInOrder)
{
    const std::uint32_t count = 150000; // two spilled blocks and some held
    MatroskaCues cues;
    for (std::uint32_t i = 0; i < count; ++i) {
        cues.Add(MatroskaCues::Point{std::uint64_t{i} * 40, std::uint64_t{i} * 1000 + 7, i % 300, 1 + i % 2});
    }
    Ravik::Test::TempDir dir;
    {
        OutputFile file(dir.File("cues"));
        cues.WriteTo(file);
        file.Close();
    }
    const ByteVector bytes = Ravik::Test::ReadFile(dir.File("cues"));
    const std::vector<Ravik::Test::EbmlElement> top = Ravik::Test::ReadEbml(bytes);
    ASSERT_EQ(top.size(), 1u);
    ASSERT_EQ(top[0].id, MatroskaIds::cues);
    const auto points = top[0].Children(MatroskaIds::cuePoint);
    ASSERT_EQ(points.size(), count);
    for (std::uint32_t i = 0; i < count; i += 997) {
        const auto* positions = points[i]->Child(MatroskaIds::cueTrackPositions);
        EXPECT_EQ(Ravik::Test::EbmlUInt(bytes, *points[i]->Child(MatroskaIds::cueTime)), std::uint64_t{i} * 40);
        EXPECT_EQ(Ravik::Test::EbmlUInt(bytes, *positions->Child(MatroskaIds::cueClusterPosition)),
                  std::uint64_t{i} * 1000 + 7);
        EXPECT_EQ(Ravik::Test::EbmlUInt(bytes, *positions->Child(MatroskaIds::cueRelativePosition)), i % 300);
        EXPECT_EQ(Ravik::Test::EbmlUInt(bytes, *positions->Child(MatroskaIds::cueTrack)), 1 + i % 2);
    }
}

} // namespace
} // namespace Ravik
