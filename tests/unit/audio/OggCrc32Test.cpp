#include "audio/ogg/OggCrc32.h"

#include "support/OggPages.h"

#include <gtest/gtest.h>

namespace Ravik {
namespace {

namespace support = ::Ravik::Test;

TEST(OggCrc32Test, CheckValueOfTheNineDigits)
{
    EXPECT_EQ(OggCrc32(StringToBytes("123456789"), 9), 0x89A1897Fu);
}

TEST(OggCrc32Test, CoversOnlyTheGivenLength)
{
    const ByteVector digits = StringToBytes("123456789");
    EXPECT_EQ(OggCrc32(digits, 0), 0u);
    EXPECT_EQ(OggCrc32(digits, -1), 0u);
    EXPECT_EQ(OggCrc32(digits, 4), OggCrc32(StringToBytes("1234"), 4));
    EXPECT_NE(OggCrc32(digits, 4), OggCrc32(digits, 5));
}

TEST(OggCrc32Test, TableMatchesTheBitwiseDefinition)
{
    // Every table entry is reached by some single byte after a zero prefix; a
    // longer varied input exercises the running register as well.
    for (int value = 0; value < 256; ++value) {
        const ByteVector one{static_cast<std::uint8_t>(value)};
        ASSERT_EQ(OggCrc32(one, 1), support::BitwiseOggCrc32(one)) << "byte " << value;
    }
    ByteVector varied(5000);
    for (std::size_t i = 0; i < varied.size(); ++i) {
        varied[i] = static_cast<std::uint8_t>(i * 131 + (i >> 7));
    }
    EXPECT_EQ(OggCrc32(varied, static_cast<std::int32_t>(varied.size())), support::BitwiseOggCrc32(varied));
}

} // namespace
} // namespace Ravik
