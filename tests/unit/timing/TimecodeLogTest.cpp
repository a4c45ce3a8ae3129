/*
 * Checks the timecode text made from presentation times, both as a whole file and line by line.
 */
#include "timing/TimecodeLog.h"

#include "timing/TimecodeText.h"
#include "support/FlvBuilder.h"
#include "support/TempDir.h"
#include "util/OutputError.h"

#include <gtest/gtest.h>

namespace Ravik {
namespace {

using namespace Ravik::Test;

// Negative times become 0, repeated times keep their own lines, and values above 32 bits are not
// cut. The second WriteTimes leaves the finished file as it was.
TEST(TimecodeLogTest, WritesOneLinePerTimeAtTheEnd)
{
    TempDir dir;
    const std::string path = dir.File("clip.txt");
    TimecodeLog log(path);
    // The file appears when it is complete.
    EXPECT_FALSE(FileExists(path));
    log.WriteTimes({-40, 0, 40, 40, 4294967295, 4303355903});
    EXPECT_EQ(ReadText(path), "# timecode format v2\n0\n0\n40\n40\n4294967295\n4303355903\n");
    log.WriteTimes({80});
    EXPECT_EQ(ReadText(path), "# timecode format v2\n0\n0\n40\n40\n4294967295\n4303355903\n");
}

// The folder is absent, so the constructor itself throws, before it is given a time.
TEST(TimecodeLogTest, UnwritablePathThrows)
{
    TempDir dir;
    EXPECT_THROW(TimecodeLog log(dir.File("missing/clip.txt")), OutputError);
}

TEST(TimecodeLogTest, LineText)
{
    const struct {
        std::int64_t nanoseconds;
        const char* line;
    } cases[] = {
        {0, "0\n"},
        {40000000, "40\n"},
        {26122448, "26.122448\n"},
        {1026122000, "1026.122\n"},
        {5108000001, "5108.000001\n"},
        {-1, "0\n"},
        {4303355903000000, "4303355903\n"},
    };
    for (const auto& c : cases) {
        char line[maxTimecodeLineSize];
        // The returned length bounds the string, so no terminator is needed. Trailing zeros of the
        // fraction are dropped: 1026122000 ns gives 1026.122 ms.
        EXPECT_EQ(std::string(line, FormatTimecodeLine(c.nanoseconds, line)), c.line) << c.nanoseconds;
    }
}

} // namespace
} // namespace Ravik
