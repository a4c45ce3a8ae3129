#pragma once

#include "util/ByteVector.h"

#include <cstdint>

namespace Ravik {
namespace Test {

// What an H.264 slice header needs of its parameter sets, read by the test itself
// (High, Main or Baseline SPS without scaling matrices; a PPS without slice groups).
struct AvcHeaderSets {
    std::uint32_t log2MaxFrameNum = 4;
    std::uint32_t pocType = 0;
    std::uint32_t log2MaxPocLsb = 4;
    bool frameMbsOnly = true;
    bool cabac = false;
    bool bottomFieldPicOrder = false;
    bool deblockingControl = false;
    bool redundantPicCnt = false;
};

// The sets of an avcC record (its first SPS and PPS); throws for one the test cannot read.
AvcHeaderSets ReadAvcHeaderSets(const ByteVector& avcC);

// An IDR slice (unit type 5, CABAC, picture order count type 0, frame pictures) as the
// same slice of a non-IDR picture whose reference marking holds memory management
// operation 5: a decoder drops every reference and starts frame_num and the count
// afresh after it, as at an IDR picture, and decodes the same picture. Its own count
// must come after those of the pictures before it: lsb, above theirs, is its
// pic_order_cnt_lsb. unit: without length or start code. Throws for a slice it cannot
// rewrite.
ByteVector IdrAsOperationFive(const ByteVector& unit, const AvcHeaderSets& sets, std::uint32_t lsb);

// The pic_order_cnt_lsb of a slice (types 1 and 5).
std::uint32_t PocLsbOf(const ByteVector& unit, const AvcHeaderSets& sets);

} // namespace Test
} // namespace Ravik
