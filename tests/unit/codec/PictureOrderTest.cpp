#include "codec/PictureOrder.h"

#include "support/BitWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace Ravik {
namespace {

using Test::BitWriter;

// A unit: its header byte, then the bits and the stop bit.
ByteVector Unit(std::uint8_t header, BitWriter bits)
{
    bits.Put(1, 1);
    ByteVector unit(bits.Bytes().size() + 1, header);
    std::copy(bits.Bytes().begin(), bits.Bytes().end(), unit.begin() + 1);
    return unit;
}

// A High-profile 4:2:0 SPS with 4-bit frame_num and the count of the given type (type 0:
// an 8-bit lsb; type 1: a cycle of one reference frame of offset 2).
ByteVector Sps(std::uint32_t pocType)
{
    BitWriter bits;
    bits.Put(100, 8).Put(0, 8).Put(30, 8).Ue(0);   // profile, constraints, level, id
    bits.Ue(1).Ue(0).Ue(0).Put(0, 1).Put(0, 1);    // 4:2:0, 8 bits, no scaling matrices
    bits.Ue(0).Ue(pocType);                        // log2_max_frame_num_minus4
    if (pocType == 0) {
        bits.Ue(4);
    } else if (pocType == 1) {
        bits.Put(1, 1).Se(-1).Se(0).Ue(1).Se(2); // delta_pic_order_always_zero_flag
    }
    bits.Ue(4).Put(0, 1).Ue(10).Ue(8).Put(1, 1).Put(1, 1).Put(0, 1).Put(0, 1); // refs, size, frames only
    return Unit(0x67, bits);
}

struct PpsFields {
    bool weightedPred = false;
    std::uint32_t weightedBipredIdc = 0;
    bool redundantPicCnt = false;
    std::uint32_t sliceGroups = 1; // more: map type 6 over 4 map units
};

ByteVector Pps(const PpsFields& f)
{
    BitWriter bits;
    bits.Ue(0).Ue(0).Put(0, 1).Put(0, 1).Ue(f.sliceGroups - 1);
    if (f.sliceGroups > 1) {
        bits.Ue(6).Ue(3);
        for (int i = 0; i < 4; ++i) {
            bits.Put(1, 1); // 2 groups: one bit each
        }
    }
    bits.Ue(0).Ue(0).Put(f.weightedPred, 1).Put(f.weightedBipredIdc, 2).Se(0).Se(0).Se(0);
    bits.Put(1, 1).Put(0, 1).Put(f.redundantPicCnt, 1);
    return Unit(0x68, bits);
}

// A slice header: header byte (nal_ref_idc and type), slice type, frame_num, the count's
// field (type 0: the lsb), then what tail writes: the fields up to and with the
// reference marking of a non-IDR reference picture.
ByteVector Slice(std::uint8_t header, std::uint32_t sliceType, std::uint32_t frameNum, std::uint32_t lsb,
                 const std::function<void(BitWriter&)>& tail = nullptr)
{
    BitWriter bits;
    bits.Ue(0).Ue(sliceType).Ue(0).Put(frameNum, 4);
    if ((header & 0x1F) == 5) {
        bits.Ue(0); // idr_pic_id
    }
    if (lsb != ~0u) {
        bits.Put(lsb, 8);
    }
    if (tail) {
        tail(bits);
    } else if ((header & 0x1F) == 5) {
        bits.Put(0, 2);
    }
    bits.Se(0); // slice_qp_delta: the header goes on
    return Unit(header, bits);
}

const std::uint8_t idr = 0x65;
const std::uint8_t reference = 0x41;
const std::uint8_t nonReference = 0x01;
const std::uint32_t noLsb = ~0u;

// The marking of a P picture without lists to change or weights: mmco 5 or the sliding window.
std::function<void(BitWriter&)> Marking(bool mmco5)
{
    return [mmco5](BitWriter& bits) {
        bits.Put(0, 1).Put(0, 1); // no override, no list modification
        if (mmco5) {
            bits.Put(1, 1).Ue(5).Ue(0);
        } else {
            bits.Put(0, 1);
        }
    };
}

// "poc" or "poc!" (the picture starts a new order) per picture.
std::string Orders(const std::vector<ByteVector>& units)
{
    PictureOrder order(PictureOrder::Codec::h264);
    std::string orders;
    for (const ByteVector& unit : units) {
        const int type = unit[0] & 0x1F;
        if (type == 1 || type == 5) {
            order.NewPicture();
        }
        order.Unit(unit);
        if (type == 1 || type == 5) {
            orders += order.Known() ? std::to_string(order.Poc()) + (order.Resets() ? "! " : " ") : "? ";
        }
    }
    return orders;
}

// Memory management operation 5 empties the reference lists: the pictures before it come
// before it, its count becomes 0 and frame_num 0, and the next count builds on that (the
// lsb 8 after 200 is no wrap; frame_num 1 after 2 is none either).
TEST(PictureOrderTest, OperationFiveStartsTheCountAfresh)
{
    const ByteVector pps = Pps({});
    EXPECT_EQ(Orders({Sps(0), pps, Slice(idr, 2, 0, 0), Slice(reference, 0, 1, 100, Marking(false)),
                      Slice(reference, 0, 2, 200, Marking(true)), Slice(reference, 0, 3, 8, Marking(false)),
                      Slice(nonReference, 1, 4, 4)}),
              "0! 100 0! 8 4 ");
    EXPECT_EQ(Orders({Sps(0), pps, Slice(idr, 2, 0, 0), Slice(reference, 0, 1, 100, Marking(false)),
                      Slice(reference, 0, 2, 200, Marking(false)), Slice(reference, 0, 3, 8, Marking(false))}),
              "0! 100 200 264 ");
    for (const std::uint32_t type : {1u, 2u}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(Orders({Sps(type), pps, Slice(idr, 2, 0, noLsb), Slice(reference, 0, 1, noLsb, Marking(false)),
                          Slice(reference, 0, 2, noLsb, Marking(true)), Slice(reference, 0, 1, noLsb, Marking(false)),
                          Slice(reference, 0, 2, noLsb, Marking(false))}),
                  "0! 2 0! 2 4 ");
        EXPECT_EQ(Orders({Sps(type), pps, Slice(idr, 2, 0, noLsb), Slice(reference, 0, 1, noLsb, Marking(false)),
                          Slice(reference, 0, 2, noLsb, Marking(false)), Slice(reference, 0, 1, noLsb, Marking(false))}),
                  "0! 2 4 34 ");
    }
}

// The marking comes after the fields of the lists and weights: each case reads up to it,
// with operation 5 among others or without it.
TEST(PictureOrderTest, TheMarkingIsFoundBehindListsAndWeights)
{
    const auto operations = [](bool mmco5) {
        return [mmco5](BitWriter& bits) {
            bits.Put(1, 1).Ue(1).Ue(0).Ue(4).Ue(0);
            if (mmco5) {
                bits.Ue(5);
            }
            bits.Ue(3).Ue(1).Ue(0).Ue(6).Ue(0).Ue(0);
        };
    };
    const struct {
        const char* name;
        PpsFields pps;
        std::uint32_t sliceType;
        std::function<void(BitWriter&)> preamble;
    } cases[] = {
        {"P: three references, modified list, weights", {true, 0, false, 1}, 0,
         [](BitWriter& bits) {
             bits.Put(1, 1).Ue(2);                                     // override: 3 references
             bits.Put(1, 1).Ue(0).Ue(1).Ue(2).Ue(0).Ue(3);             // two modifications
             bits.Ue(5).Ue(4);                                         // weight denominators
             bits.Put(1, 1).Se(2).Se(-1).Put(1, 1).Se(1).Se(0).Se(-3).Se(7); // luma and chroma
             bits.Put(0, 1).Put(0, 1).Put(1, 1).Se(-5).Se(4).Put(0, 1);
         }},
        {"B: both lists, the second modified, explicit weights", {false, 1, false, 1}, 1,
         [](BitWriter& bits) {
             bits.Put(1, 1);              // direct_spatial_mv_pred_flag
             bits.Put(1, 1).Ue(1).Ue(0);  // override: 2 and 1
             bits.Put(0, 1).Put(1, 1).Ue(1).Ue(0).Ue(3);
             bits.Ue(3).Ue(2);
             bits.Put(0, 1).Put(1, 1).Se(1).Se(1).Se(1).Se(1); // l0[0]: chroma only
             bits.Put(1, 1).Se(-1).Se(2).Put(0, 1);           // l0[1]: luma only
             bits.Put(1, 1).Se(3).Se(3).Put(1, 1).Se(0).Se(0).Se(0).Se(0); // l1[0]
         }},
        {"P: 32 references weighted, a table past the first 64 bytes", {true, 0, false, 1}, 0,
         [](BitWriter& bits) {
             bits.Put(1, 1).Ue(31).Put(0, 1).Ue(7).Ue(7);
             for (int i = 0; i < 32; ++i) {
                 bits.Put(1, 1).Se(-127).Se(127).Put(1, 1).Se(-128).Se(127).Se(-128).Se(127);
             }
         }},
        {"I with a redundant count and slice groups", {false, 0, true, 2}, 7, [](BitWriter& bits) { bits.Ue(0); }},
        {"SP with the default list", {false, 0, false, 1}, 3, [](BitWriter& bits) { bits.Put(0, 1).Put(0, 1); }},
    };
    for (const auto& c : cases) {
        for (const bool mmco5 : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (mmco5 ? ", operation 5" : ", without it"));
            const ByteVector slice = Slice(reference, c.sliceType, 1, 40, [&](BitWriter& bits) {
                c.preamble(bits);
                operations(mmco5)(bits);
            });
            EXPECT_EQ(Orders({Sps(0), Pps(c.pps), Slice(idr, 2, 0, 0), slice}), mmco5 ? "0! 0! " : "0! 40 ");
        }
    }
}

} // namespace
} // namespace Ravik
