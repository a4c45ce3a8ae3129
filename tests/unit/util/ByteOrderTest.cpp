/*
 * Checks the conversions between integers, strings and bytes in both byte orders, and the
 * narrowing to 32 bits.
 */
#include "util/ByteOrder.h"
#include "util/ByteVector.h"

#include <gtest/gtest.h>

#include <limits>

namespace Ravik {
namespace {

using namespace ByteOrder;

TEST(StringToBytesTest, CopiesCharactersWithoutTerminator)
{
    EXPECT_EQ(StringToBytes(""), ByteVector{});
    EXPECT_EQ(StringToBytes("OggS"), (ByteVector{79, 103, 103, 83}));
}

TEST(ByteOrderTest, ConvertsIntegersToBytes)
{
    // The number is 0x4F676753, so its big-endian bytes are the characters in reading order.
    EXPECT_EQ(UInt32ToBytesBE(1332176723u), StringToBytes("OggS"));
    // 16000 = 62 * 256 + 128, and the low byte 128 comes first.
    EXPECT_EQ(UInt32ToBytesLE(16000u), (ByteVector{128, 62, 0, 0}));
    EXPECT_EQ(UInt32ToBytesLE(static_cast<std::uint32_t>(-1)), (ByteVector{255, 255, 255, 255}));
    EXPECT_EQ(UInt64ToBytesLE(320u), (ByteVector{64, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(UInt64ToBytesBE(0x0102030405060708ull), (ByteVector{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(ByteOrderTest, BigEndianIntoAnArrayMatchesTheVector)
{
    for (std::uint64_t value : {0ull, 1ull, 0x0102030405060708ull, 0x00FFF1508019FFFCull, ~0ull}) {
        // Filled with 9 so that a byte left unwritten shows, even for the value 0.
        std::uint8_t bytes[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        UInt64ToBytesBE(value, bytes);
        EXPECT_EQ(ByteVector(bytes, bytes + 8), UInt64ToBytesBE(value)) << value;
    }
}

TEST(ByteOrderTest, ReadsBigEndian64BitValues)
{
    EXPECT_EQ(ReadUInt64BE(ByteVector{0, 0, 0, 0, 0, 0, 1, 2}, 0), 258u);
    EXPECT_EQ(ReadUInt64BE(ByteVector{128, 0, 0, 0, 0, 0, 0, 0}, 0), 1ull << 63);
    // The two leading 9s show whether the offset is heeded, and the eight bytes read from offset 2
    // finish exactly at the vector's end.
    const ByteVector ten{9, 9, 0, 0, 0, 0, 0, 0, 0, 7};
    EXPECT_EQ(ReadUInt64BE(ten, 2), 7u);
}

// The AVI index offsets and sizes saturate instead of wrapping.
TEST(ByteOrderTest, SaturateToUInt32StatesTheLargestValueInsteadOfWrapping)
{
    EXPECT_EQ(SaturateToUInt32(0), 0u);
    EXPECT_EQ(SaturateToUInt32(0xFFFFFFFEull), 0xFFFFFFFEu);
    EXPECT_EQ(SaturateToUInt32(0xFFFFFFFFull), 0xFFFFFFFFu);
    // A plain cast would turn 0x100000000 into 0 and 0x100000004 into 4.
    EXPECT_EQ(SaturateToUInt32(0x100000000ull), 0xFFFFFFFFu);
    EXPECT_EQ(SaturateToUInt32(0x100000004ull), 0xFFFFFFFFu);
    EXPECT_EQ(SaturateToUInt32(std::numeric_limits<std::uint64_t>::max()), 0xFFFFFFFFu);
}

} // namespace
} // namespace Ravik
