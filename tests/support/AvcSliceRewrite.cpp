/*
 * Rewrites H.264 slice headers bit by bit so that tests can turn an IDR picture into a non-IDR
 * one. ReadAvcHeaderSets must run first, because the slice header has fields whose width or
 * presence is known only from the SPS and PPS. IdrAsOperationFive and PocLsbOf take that result
 * and share ReadSliceStart for the leading fields. Input that fails a check ends in a
 * runtime_error from Require rather than in a wrongly rewritten slice.
 */
#include "support/AvcSliceRewrite.h"

#include "support/BitWriter.h"
#include "support/EmulationPrevention.h"
#include "codec/AvcSyntax.h"
#include "codec/Rbsp.h"
#include "util/BitReader.h"

#include <algorithm>
#include <stdexcept>

namespace Ravik {
namespace Test {

namespace {

void Require(bool condition, const char* what)
{
    if (!condition) {
        throw std::runtime_error(std::string("cannot rewrite the slice: ") + what);
    }
}

// The slice header fields up to the reference marking, as the sets give them.
struct SliceStart {
    std::uint32_t firstMb = 0, sliceType = 0, ppsId = 0, frameNum = 0, lsb = 0;
};

SliceStart ReadSliceStart(BitReader& bits, std::uint8_t unitType, const AvcHeaderSets& sets)
{
    // Each condition rules out a field that would sit among those read here: a field picture flag,
    // a second picture order count delta or redundant_pic_cnt. Type 0 is needed because only it
    // codes an lsb.
    Require(sets.pocType == 0 && sets.frameMbsOnly && !sets.bottomFieldPicOrder && !sets.redundantPicCnt,
            "the sets have fields the rewrite leaves out");
    SliceStart start;
    start.firstMb = bits.ReadUvlc();
    start.sliceType = bits.ReadUvlc();
    start.ppsId = bits.ReadUvlc();
    start.frameNum = bits.Read(static_cast<int>(sets.log2MaxFrameNum));
    // Only IDR slices carry this field, so the rewritten slice, being non-IDR, has to leave it
    // out.
    if (unitType == 5) {
        bits.ReadUvlc(); // idr_pic_id
    }
    start.lsb = bits.Read(static_cast<int>(sets.log2MaxPocLsb));
    return start;
}

} // namespace

AvcHeaderSets ReadAvcHeaderSets(const ByteVector& avcC)
{
    Require(avcC.size() > 8 && (avcC[5] & 0x1F) == 1, "no single SPS");
    const std::size_t spsLength = std::size_t{avcC[6]} << 8 | avcC[7];
    // Byte 8 is the SPS unit's own header byte, so its payload starts at 9 and is one byte shorter
    // than stated.
    const ByteVector sps = Rbsp(ByteSpan(avcC).Subspan(9, spsLength - 1));
    // With an SPS of 25 bytes, the PPS count is byte 33, ppsAt is 34, the PPS header byte is 36
    // and its payload starts at 37.
    const std::size_t ppsAt = 8 + spsLength + 1;
    Require(avcC.size() > ppsAt + 2, "no PPS");
    const std::size_t ppsLength = std::size_t{avcC[ppsAt]} << 8 | avcC[ppsAt + 1];
    const ByteVector pps = Rbsp(ByteSpan(avcC).Subspan(ppsAt + 3, ppsLength - 1));
    AvcHeaderSets sets;
    BitReader bits(sps);
    const std::uint32_t profile = bits.Read(8);
    bits.Skip(16);
    bits.ReadUvlc();
    bool separatePlanes = false;
    ReadAvcSpsChroma(bits, profile, separatePlanes);
    // Coded as the width minus 4, so a coded 0 means 4 bits; the lsb width below works the same
    // way.
    sets.log2MaxFrameNum = bits.ReadUvlc() + 4;
    sets.pocType = bits.ReadUvlc();
    if (sets.pocType == 0) {
        sets.log2MaxPocLsb = bits.ReadUvlc() + 4;
    }
    // Reference frame count, the gaps flag, then width and height in macroblocks: unused, but they
    // must be consumed to reach frame_mbs_only_flag.
    bits.ReadUvlc();
    bits.Skip(1);
    bits.ReadUvlc();
    bits.ReadUvlc();
    sets.frameMbsOnly = bits.Read(1) != 0;
    Require(bits.Ok() && !separatePlanes, "the SPS");
    BitReader p(pps);
    p.ReadUvlc();
    p.ReadUvlc();
    sets.cabac = p.Read(1) != 0;
    sets.bottomFieldPicOrder = p.Read(1) != 0;
    // The coded value is the number of groups minus one; anything above 0 would put a slice group
    // map before the fields below.
    Require(p.ReadUvlc() == 0, "slice groups");
    p.ReadUvlc();
    p.ReadUvlc();
    p.Skip(3);
    ReadSignedExpGolomb(p);
    ReadSignedExpGolomb(p);
    ReadSignedExpGolomb(p);
    sets.deblockingControl = p.Read(1) != 0;
    p.Skip(1);
    sets.redundantPicCnt = p.Read(1) != 0;
    Require(p.Ok(), "the PPS");
    return sets;
}

// slice_header of an I slice: the start, then dec_ref_pic_marking (IDR: two flags; now:
// adaptive_ref_pic_marking_mode_flag 1, operation 5, operation 0), slice_qp_delta,
// [disable_deblocking_filter_idc, [alpha and beta offsets]], then the CABAC alignment
// ones and the slice data from the next byte on, unchanged.
ByteVector IdrAsOperationFive(const ByteVector& unit, const AvcHeaderSets& sets, std::uint32_t lsb)
{
    // CABAC slice data starts on a byte boundary, which is what lets it be copied whole behind a
    // header of another length.
    Require(!unit.empty() && (unit[0] & 0x1F) == 5 && sets.cabac, "not a CABAC IDR slice");
    const ByteVector rbsp = Rbsp(ByteSpan(unit).Subspan(1));
    BitReader bits(rbsp);
    const SliceStart start = ReadSliceStart(bits, 5, sets);
    // Types 2 and 7 both mean I. Such a slice has no reference list or weighting fields between
    // the lsb and the marking.
    Require(start.sliceType % 5 == 2, "not an I slice");
    bits.Skip(2); // no_output_of_prior_pics_flag, long_term_reference_flag
    const std::int64_t qpDelta = ReadSignedExpGolomb(bits);
    std::uint32_t deblocking = 0;
    std::int64_t alpha = 0;
    std::int64_t beta = 0;
    if (sets.deblockingControl) {
        deblocking = bits.ReadUvlc();
        if (deblocking != 1) {
            alpha = ReadSignedExpGolomb(bits);
            beta = ReadSignedExpGolomb(bits);
        }
    }
    // A zero bit here means the header was misread, so this also checks the parsing above.
    while (bits.Position() % 8 != 0) {
        Require(bits.Read(1) == 1, "the alignment bits");
    }
    Require(bits.Ok(), "a header cut short");
    BitWriter out;
    out.Ue(start.firstMb).Ue(start.sliceType).Ue(start.ppsId);
    out.Put(start.frameNum, static_cast<int>(sets.log2MaxFrameNum)).Put(lsb, static_cast<int>(sets.log2MaxPocLsb));
    // These seven bits, 1 00110 1, replace the two IDR flags.
    out.Put(1, 1).Ue(5).Ue(0);
    out.Se(static_cast<std::int32_t>(qpDelta));
    if (sets.deblockingControl) {
        out.Ue(deblocking);
        if (deblocking != 1) {
            out.Se(static_cast<std::int32_t>(alpha)).Se(static_cast<std::int32_t>(beta));
        }
    }
    while (out.Bits() % 8 != 0) {
        out.Put(1, 1); // cabac_alignment_one_bit
    }
    ByteVector body = out.Bytes();
    body.insert(body.end(), rbsp.begin() + static_cast<std::ptrdiff_t>(bits.Position() / 8), rbsp.end());
    // The payload was unescaped and its header has changed, so the escape bytes have to be worked
    // out again over the whole body.
    const ByteVector escaped = WithEmulationPrevention(body);
    // Keeps nal_ref_idc and sets type 1, so 0x65 becomes 0x61. The fill value matters only for the
    // first byte; the copy overwrites the rest.
    ByteVector result(escaped.size() + 1, static_cast<std::uint8_t>((unit[0] & 0xE0) | 1));
    std::copy(escaped.begin(), escaped.end(), result.begin() + 1);
    return result;
}

std::uint32_t PocLsbOf(const ByteVector& unit, const AvcHeaderSets& sets)
{
    // The fields up to the lsb fit well within 64 bytes, which saves unescaping the whole slice.
    const ByteVector rbsp = Rbsp(ByteSpan(unit).Subspan(1, 64));
    BitReader bits(rbsp);
    return ReadSliceStart(bits, unit[0] & 0x1F, sets).lsb;
}

} // namespace Test
} // namespace Ravik
