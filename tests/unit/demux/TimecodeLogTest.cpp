#include "demux/TimecodeLog.h"

#include "support/FlvBuilder.h"
#include "support/TempDir.h"
#include "util/ByteVector.h"
#include "util/OutputError.h"

#include <gtest/gtest.h>

namespace Ravik {
namespace {

using namespace Ravik::Test;

TEST(TimecodeLogTest, WritesTimestampsAsTheyCome)
{
    TempDir dir;
    const std::string path = dir.File("clip.txt");
    TimecodeLog log(path);
    for (std::uint32_t timestamp : {0u, 80u, 40u, 40u, 4294967295u}) {
        log.WriteTimecode(timestamp);
    }
    // The file appears when it is complete.
    EXPECT_FALSE(FileExists(path));
    log.Close();
    EXPECT_EQ(ReadText(path), "# timecode format v2\n0\n80\n40\n40\n4294967295\n");
}

TEST(TimecodeLogTest, UnwritablePathThrows)
{
    TempDir dir;
    EXPECT_THROW(TimecodeLog log(dir.File("missing/clip.txt")), OutputError);
}

} // namespace
} // namespace Ravik
