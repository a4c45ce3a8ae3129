#pragma once

#include "util/ByteSpan.h"
#include "util/OutputFile.h"

#include <cstddef>
#include <cstdint>

namespace Ravik {

// Writes NAL units into an Annex B byte stream, each behind a start code.
// With long start codes, 00 00 00 01 goes before every parameter set and before the
// first unit of every picture, 00 00 01 before the other units of a picture; without,
// 00 00 01 goes before every unit.
class AnnexBStream {
public:
    // Tells from a unit's first byte whether it is a parameter set.
    using ParameterSetTest = bool (*)(std::uint8_t firstByte);

    // output must outlive the stream.
    AnnexBStream(OutputFile& output, bool longStartCodes, ParameterSetTest isParameterSet);

    // A parameter set (or SEI) of a configuration record.
    void WriteParameterSet(ByteSpan unit);
    // The units of one picture, each behind a big-endian length of lengthSize bytes.
    // Returns false when a length or a unit runs past data: that unit and the rest are
    // dropped, the units before stay written. REQUIRES: 1 <= lengthSize <= 4.
    bool WritePicture(ByteSpan data, std::size_t lengthSize);

private:
    void WriteUnit(const std::uint8_t* unit, std::size_t length, bool longStartCode);

    OutputFile& output;
    const bool longStartCodes;
    const ParameterSetTest isParameterSet;
};

} // namespace Ravik
