/*
 * Tests the checks that tell real FLV tags from stray bytes. A header is judged alone first, by
 * type, stream id and whether its body fits the file. Then come the sizes stored after tags, from
 * which a habit is learned by feeding it value and data size pairs. The last test joins both: a
 * scanner gets a file and a habit, and must find the first real tag behind garbage.
 */
#include "flv/TagPlausibility.h"
#include "flv/TagScanner.h"

#include "support/FlvBuilder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <vector>

namespace Ravik {
namespace {

using namespace Ravik::Test;

TEST(TagPlausibilityTest, JudgesHeadersByTypeStreamIdAndSize)
{
    // Bytes 1 to 3 hold the body size, so the 11 header bytes plus a body of 5 end exactly at 16,
    // the shortest length that passes. The filter bit is 0x20: 0x28, 0x29 and 0x32 are types 8, 9
    // and 18 with it set, while 0x48 sets another bit and is refused.
    const struct {
        ByteVector header;
        std::uint64_t fileLength;
        bool plausible;
    } cases[] = {
        {{8, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}, 16, true},
        {{9, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}, 15, false},        // body past the end
        {{18, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 11, true},        // empty script data
        {{0x28, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 100, true},     // filter bit
        {{0x29, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 100, true},
        {{0x32, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 100, true},
        {{7, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 100, false},
        {{0x48, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 100, false},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 100, false},       // zeros
        {{9, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}, 100, false},       // another stream id
        {{9, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0}, 1000, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsPlausibleTagHeader(c.header.data(), 0, c.fileLength, 0), c.plausible) << int(c.header[0]);
    }
    std::uint32_t dataOffset = 0;
    const ByteVector file = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9};
    EXPECT_TRUE(IsFileHeader(file.data(), file.size(), dataOffset));
    EXPECT_EQ(dataOffset, 9u);
    // The last four bytes are the data offset, big-endian. An offset of 8 would point inside the
    // nine header bytes themselves, so it is refused.
    const ByteVector shortOffset = {'F', 'L', 'V', 1, 5, 0, 0, 0, 8};
    EXPECT_FALSE(IsFileHeader(shortOffset.data(), shortOffset.size(), dataOffset));
}

TEST(TagPlausibilityTest, LearnsThePreviousTagSizeHabit)
{
    // The exact habit is data size plus the 11 header bytes: 10 gives 21 and 100 gives 111. In the
    // last row 21 is 11 more, 0 is the zero habit and 50 is 20 more, so no single rule covers all
    // three.
    const struct {
        const char* name;
        std::vector<std::uint32_t> values; // for data sizes 10, 20, 30...
        bool known;
        std::uint32_t forSize100; // a value that follows the habit for data size 100
        std::uint32_t notForSize100;
    } cases[] = {
        {"exact", {21, 31, 41}, true, 111, 115},
        {"4 more", {25, 35, 45}, true, 115, 111},
        {"zero", {0, 0, 0}, true, 0, 111},
        {"9 more", {30, 40, 50}, true, 120, 111},
        {"none", {21, 0, 50}, false, 0, 0},
    };
    for (const auto& c : cases) {
        PreviousTagSizeHabit habit;
        std::uint32_t size = 10;
        for (std::uint32_t value : c.values) {
            habit.Observe(value, size);
            size += 10;
        }
        EXPECT_EQ(habit.Known(), c.known) << c.name;
        if (c.known) {
            EXPECT_TRUE(habit.Matches(c.forSize100, 100)) << c.name;
            EXPECT_FALSE(habit.Matches(c.notForSize100, 100)) << c.name;
        }
    }
}

// Garbage in front of tags whose PreviousTagSizes follow no habit: two plausible headers
// in a row confirm the first.
TEST(TagPlausibilityTest, ScannerFindsTheFirstConfirmedHeader)
{
    // A header starting in the garbage has 0x09 or 0x11 as its top size byte, even one at 4999. It
    // thus claims at least 589,824 bytes, far past the end of this file.
    ByteVector bytes(5000, 0x09); // plausible type bytes, but no stream id 0 among them
    for (std::size_t i = 0; i < bytes.size(); i += 7) {
        bytes[i] = 0x11;
    }
    const ByteVector tags = FlvBuilder().Video(0x12, {1, 2}, 0).Video(0x22, {3}, 40).Video(0x22, {4}, 80).Bytes();
    ByteVector file = bytes;
    // Skips the 9 byte file header and the 4 byte size after it, so the first tag's header lands
    // exactly at 5000.
    file.insert(file.end(), tags.begin() + 13, tags.end());
    TempDir dir;
    WriteFile(dir.File("scan.flv"), file);
    for (const bool knownHabit : {true, false}) {
        PreviousTagSizeHabit habit;
        if (!knownHabit) {
            // A fresh habit already counts as known. For data size 1 these values are 6 more, zero
            // and 2 more, which rules out a common habit.
            habit.Observe(7, 1);
            habit.Observe(0, 1);
            habit.Observe(3, 1);
        }
        ASSERT_EQ(habit.Known(), knownHabit);
        InputFile input(dir.File("scan.flv"));
        SourceLength length(file.size());
        TagScanner scanner(input, length, habit, 0);
        EXPECT_EQ(scanner.FindNext(0), bytes.size()) << knownHabit;
        // Starting one byte further on passes over the first header. That tag takes 11 + 3 + 4 =
        // 18 bytes, so the second begins at 5018, and the third tag is there to confirm it.
        EXPECT_EQ(scanner.FindNext(bytes.size() + 1), bytes.size() + 18) << knownHabit;
    }
}

} // namespace
} // namespace Ravik
