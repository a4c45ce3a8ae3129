/*
 * Checks that bit fields, counted from the top bit of the first byte, are read, copied and shifted
 * out with exact values, also across byte edges.
 */
#include "util/BitField.h"

#include <gtest/gtest.h>

namespace Ravik {
namespace {

using namespace BitField;

TEST(BitFieldTest, ReadBitsAdvancesThePosition)
{
    const ByteVector bytes{0xA5, 0xF0};
    std::int32_t position = 0;
    EXPECT_EQ(ReadBits(bytes, position, 1), 1u);
    EXPECT_EQ(position, 1);
    EXPECT_EQ(ReadBits(bytes, position, 3), 2u);
    EXPECT_EQ(position, 4);
    // Bits 4 to 11 are the low half of 0xA5 and the high half of 0xF0: 0101 1111.
    EXPECT_EQ(ReadBits(bytes, position, 8), 0x5Fu);
    EXPECT_EQ(position, 12);
    EXPECT_EQ(ReadBits(bytes, position, 4), 0u);
}

TEST(BitFieldTest, ReadBitsStaysInsideTheBytesItNeeds)
{
    // A heap vector of one byte: a read past it would show under AddressSanitizer.
    const ByteVector one{0x01};
    std::int32_t position = 7;
    EXPECT_EQ(ReadBits(one, position, 1), 1u);
    const ByteVector nine{0, 0, 0, 0, 0, 0, 0, 0, 0xFF};
    position = 7;
    // 57 bits from position 7 end at bit 63, so the ninth byte must not leak into the result.
    EXPECT_EQ(ReadBits(nine, position, 57), 0u);
}

struct CopyCase {
    ByteVector source;
    std::int32_t start;
    std::int32_t count;
    ByteVector expected;
};

// The copy starts at the top of its first byte and its unused low bits are 0: bits 1 to 3 of 0xA5
// are 010, giving 0x40.
TEST(BitFieldTest, CopyBitsLeftAlignsAndClearsTheTail)
{
    const CopyCase cases[] = {
        {{0xA5, 0xF0}, 4, 8, {0x5F}},
        {{0xA5, 0xF0}, 0, 12, {0xA5, 0xF0}},
        {{0xA5, 0xF0}, 1, 3, {0x40}},
        {{0xFF, 0xFF}, 0, 16, {0xFF, 0xFF}},
        // 10 bits from position 7 span three bytes and give two.
        {{0x01, 0xFF, 0xFF}, 7, 10, {0xFF, 0xC0}},
        // 9 bits from position 7 span two bytes and give two.
        {{0x01, 0xFF}, 7, 9, {0xFF, 0x80}},
    };
    for (const CopyCase& c : cases) {
        EXPECT_EQ(CopyBits(c.source, c.start, c.count), c.expected) << "start " << c.start << " count " << c.count;
    }
}

TEST(BitFieldTest, ShiftOutBitsTakesTheTopBits)
{
    std::uint64_t accumulator = 0xF000000000000001ull;
    // The remaining bits move up and zeros fill in below, so the lowest 1 ends at bit 4: 0x10.
    EXPECT_EQ(ShiftOutBits(accumulator, 4), 15u);
    EXPECT_EQ(accumulator, 0x10u);
    accumulator = 0xFFFFFFFF00000000ull;
    EXPECT_EQ(ShiftOutBits(accumulator, 32), 0xFFFFFFFFu);
    EXPECT_EQ(accumulator, 0u);
}

} // namespace
} // namespace Ravik
