/*
 * Checks how path text is made fit for display and how raw bytes travel through UTF-8 text and
 * back. The two are separate: escaping is for showing only, while the Latin-1 pair must restore
 * its input exactly.
 */
#include "util/PathText.h"
#include "util/Utf8.h"

#include <gtest/gtest.h>

namespace Ravik {
namespace {

TEST(PathTextTest, PrintableEscapesControlsAndStrayBytesOnly)
{
    // The C1 controls end at U+009F, so U+00A0 is the first character past them that stays as it
    // is.
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"/in/clip.flv", "/in/clip.flv"},
        {"/in/\xE5\xAD\x97 caf\xC3\xA9.flv", "/in/\xE5\xAD\x97 caf\xC3\xA9.flv"}, // UTF-8 stays
        {"a\x1B[31mred", "a\\x1b[31mred"},
        {"line\nWarning: forged", "line\\x0aWarning: forged"},
        {"tab\tdel\x7F", "tab\\x09del\\x7f"},
        {"csi\xC2\x9B"
         "2J",
         "csi\\xc2\\x9b2J"},     // U+009B, a C1 control
        {"Caf\xE9", "Caf\\xe9"}, // not UTF-8
        {"nbsp\xC2\xA0", "nbsp\xC2\xA0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathText::Printable(c.text), c.shown) << c.shown;
    }
}

TEST(PathTextTest, Latin1KeepsEveryByte)
{
    std::string all;
    // Starts at 1, leaving out the zero byte.
    for (int byte = 1; byte < 256; ++byte) {
        all += static_cast<char>(byte);
    }
    EXPECT_FALSE(IsUtf8(all));
    // Each byte becomes the code point of the same number, so 0xE9 turns into the two bytes C3 A9.
    const std::string text = PathText::ToLatin1(all);
    EXPECT_TRUE(IsUtf8(text));
    std::string back;
    ASSERT_TRUE(PathText::FromLatin1(text, back));
    EXPECT_EQ(back, all);
    EXPECT_FALSE(PathText::FromLatin1("\xE5\xAD\x97", back)); // above U+00FF: not bytes
}

} // namespace
} // namespace Ravik
