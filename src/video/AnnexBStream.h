#pragma once

#include "util/ByteSpan.h"
#include "util/ByteVector.h"
#include "util/OutputFile.h"
#include "codec/PictureOrder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Ravik {

// Writes NAL units into an Annex B byte stream, each behind a start code.
// With long start codes, 00 00 00 01 goes before every parameter set and before the
// first unit of every picture, 00 00 01 before the other units of a picture; without,
// 00 00 01 goes before every unit.
// The parameter sets of a configuration record wait for the next picture: they go after
// its access unit delimiter when it begins with one (a delimiter must be the first unit
// of its access unit), else in front of it. Of the sets held, only the latest of each id
// is written (the sequence headers met while a stream waits for its first key frame would
// otherwise pile up in front of it, and a player's probe looks at the first few units
// only), and a set the picture carries itself, of the same id or byte for byte, is not
// written twice.
class AnnexBStream {
public:
    // Tells from a unit's first byte whether it is of a kind (parameter set, delimiter).
    using UnitTest = bool (*)(std::uint8_t firstByte);
    // The kind and id of a parameter set in one key; -1 for none (see ParameterSetId.h).
    using SetKey = int (*)(ByteSpan unit);

    // output must outlive the stream.
    AnnexBStream(OutputFile& output, bool longStartCodes, UnitTest isParameterSet, UnitTest isDelimiter,
                 SetKey keyOf);

    // A parameter set (or SEI) of a configuration record: held for the next picture, in
    // place of a held set of the same id or the same bytes.
    void WriteParameterSet(ByteSpan unit);
    // The units of a sequence header stored as Annex B (start codes instead of a
    // configuration record), each held as by WriteParameterSet.
    void WriteAnnexBParameterSets(ByteSpan data);
    // The units of one picture, each behind a big-endian length of lengthSize bytes.
    // Returns false when a length or a unit runs past data: that unit and the rest are
    // dropped, the units before stay written. A picture whose lengths do not add up but
    // that begins with a start code is taken as Annex B already (some writers store it
    // so), split at its start codes and counted in AnnexBPictures. REQUIRES: 1 <= lengthSize <= 4.
    bool WritePicture(ByteSpan data, std::size_t lengthSize);
    // Writes the parameter sets that no picture followed. Call before closing the output.
    void Flush();
    // The pictures that came with start codes instead of lengths.
    std::uint64_t AnnexBPictures() const { return annexBPictures; }
    // The delimiters written in front of pictures that looked like the one before.
    std::uint64_t AddedDelimiters() const { return addedDelimiters; }
    // Every parameter set and picture's units go to order too, in decoding order; order
    // must outlive the stream. A picture that order finds indistinct from the one before
    // (PictureOrder::LooksLikeThePictureBefore) and that begins with no delimiter gets
    // delimiter in front, which tells any parser where it begins.
    void TellPictureOrder(PictureOrder& order, const ByteVector& delimiter)
    {
        this->order = &order;
        this->delimiter = delimiter;
    }

private:
    struct Unit {
        const std::uint8_t* bytes;
        std::size_t length;
    };
    // The length-prefixed units of data into units; false when a length runs past data.
    bool SplitLengthPrefixed(ByteSpan data, std::size_t lengthSize);
    // The units of Annex B data into units (trailing zero bytes are not part of a unit).
    void SplitAnnexB(ByteSpan data);
    // Adds the unit from unit to end, its trailing zero bytes left out.
    void AddAnnexBUnit(const std::uint8_t* unit, const std::uint8_t* end);
    void WriteUnit(const std::uint8_t* unit, std::size_t length, bool longStartCode);
    // Writes the held sets that the picture's units do not carry themselves.
    void WritePendingSets(const std::vector<Unit>& picture);

    OutputFile& output;
    const bool longStartCodes;
    const UnitTest isParameterSet;
    const UnitTest isDelimiter;
    const SetKey keyOf;
    PictureOrder* order = nullptr;
    ByteVector delimiter;
    bool started = false; // anything written yet
    std::uint64_t annexBPictures = 0;
    std::uint64_t addedDelimiters = 0;
    struct HeldSet {
        ByteVector bytes;
        int key;
    };
    std::vector<HeldSet> pending;
    std::vector<Unit> units; // the units of the picture being written
};

} // namespace Ravik
