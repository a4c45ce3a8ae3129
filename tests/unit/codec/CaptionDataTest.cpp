/*
 * Checks that closed caption byte pairs are found in coded pictures, in H.264 and HEVC and behind
 * length prefixes or start codes. The helpers build a picture from the inside out: the caption
 * message goes into an SEI unit, and the units are then joined in the layout under test. The
 * picture goes through ReadCaptionPairs, while damaged messages also go straight to
 * ReadCaptionPayload. Each test starts with an empty pair list, so its size shows exactly what one
 * call added.
 */
#include "codec/CaptionData.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Ravik;

namespace {

// An A/53 message with two pairs: field 1 "HI" (with parity), field 2 00 00 invalid.
const ByteVector message = {0xB5, 0x00, 0x31, 'G', 'A', '9', '4', 0x03, 0x42, 0xFF,
                            0xFC, 0xC8, 0x49, 0xF9, 0x80, 0x80, 0xFF};

// The payload size is written as one byte, so the payload must stay below 255 bytes: FF would mean
// that the size goes on in the next byte.
ByteVector SeiUnit(bool hevc, const ByteVector& payload)
{
    ByteVector unit = hevc ? ByteVector{0x4E, 0x01} : ByteVector{0x06};
    // A recovery point message first (type 6, size 1), then ours.
    unit.insert(unit.end(), {0x06, 0x01, 0x84, 0x04, static_cast<std::uint8_t>(payload.size())});
    unit.insert(unit.end(), payload.begin(), payload.end());
    unit.push_back(0x80);
    return unit;
}

ByteVector Prefixed(const std::vector<ByteVector>& units, std::size_t lengthSize, bool annexB)
{
    ByteVector out;
    for (const ByteVector& unit : units) {
        if (annexB) {
            out.insert(out.end(), {0, 0, 1});
        } else {
            // Big-endian, highest byte first: with lengthSize 2, a unit of 24 bytes becomes 00 18.
            // i is unsigned, so it is tested before it is lowered and the loop ends after byte 0.
            for (std::size_t i = lengthSize; i-- > 0;) {
                out.push_back(static_cast<std::uint8_t>(unit.size() >> (8 * i)));
            }
        }
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

TEST(CaptionDataTest, ReadsThePairsOfEveryLayout)
{
    struct Case {
        bool hevc;
        std::size_t lengthSize;
        bool annexB;
    };
    // The Annex B cases still pass lengthSize 4. Their first four bytes, 00 00 01 06, would be a
    // length of 262, far past the picture's end, which tells the layouts apart.
    const Case cases[] = {{false, 4, false}, {false, 2, false}, {false, 1, false}, {false, 4, true},
                          {true, 4, false},  {true, 1, false},  {true, 4, true}};
    for (const Case& test : cases) {
        const ByteVector slice = test.hevc ? ByteVector{0x02, 0x01, 0xAA} : ByteVector{0x41, 0x9A};
        const ByteVector picture = Prefixed({SeiUnit(test.hevc, message), slice}, test.lengthSize, test.annexB);
        std::vector<CaptionPair> pairs;
        ReadCaptionPairs(picture, test.lengthSize, test.hevc ? NalCodec::hevc : NalCodec::h264, pairs);
        ASSERT_EQ(pairs.size(), 1u) << test.hevc << test.lengthSize << test.annexB;
        EXPECT_EQ(pairs[0].type, CaptionPair::field1);
        EXPECT_EQ(pairs[0].first, 0xC8);
        EXPECT_EQ(pairs[0].second, 0x49);
    }
}

TEST(CaptionDataTest, EmulationPreventionIsTakenOut)
{
    // A message before ours (type 5, 4 bytes: 00 00 01 07) is stored as 00 00 03 01 07:
    // its size counts the bytes without the 03.
    ByteVector unit = {0x06, 0x05, 0x04, 0x00, 0x00, 0x03, 0x01, 0x07, 0x04, static_cast<std::uint8_t>(message.size())};
    // A reader that counted the 03 would end the first message a byte early and take 07 for the
    // next message's type.
    unit.insert(unit.end(), message.begin(), message.end());
    unit.push_back(0x80);
    std::vector<CaptionPair> pairs;
    ReadCaptionPairs(Prefixed({unit}, 4, false), 4, NalCodec::h264, pairs);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].first, 0xC8);
}

TEST(CaptionDataTest, OtherUserDataAndCutMessagesGiveNothing)
{
    ByteVector other = message;
    other[3] = 'D'; // "DA94": not captions
    ByteVector cut = message;
    // Twelve bytes keep the ten before the pairs, then FC C8: the first pair lacks its second
    // byte.
    cut.resize(12);
    for (const ByteVector& payload : {other, cut}) {
        std::vector<CaptionPair> pairs;
        ReadCaptionPayload(payload, pairs);
        EXPECT_TRUE(pairs.empty());
    }
    // A message size past the unit's end.
    ByteVector unit = {0x06, 0x04, 0x40, 0xB5};
    // 0x40 announces 64 bytes where only one follows.
    std::vector<CaptionPair> pairs;
    ReadCaptionPairs(Prefixed({unit}, 4, false), 4, NalCodec::h264, pairs);
    EXPECT_TRUE(pairs.empty());
}

} // namespace
