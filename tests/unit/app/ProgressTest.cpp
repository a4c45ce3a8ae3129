/*
 * Pins the exact wording and rounding of durations and progress lines.
 */
#include "app/Progress.h"
#include "app/ConsoleTexts.h"

#include <gtest/gtest.h>

namespace Ravik {
namespace {

TEST(ProgressTest, LineText)
{
    const struct {
        std::uint64_t seconds;
        // Hours appear only from 3600 seconds on: 3727 is 1 hour, 2 minutes and 7 seconds, while
        // 3599 stays "59:59".
        const char* text;
    } durations[] = {{0, "0:00"}, {37, "0:37"}, {62, "1:02"}, {3599, "59:59"}, {3727, "1:02:07"}, {360000, "100:00:00"}};
    for (const auto& d : durations) {
        EXPECT_EQ(Progress::FormatDuration(d.seconds), d.text);
    }
    EXPECT_EQ(Messages::ProgressLine(42, 153.26, "0:37"), "42% read, 153.3 MB/s, 0:37 left");
    // A negative third argument leaves out the recording part.
    EXPECT_EQ(Messages::StreamProgressLine(1234.56, 15.04, -1), "1234.6 MB read, 15.0 MB/s");
    EXPECT_EQ(Messages::StreamProgressLine(4.2, 0.5, 12.44), "4.2 MB read, 0.5 MB/s, 12.4 s of recording");
}

} // namespace
} // namespace Ravik
