#pragma once

#include "util/BitReader.h"
#include "util/ByteSpan.h"

#include <cstdint>
#include <map>
#include <vector>

namespace Ravik {

// The picture order count (POC) that an H.264 or HEVC stream gives its pictures, read
// from the first slice header of each picture with the parameter sets it refers to, as
// a decoder or a remuxer derives the presentation order. Units are NAL units without
// start code or length.
class PictureOrder {
public:
    enum class Codec { h264, hevc };
    explicit PictureOrder(Codec codec) : codec(codec) {}

    // A unit of the stream in decoding order: parameter sets are kept, the first slice of
    // a picture gives its POC. Call NewPicture before the units of each picture.
    void Unit(ByteSpan unit);
    void NewPicture() { sliceSeen = false; }

    // The POC of the current picture: known once its first slice was read with its sets.
    bool Known() const { return sliceSeen && pocKnown; }
    std::int64_t Poc() const { return poc; }
    // Whether the current picture starts a new order (an IDR or IRAP picture that resets
    // the count): pictures before it all come before it.
    bool Resets() const { return resets; }
    // H.264: whether the current picture's first slice states the same frame_num, PPS,
    // field, reference and order fields as the picture before: a parser that tells
    // pictures apart by those (as mkvmerge's does) takes it for more of that picture,
    // as after an encoder restarted its frame numbers without an IDR picture.
    bool LooksLikeThePictureBefore() const { return indistinct; }

private:
    struct AvcSps {
        std::uint32_t log2MaxFrameNum = 4;
        std::uint32_t pocType = 0;
        std::uint32_t log2MaxPocLsb = 4;
        bool deltaPicOrderAlwaysZero = false;
        std::int64_t offsetForNonRefPic = 0;
        std::int64_t offsetForTopToBottomField = 0;
        std::vector<std::int64_t> offsetForRefFrame;
        bool frameMbsOnly = true;
        bool separateColourPlane = false;
        std::uint32_t chromaArrayType = 1;
    };
    struct AvcPps {
        std::uint32_t spsId = 0;
        bool bottomFieldPicOrderPresent = false;
        // What the slice header needs up to its reference marking: read when markingKnown.
        bool markingKnown = false;
        std::uint32_t refIdxDefault[2] = {1, 1}; // num_ref_idx_l0/l1_default_active
        bool weightedPred = false;
        std::uint32_t weightedBipredIdc = 0;
        bool redundantPicCntPresent = false;
    };
    struct HevcSps {
        std::uint32_t log2MaxPocLsb = 4;
        bool separateColourPlane = false;
    };
    struct HevcPps {
        std::uint32_t spsId = 0;
        bool dependentSliceSegments = false;
        bool outputFlagPresent = false;
        std::uint32_t extraSliceHeaderBits = 0;
    };

    void AvcUnit(ByteSpan unit);
    void HevcUnit(ByteSpan unit);
    void AvcSlice(ByteSpan unit, int type, int refIdc);
    void HevcSlice(ByteSpan unit, int type);
    void AvcFrameNumOffset(bool idr, const AvcSps& sps, std::uint32_t frameNum);
    static void ReadAvcPpsToMarking(BitReader& bits, AvcPps& pps);
    static bool ResetsMemory(BitReader& bits, const AvcSps& sps, const AvcPps& pps, std::uint32_t sliceType);

    // What tells the first slice of a picture from the slices of the picture before.
    struct AvcSliceIdentity {
        std::uint32_t frameNum, ppsId;
        bool field, bottom, reference, idr;
        std::uint32_t idrPicId;
        std::int64_t lsb, deltaBottom, delta0, delta1;
        bool operator==(const AvcSliceIdentity& o) const
        {
            return frameNum == o.frameNum && ppsId == o.ppsId && field == o.field && bottom == o.bottom
                   && reference == o.reference && idr == o.idr && idrPicId == o.idrPicId && lsb == o.lsb
                   && deltaBottom == o.deltaBottom && delta0 == o.delta0 && delta1 == o.delta1;
        }
    };

    const Codec codec;
    bool indistinct = false;
    bool identityKnown = false;
    AvcSliceIdentity lastIdentity{};
    std::map<std::uint32_t, AvcSps> avcSps;
    std::map<std::uint32_t, AvcPps> avcPps;
    std::map<std::uint32_t, HevcSps> hevcSps;
    std::map<std::uint32_t, HevcPps> hevcPps;
    bool sliceSeen = false;
    bool pocKnown = false;
    bool resets = false;
    std::int64_t poc = 0;
    // The state the next picture's count builds on.
    std::int64_t prevPocMsb = 0;
    std::int64_t prevPocLsb = 0;
    std::int64_t prevFrameNumOffset = 0;
    std::uint32_t prevFrameNum = 0;
    bool firstPicture = true;
};

} // namespace Ravik
