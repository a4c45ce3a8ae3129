/*
 * Checks that BitReader takes fields from the top bit down and reports through Ok() when a read
 * cannot be met.
 */
#include "util/BitReader.h"

#include <gtest/gtest.h>

using Ravik::BitReader;
using Ravik::ByteVector;

namespace {

TEST(BitReaderTest, FieldsAcrossBytesThenExhaustedAtTheEnd)
{
    const ByteVector bytes = {0b10110011, 0b01011100, 0xFF};
    BitReader bits(bytes);
    EXPECT_EQ(0b101u, bits.Read(3));
    EXPECT_EQ(0b1001101u, bits.Read(7));
    bits.Skip(6);
    EXPECT_EQ(0xFFu, bits.Read(8));
    EXPECT_TRUE(bits.Ok());
    EXPECT_EQ(0u, bits.Read(1));
    EXPECT_FALSE(bits.Ok());
    EXPECT_EQ(0u, bits.Read(0)); // stays exhausted
}

// A code with n leading zeros gives its remaining n + 1 bits minus 1: 00110 is 6 - 1 = 5.
TEST(BitReaderTest, UvlcValuesAndOverlongCodes)
{
    // 1 -> 0; 010 -> 1; 00110 -> 5; 0001000 -> 7
    const ByteVector bytes = {0b10100011, 0b00001000};
    BitReader bits(bytes);
    EXPECT_EQ(0u, bits.ReadUvlc());
    EXPECT_EQ(1u, bits.ReadUvlc());
    EXPECT_EQ(5u, bits.ReadUvlc());
    EXPECT_EQ(7u, bits.ReadUvlc());
    EXPECT_TRUE(bits.Ok());
    const ByteVector zeros(5, 0);
    // 40 zero bits hold no closing 1, so the largest value comes back and Ok() turns false.
    BitReader overlong(zeros);
    EXPECT_EQ(0xFFFFFFFFu, overlong.ReadUvlc());
    EXPECT_FALSE(overlong.Ok());
}

} // namespace
