#pragma once

#include "writer/IVideoWriter.h"
#include "util/OutputFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Ravik {

// Writes an AVC video stream as an H.264 Annex B byte stream (".264"): the
// parameter sets of each sequence header and every NAL unit of the picture
// packets, unchanged and in file order. Parameter sets and the first unit of each
// picture packet get the start code 00 00 00 01, the picture's other units 00 00 01.
class RawH264Writer : public IVideoWriter {
public:
    // Creates or truncates the file; writes nothing yet.
    explicit RawH264Writer(const std::string& path);

    // Only the payload counts: the byte stream carries no timing.
    void WritePacket(ByteSpan payload, std::int64_t timestamp, int frameType) override;
    // Enhanced FLV "avc1": the same record and units without the legacy packet header.
    void WriteSequenceStart(ByteSpan record) override;
    void WriteCodedFrame(ByteSpan data, std::int64_t timestamp, std::int32_t compositionTime,
                         int frameType) override;
    // The frame rate is not recorded in the byte stream.
    void Finish(URational averageFrameRate) override;
    ~RawH264Writer() override = default;

private:
    void WriteConfiguration(ByteSpan record);
    void WriteNALUnits(ByteSpan units);
    // Writes the parameter set whose 16-bit length is at pos and advances pos past it;
    // false when the set runs past the end of the payload.
    // REQUIRES: pos + 2 <= payload.size().
    bool WriteParameterSet(ByteSpan payload, std::size_t& pos);
    // longStart: 00 00 00 01 (parameter sets, a picture's first unit), else 00 00 01.
    // REQUIRES: length <= payload.size() - pos.
    void WriteUnit(ByteSpan payload, std::size_t pos, std::size_t length, bool longStart);

    OutputFile output;
    // Width of the length in front of each NAL unit, from the last sequence header;
    // 4 until one arrives.
    std::int32_t nalLengthSize = 4;
};

} // namespace Ravik
