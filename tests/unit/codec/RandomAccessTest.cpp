#include "codec/RandomAccess.h"

#include <gtest/gtest.h>

namespace Ravik {
namespace {

TEST(RandomAccessTest, FindsIdrIrapAndRecoveryPointPictures)
{
    const struct {
        const char* name;
        ByteVector units;
        std::size_t lengthSize;
        NalCodec codec;
        bool randomAccess;
    } cases[] = {
        {"H.264 SEI, then an IDR slice", {0, 0, 0, 2, 0x06, 0x05, 0, 0, 0, 2, 0x65, 0x88}, 4, NalCodec::h264, true},
        {"H.264 non-IDR slice", {0, 0, 0, 2, 0x41, 0x9A}, 4, NalCodec::h264, false},
        {"H.264, 2-byte lengths", {0, 1, 0x09, 0, 2, 0x25, 0x88}, 2, NalCodec::h264, true},
        {"H.264 IDR slice cut short", {0, 0, 0, 9, 0x65, 0x88}, 4, NalCodec::h264, false},
        {"H.264 empty", {}, 4, NalCodec::h264, false},
        {"H.264 stored as Annex B: AUD, IDR slice", {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x65, 0x88}, 4, NalCodec::h264,
         true},
        {"H.264 stored as Annex B: non-IDR slices", {0, 0, 0, 1, 0x41, 0x9A, 0, 0, 1, 0x41, 0x11}, 4, NalCodec::h264,
         false},
        {"HEVC CRA", {0, 0, 0, 3, 0x2A, 0x01, 0xAF}, 4, NalCodec::hevc, true},
        {"HEVC IDR_W_RADL after an AUD", {0, 0, 0, 3, 0x46, 0x01, 0x50, 0, 0, 0, 2, 0x26, 0x01}, 4, NalCodec::hevc,
         true},
        {"HEVC TRAIL_R", {0, 0, 0, 3, 0x02, 0x01, 0xD0}, 4, NalCodec::hevc, false},
        {"HEVC RASL", {0, 0, 0, 2, 0x10, 0x01}, 4, NalCodec::hevc, false},
        // A recovery point SEI message (payload type 6) marks where intra refresh lets a
        // decoder begin; other SEI messages before it are skipped by their sizes, which
        // count the bytes without emulation prevention (00 00 03 01 holds 3 of them).
        {"H.264 recovery point, then a non-IDR slice",
         {0, 0, 0, 5, 0x06, 0x06, 0x01, 0x84, 0x80, 0, 0, 0, 2, 0x41, 0x9A}, 4, NalCodec::h264, true},
        {"H.264 user data, then a recovery point",
         {0, 0, 0, 12, 0x06, 0x05, 0x03, 0x00, 0x00, 0x03, 0x01, 0x06, 0x01, 0x84, 0x80, 0x00}, 4, NalCodec::h264,
         true},
        {"H.264 buffering period and picture timing only",
         {0, 0, 0, 8, 0x06, 0x00, 0x01, 0x80, 0x01, 0x02, 0x06, 0x06, 0x80}, 4, NalCodec::h264, false},
        {"H.264 SEI whose size runs past its unit", {0, 0, 0, 4, 0x06, 0x05, 0x09, 0x06, 0, 0, 0, 2, 0x06, 0x06}, 4,
         NalCodec::h264, false},
        {"H.264 stored as Annex B: recovery point, non-IDR slice",
         {0, 0, 0, 1, 0x06, 0x06, 0x01, 0x84, 0x80, 0, 0, 1, 0x41, 0x9A}, 4, NalCodec::h264, true},
        // The SEI unit ends at the next start code: the slice behind is no SEI message.
        {"H.264 stored as Annex B: user data, then a slice with a 06 byte",
         {0, 0, 0, 1, 0x06, 0x05, 0x01, 0xAA, 0x80, 0, 0, 1, 0x41, 0x06, 0x01, 0x84}, 4, NalCodec::h264, false},
        {"HEVC prefix SEI with a recovery point", {0, 0, 0, 6, 0x4E, 0x01, 0x06, 0x02, 0x80, 0x00}, 4, NalCodec::hevc,
         true},
        {"HEVC suffix SEI with the same bytes", {0, 0, 0, 6, 0x50, 0x01, 0x06, 0x02, 0x80, 0x00}, 4, NalCodec::hevc,
         false},
        // An H.264 IDR byte is an HEVC TRAIL picture: the codec decides.
        {"H.264 IDR byte read as HEVC", {0, 0, 0, 2, 0x65, 0x88}, 4, NalCodec::hevc, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsRandomAccessPicture(c.units, c.lengthSize, c.codec), c.randomAccess) << c.name;
    }
}

TEST(RandomAccessTest, LengthSizeFromTheRecord)
{
    const ByteVector avcC = {1, 66, 0, 30, 0xFD, 0xE1};
    ByteVector hvcC(23, 0);
    hvcC[21] = 0x0E; // 3 - 1 in the low 2 bits
    EXPECT_EQ(NalLengthSizeOf(avcC, NalCodec::h264), 2u);
    EXPECT_EQ(NalLengthSizeOf(hvcC, NalCodec::hevc), 3u);
    EXPECT_EQ(NalLengthSizeOf(ByteVector{1, 66}, NalCodec::h264), 4u);
}

} // namespace
} // namespace Ravik
