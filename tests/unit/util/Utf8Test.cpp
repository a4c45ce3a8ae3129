#include "util/Utf8.h"

#include <gtest/gtest.h>

namespace Ravik {
namespace {

TEST(Utf8Test, WellFormedSequencesOnly)
{
    const struct {
        const char* bytes;
        bool utf8;
    } cases[] = {
        {"W\xC3\xB6rld \xE5\xAD\x97 \xF0\x9F\x8E\xAC", true},
        {"Caf\xE9", false},               // a Latin-1 byte
        {"\xC0\xAF", false},              // overlong
        {"\xED\xA0\x80", false},          // a surrogate
        {"\xF4\x90\x80\x80", false},      // past U+10FFFF
        {"\xE2\x82", false},              // cut short
        {"", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsUtf8(c.bytes), c.utf8) << c.bytes;
    }
}

} // namespace
} // namespace Ravik
