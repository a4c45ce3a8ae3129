/*
 * Checks that the timecode log writes a header and then one line per timestamp, readable at once,
 * and that a path it cannot open causes no error.
 */
#include "demux/TimecodeLog.h"

#include "support/FlvBuilder.h"
#include "support/TempDir.h"
#include "util/ByteVector.h"

#include <gtest/gtest.h>

namespace Ravik {
namespace {

using namespace Ravik::Test;

TEST(TimecodeLogTest, WritesTimestampsAsTheyCome)
{
    TempDir dir;
    const std::string path = dir.File("clip.txt");
    TimecodeLog log(path);
    // The step back to 40 and its repeat show that nothing is sorted or dropped; the last value is
    // the largest 32-bit stamp.
    for (std::uint32_t timestamp : {0u, 80u, 40u, 40u, 4294967295u}) {
        log.WriteTimecode(timestamp);
    }
    // Every line is flushed at once: the file is complete before Close.
    EXPECT_EQ(ReadText(path), "# timecode format v2\n0\n80\n40\n40\n4294967295\n");
    log.Close();
    EXPECT_EQ(ReadText(path), "# timecode format v2\n0\n80\n40\n40\n4294967295\n");
}

TEST(TimecodeLogTest, UnwritablePathIsSilent)
{
    TempDir dir;
    TimecodeLog log(dir.File("missing/clip.txt"));
    log.WriteTimecode(40);
    log.Close();
    EXPECT_FALSE(FileExists(dir.File("missing/clip.txt")));
}

} // namespace
} // namespace Ravik
