#include "codec/PictureOrder.h"

#include "util/BitReader.h"
#include "util/ByteVector.h"
#include "codec/AvcSyntax.h"
#include "codec/HevcSyntax.h"
#include "codec/Rbsp.h"

#include <algorithm>

namespace Ravik {

namespace {

// Enough of a header's bytes for the fields read: no unit's whole RBSP is copied. An
// H.264 slice header reaches its reference marking after the list modifications and
// the weight table, which can take a few hundred bytes: those are read again when the
// first bytes do not hold them.
const std::size_t headerBytes = 64;
const std::size_t avcSliceHeaderBytes = 512;

ByteVector HeaderRbsp(ByteSpan unit, std::size_t skip, std::size_t bytes = headerBytes)
{
    return Rbsp(unit.Subspan(skip, bytes));
}

// Guards against loops over damaged headers: more than a stream can state.
const std::uint32_t mostRefs = 32;
const int mostListEntries = 100;

// The count that the lsb of a picture gives after the previous one's (the same rule in
// H.264 and HEVC): a step back by half the range or more is a wrap forwards, and a step
// forwards by more than half a wrap backwards.
std::int64_t PocMsb(std::int64_t lsb, std::int64_t prevLsb, std::int64_t prevMsb, std::int64_t maxLsb)
{
    if (lsb < prevLsb && prevLsb - lsb >= maxLsb / 2) {
        return prevMsb + maxLsb;
    }
    if (lsb > prevLsb && lsb - prevLsb > maxLsb / 2) {
        return prevMsb - maxLsb;
    }
    return prevMsb;
}

} // namespace

void PictureOrder::Unit(ByteSpan unit)
{
    if (codec == Codec::h264) {
        AvcUnit(unit);
    } else {
        HevcUnit(unit);
    }
}

// seq_parameter_set_rbsp: profile, constraints, level, id, [chroma fields], then what
// the count needs; pic_parameter_set_rbsp: id, SPS id, entropy coding flag, bottom field
// order flag. A slice (types 1 and 5) is read when it is the picture's first.
void PictureOrder::AvcUnit(ByteSpan unit)
{
    if (unit.size() < 2) {
        return;
    }
    const int type = unit[0] & 0x1F;
    const int refIdc = (unit[0] >> 5) & 3;
    if (type == 7) {
        const ByteVector rbsp = Rbsp(unit.Subspan(1));
        BitReader bits(rbsp);
        const std::uint32_t profile = bits.Read(8);
        bits.Skip(16);
        const std::uint32_t id = bits.ReadUvlc();
        AvcSps sps;
        const std::uint32_t chromaFormat = ReadAvcSpsChroma(bits, profile, sps.separateColourPlane);
        sps.chromaArrayType = sps.separateColourPlane ? 0 : chromaFormat;
        sps.log2MaxFrameNum = bits.ReadUvlc() + 4;
        sps.pocType = bits.ReadUvlc();
        if (sps.pocType == 0) {
            sps.log2MaxPocLsb = bits.ReadUvlc() + 4;
        } else if (sps.pocType == 1) {
            sps.deltaPicOrderAlwaysZero = bits.Read(1) != 0;
            sps.offsetForNonRefPic = ReadSignedExpGolomb(bits);
            sps.offsetForTopToBottomField = ReadSignedExpGolomb(bits);
            const std::uint32_t cycle = bits.ReadUvlc();
            for (std::uint32_t i = 0; i < cycle && i < 256 && bits.Ok(); ++i) {
                sps.offsetForRefFrame.push_back(ReadSignedExpGolomb(bits));
            }
        }
        bits.ReadUvlc(); // max_num_ref_frames
        bits.Skip(1);
        bits.ReadUvlc(); // size in macroblocks
        bits.ReadUvlc();
        sps.frameMbsOnly = bits.Read(1) != 0;
        if (bits.Ok() && id < 32 && sps.log2MaxFrameNum <= 16 && sps.log2MaxPocLsb <= 16 && sps.pocType <= 2) {
            avcSps[id] = sps;
        }
    } else if (type == 8) {
        // Slice group maps can make a PPS long: read it whole.
        const ByteVector rbsp = Rbsp(unit.Subspan(1));
        BitReader bits(rbsp);
        const std::uint32_t id = bits.ReadUvlc();
        AvcPps pps;
        pps.spsId = bits.ReadUvlc();
        bits.Skip(1);
        pps.bottomFieldPicOrderPresent = bits.Read(1) != 0;
        if (bits.Ok() && id < 256) {
            ReadAvcPpsToMarking(bits, pps);
            avcPps[id] = pps;
        }
    } else if ((type == 1 || type == 5) && !sliceSeen) {
        sliceSeen = true;
        AvcSlice(unit, type, refIdc);
    }
}

// pic_parameter_set_rbsp after bottom_field_pic_order_in_frame_present_flag:
// num_slice_groups_minus1 [slice group map], num_ref_idx_l0/l1_default_active_minus1,
// weighted_pred_flag, weighted_bipred_idc (2 bits), pic_init_qp/qs_minus26,
// chroma_qp_index_offset, deblocking_filter_control_present_flag,
// constrained_intra_pred_flag, redundant_pic_cnt_present_flag.
void PictureOrder::ReadAvcPpsToMarking(BitReader& bits, AvcPps& pps)
{
    const std::uint32_t groups = bits.ReadUvlc() + 1;
    if (groups > 8) {
        return;
    }
    if (groups > 1) {
        const std::uint32_t mapType = bits.ReadUvlc();
        if (mapType == 0) {
            for (std::uint32_t i = 0; i < groups; ++i) {
                bits.ReadUvlc(); // run_length_minus1
            }
        } else if (mapType == 2) {
            for (std::uint32_t i = 0; i + 1 < groups; ++i) {
                bits.ReadUvlc(); // top_left, bottom_right
                bits.ReadUvlc();
            }
        } else if (mapType >= 3 && mapType <= 5) {
            bits.Skip(1);
            bits.ReadUvlc();
        } else if (mapType == 6) {
            const std::uint64_t units = std::uint64_t{bits.ReadUvlc()} + 1;
            int idBits = 0;
            while ((1u << idBits) < groups) {
                ++idBits;
            }
            for (std::uint64_t i = 0; i < units && bits.Ok(); ++i) {
                bits.Skip(idBits);
            }
        }
    }
    pps.refIdxDefault[0] = bits.ReadUvlc() + 1;
    pps.refIdxDefault[1] = bits.ReadUvlc() + 1;
    pps.weightedPred = bits.Read(1) != 0;
    pps.weightedBipredIdc = bits.Read(2);
    ReadSignedExpGolomb(bits);
    ReadSignedExpGolomb(bits);
    ReadSignedExpGolomb(bits);
    bits.Skip(2);
    pps.redundantPicCntPresent = bits.Read(1) != 0;
    pps.markingKnown = bits.Ok();
}

// The slice header of a reference picture that is no IDR picture, from after its count's
// fields to its dec_ref_pic_marking: [redundant_pic_cnt], [direct_spatial_mv_pred_flag],
// [num_ref_idx_active_override_flag and the counts], ref_pic_list_modification() per
// list, [pred_weight_table()], then adaptive_ref_pic_marking_mode_flag and the
// operations, each ue(v) with its arguments, up to 0. Operation 5 marks every reference
// picture unused and starts the count and frame_num afresh after this picture.
bool PictureOrder::ResetsMemory(BitReader& bits, const AvcSps& sps, const AvcPps& pps, std::uint32_t sliceType)
{
    if (!pps.markingKnown) {
        return false;
    }
    const std::uint32_t kind = sliceType % 5; // 0 P, 1 B, 2 I, 3 SP, 4 SI
    const bool b = kind == 1;
    const bool p = kind == 0 || kind == 3;
    const int lists = b ? 2 : p ? 1 : 0;
    if (pps.redundantPicCntPresent) {
        bits.ReadUvlc();
    }
    if (b) {
        bits.Skip(1);
    }
    std::uint32_t refs[2] = {pps.refIdxDefault[0], pps.refIdxDefault[1]};
    if (lists != 0 && bits.Read(1) != 0) {
        for (int list = 0; list < lists; ++list) {
            refs[list] = bits.ReadUvlc() + 1;
        }
    }
    for (int list = 0; list < lists; ++list) {
        if (bits.Read(1) != 0) {
            // modification_of_pic_nums_idc 0, 1, 2 each with one ue(v); 3 ends the list.
            for (int n = 0; n < mostListEntries && bits.Ok() && bits.ReadUvlc() != 3; ++n) {
                bits.ReadUvlc();
            }
        }
    }
    if ((pps.weightedPred && p) || (pps.weightedBipredIdc == 1 && b)) {
        bits.ReadUvlc(); // luma_log2_weight_denom
        if (sps.chromaArrayType != 0) {
            bits.ReadUvlc();
        }
        for (int list = 0; list < lists; ++list) {
            for (std::uint32_t i = 0; i < std::min(refs[list], mostRefs) && bits.Ok(); ++i) {
                // Each flag comes before its own weights and offsets: luma 2, chroma 4.
                for (const int weights : {2, sps.chromaArrayType != 0 ? 4 : 0}) {
                    if (weights != 0 && bits.Read(1) != 0) {
                        for (int w = 0; w < weights; ++w) {
                            ReadSignedExpGolomb(bits);
                        }
                    }
                }
            }
        }
    }
    if (bits.Read(1) == 0) {
        return false; // the sliding window
    }
    bool reset = false;
    for (int n = 0; n < mostListEntries && bits.Ok(); ++n) {
        const std::uint32_t operation = bits.ReadUvlc();
        if (operation == 0) {
            break;
        }
        reset = reset || operation == 5;
        if (operation == 1 || operation == 2 || operation == 3 || operation == 6 || operation == 4) {
            bits.ReadUvlc();
        }
        if (operation == 3) {
            bits.ReadUvlc(); // long_term_frame_idx after difference_of_pic_nums_minus1
        }
    }
    return reset && bits.Ok();
}

void PictureOrder::AvcFrameNumOffset(bool idr, const AvcSps& sps, std::uint32_t frameNum)
{
    std::int64_t offset = 0;
    if (!idr) {
        offset = prevFrameNum > frameNum ? prevFrameNumOffset + (std::int64_t{1} << sps.log2MaxFrameNum)
                                         : prevFrameNumOffset;
    }
    prevFrameNumOffset = offset;
}

// slice_header: first_mb_in_slice, slice_type, pic_parameter_set_id, [colour_plane_id],
// frame_num, [field_pic_flag, bottom_field_flag], [idr_pic_id], then the count's fields
// of the SPS's pic_order_cnt_type: 0: the lsb and the bottom field's delta; 1: up to two
// deltas; 2: none (the count follows frame_num).
void PictureOrder::AvcSlice(ByteSpan unit, int type, int refIdc)
{
    pocKnown = false;
    indistinct = false;
    const ByteVector rbsp = HeaderRbsp(unit, 1);
    BitReader bits(rbsp);
    bits.ReadUvlc();
    const std::uint32_t sliceType = bits.ReadUvlc();
    const std::uint32_t ppsId = bits.ReadUvlc();
    const auto ppsFound = avcPps.find(ppsId);
    if (ppsFound == avcPps.end()) {
        return;
    }
    const AvcPps& pps = ppsFound->second;
    const auto spsFound = avcSps.find(pps.spsId);
    if (spsFound == avcSps.end()) {
        return;
    }
    const AvcSps& sps = spsFound->second;
    if (sps.separateColourPlane) {
        bits.Skip(2);
    }
    const std::uint32_t frameNum = bits.Read(static_cast<int>(sps.log2MaxFrameNum));
    bool field = false;
    bool bottom = false;
    if (!sps.frameMbsOnly) {
        field = bits.Read(1) != 0;
        if (field) {
            bottom = bits.Read(1) != 0;
        }
    }
    const bool idr = type == 5;
    const std::uint32_t idrPicId = idr ? bits.ReadUvlc() : 0;
    std::int64_t lsb = 0;
    std::int64_t deltaBottom = 0;
    std::int64_t delta[2] = {0, 0};
    if (sps.pocType == 0) {
        lsb = bits.Read(static_cast<int>(sps.log2MaxPocLsb));
        if (pps.bottomFieldPicOrderPresent && !field) {
            deltaBottom = ReadSignedExpGolomb(bits);
        }
    } else if (sps.pocType == 1 && !sps.deltaPicOrderAlwaysZero) {
        delta[0] = ReadSignedExpGolomb(bits);
        if (pps.bottomFieldPicOrderPresent && !field) {
            delta[1] = ReadSignedExpGolomb(bits);
        }
    }
    if (!bits.Ok()) {
        return;
    }
    bool resetsMemory = false;
    if (refIdc != 0 && !idr) {
        BitReader marking = bits;
        resetsMemory = ResetsMemory(marking, sps, pps, sliceType);
        if (!marking.Ok() && unit.size() > 1 + headerBytes) {
            const ByteVector longer = HeaderRbsp(unit, 1, avcSliceHeaderBytes);
            BitReader again(longer);
            again.Skip(static_cast<int>(bits.Position()));
            resetsMemory = ResetsMemory(again, sps, pps, sliceType);
        }
    }
    const AvcSliceIdentity identity{frameNum, ppsId, field, bottom, refIdc != 0, idr, idrPicId,
                                    lsb,      deltaBottom, delta[0], delta[1]};
    indistinct = identityKnown && identity == lastIdentity;
    identityKnown = true;
    lastIdentity = identity;
    resets = idr || resetsMemory || firstPicture;
    firstPicture = false;
    if (sps.pocType == 0) {
        if (idr) {
            prevPocMsb = 0;
            prevPocLsb = 0;
        }
        const std::int64_t msb = PocMsb(lsb, prevPocLsb, prevPocMsb, std::int64_t{1} << sps.log2MaxPocLsb);
        const std::int64_t top = msb + lsb;
        poc = std::min(top, top + deltaBottom);
        if (resetsMemory) {
            // The picture's own count becomes 0 and the next builds on its top field's.
            prevPocMsb = 0;
            prevPocLsb = bottom ? 0 : top - poc;
        } else if (refIdc != 0) {
            prevPocMsb = msb;
            prevPocLsb = lsb;
        }
    } else {
        AvcFrameNumOffset(idr, sps, frameNum);
        const std::int64_t frameNumOffset = prevFrameNumOffset;
        if (sps.pocType == 2) {
            poc = idr ? 0 : 2 * (frameNumOffset + frameNum) - (refIdc == 0 ? 1 : 0);
        } else {
            const std::int64_t cycle = static_cast<std::int64_t>(sps.offsetForRefFrame.size());
            std::int64_t absFrameNum = cycle != 0 ? frameNumOffset + frameNum : 0;
            if (refIdc == 0 && absFrameNum > 0) {
                --absFrameNum;
            }
            std::int64_t expected = 0;
            if (absFrameNum > 0) {
                std::int64_t perCycle = 0;
                for (const std::int64_t offset : sps.offsetForRefFrame) {
                    perCycle += offset;
                }
                const std::int64_t cycles = (absFrameNum - 1) / cycle;
                const std::int64_t inCycle = (absFrameNum - 1) % cycle;
                expected = cycles * perCycle;
                for (std::int64_t i = 0; i <= inCycle; ++i) {
                    expected += sps.offsetForRefFrame[static_cast<std::size_t>(i)];
                }
            }
            if (refIdc == 0) {
                expected += sps.offsetForNonRefPic;
            }
            const std::int64_t top = expected + delta[0];
            poc = std::min(top, top + sps.offsetForTopToBottomField + delta[1]);
        }
    }
    prevFrameNum = frameNum;
    if (resetsMemory) {
        // The picture counts as frame_num 0 from then on, and its count as 0: every
        // picture before it comes before it, those after it count from it.
        prevFrameNum = 0;
        prevFrameNumOffset = 0;
        poc = 0;
    }
    pocKnown = true;
}

// HEVC seq_parameter_set_rbsp after the unit header: VPS id, sub-layers, nesting flag,
// profile_tier_level, id, chroma format [separate planes], size, [conformance window],
// bit depths, log2_max_pic_order_cnt_lsb_minus4. pic_parameter_set_rbsp: id, SPS id,
// dependent_slice_segments_enabled, output_flag_present, num_extra_slice_header_bits.
void PictureOrder::HevcUnit(ByteSpan unit)
{
    if (unit.size() < 3) {
        return;
    }
    const int type = (unit[0] >> 1) & 0x3F;
    if (type == 33) {
        const ByteVector rbsp = Rbsp(unit.Subspan(2));
        BitReader bits(rbsp);
        bits.Skip(4);
        const int subLayers = static_cast<int>(bits.Read(3));
        bits.Skip(1);
        SkipHevcProfileTierLevel(bits, subLayers);
        const std::uint32_t id = bits.ReadUvlc();
        HevcSps sps;
        if (bits.ReadUvlc() == 3) {
            sps.separateColourPlane = bits.Read(1) != 0;
        }
        bits.ReadUvlc();
        bits.ReadUvlc();
        if (bits.Read(1) != 0) {
            for (int i = 0; i < 4; ++i) {
                bits.ReadUvlc();
            }
        }
        bits.ReadUvlc();
        bits.ReadUvlc();
        sps.log2MaxPocLsb = bits.ReadUvlc() + 4;
        if (bits.Ok() && id < 16 && sps.log2MaxPocLsb <= 16) {
            hevcSps[id] = sps;
        }
    } else if (type == 34) {
        const ByteVector rbsp = HeaderRbsp(unit, 2);
        BitReader bits(rbsp);
        const std::uint32_t id = bits.ReadUvlc();
        HevcPps pps;
        pps.spsId = bits.ReadUvlc();
        pps.dependentSliceSegments = bits.Read(1) != 0;
        pps.outputFlagPresent = bits.Read(1) != 0;
        pps.extraSliceHeaderBits = bits.Read(3);
        if (bits.Ok() && id < 64) {
            hevcPps[id] = pps;
        }
    } else if (type <= 21 && !sliceSeen) {
        sliceSeen = true;
        HevcSlice(unit, type);
    }
}

// slice_segment_header of a picture's first segment: first_slice_segment_in_pic_flag,
// [no_output_of_prior_pics_flag], pps id, extra bits, slice_type, [pic_output_flag],
// [colour_plane_id], slice_pic_order_cnt_lsb (none in an IDR picture: its count is 0).
void PictureOrder::HevcSlice(ByteSpan unit, int type)
{
    pocKnown = false;
    const ByteVector rbsp = HeaderRbsp(unit, 2);
    BitReader bits(rbsp);
    if (bits.Read(1) == 0) {
        return; // not the picture's first segment
    }
    const bool irap = type >= 16 && type <= 23;
    if (irap) {
        bits.Skip(1);
    }
    const auto ppsFound = hevcPps.find(bits.ReadUvlc());
    if (ppsFound == hevcPps.end()) {
        return;
    }
    const HevcPps& pps = ppsFound->second;
    const auto spsFound = hevcSps.find(pps.spsId);
    if (spsFound == hevcSps.end()) {
        return;
    }
    const HevcSps& sps = spsFound->second;
    bits.Skip(static_cast<int>(pps.extraSliceHeaderBits));
    bits.ReadUvlc();
    if (pps.outputFlagPresent) {
        bits.Skip(1);
    }
    if (sps.separateColourPlane) {
        bits.Skip(2);
    }
    const bool idr = type == 19 || type == 20;
    const std::int64_t lsb = idr ? 0 : bits.Read(static_cast<int>(sps.log2MaxPocLsb));
    if (!bits.Ok()) {
        return;
    }
    // IDR and BLA pictures, and a CRA that begins the stream, start the count afresh.
    const bool startsAfresh = (irap && type <= 20) || (type == 21 && firstPicture);
    resets = startsAfresh || firstPicture;
    firstPicture = false;
    const std::int64_t msb =
        startsAfresh ? 0 : PocMsb(lsb, prevPocLsb, prevPocMsb, std::int64_t{1} << sps.log2MaxPocLsb);
    poc = msb + lsb;
    // The next count builds on the last picture of temporal sub-layer 0 that is neither
    // RASL, RADL nor a sub-layer non-reference picture.
    const int temporalId = (unit[1] & 7) - 1;
    const bool subLayerNonReference = type <= 14 && type % 2 == 0;
    if (temporalId == 0 && !(type >= 6 && type <= 9) && !subLayerNonReference) {
        prevPocMsb = msb;
        prevPocLsb = lsb;
    }
    pocKnown = true;
}

} // namespace Ravik
