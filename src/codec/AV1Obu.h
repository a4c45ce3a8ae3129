#pragma once

#include "util/ByteSpan.h"
#include "util/ByteVector.h"
#include "codec/VPxFrameSize.h"

#include <cstddef>
#include <cstdint>

namespace Ravik {

// Where one AV1 open bitstream unit lies and what it is.
struct AV1Obu {
    static const int sequenceHeader = 1;
    static const int temporalDelimiter = 2;

    int type = 0;
    std::size_t start = 0;        // the header's first byte
    std::size_t headerSize = 0;   // header, extension byte and size field
    std::size_t payloadSize = 0;
    bool hasSizeField = false;

    std::size_t End() const { return start + headerSize + payloadSize; }
};

// Reads the OBU at data[start]: false when its header or payload runs past data. An OBU
// without a size field runs to the end of data.
bool ReadAV1Obu(ByteSpan data, std::size_t start, AV1Obu& obu);

// The maximum picture size a sequence header OBU's payload states; false when cut short.
bool ReadAV1SequenceHeaderSize(ByteSpan payload, PictureSize& size);

// The OBU's bytes with a size field, as the low-overhead format of an IVF file needs.
// REQUIRES: obu was read from data.
ByteVector AV1ObuWithSizeField(ByteSpan data, const AV1Obu& obu);

// A temporal unit as MP4 and Matroska store it: without its temporal delimiters, every OBU
// with a size field. data itself where it is so already, else the unit rebuilt in scratch.
ByteSpan AV1SizedTemporalUnit(ByteSpan data, ByteVector& scratch);

} // namespace Ravik
