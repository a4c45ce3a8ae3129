#pragma once

#include "writer/IVideoWriter.h"
#include "util/ByteVector.h"
#include "codec/AV1Obu.h"
#include "video/IVFFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {

// Writes an AV1 stream (Enhanced FLV "av01") into an IVF file (".ivf", FourCC AV01): one
// record per temporal unit (CodedFrames message) at its presentation time, each beginning
// with a temporal delimiter; the sequence header of the configuration record (av1C) goes
// before the first unit after it that carries none. The size comes from the first
// sequence header.
class AV1Writer : public IVideoWriter {
public:
    // Creates or truncates the file. warnings must outlive the writer.
    AV1Writer(const std::string& path, std::vector<std::string>& warnings);

    // An empty record is ignored.
    void WriteSequenceStart(ByteSpan record) override;
    void WriteCodedFrame(ByteSpan data, std::int64_t timestamp, std::int32_t compositionTime,
                         int frameType) override;
    void Finish(URational averageFrameRate) override;

private:
    // What a temporal unit holds, as far as its OBUs are complete.
    struct UnitScan {
        std::size_t completeEnd = 0;      // one past the last complete OBU
        std::size_t delimiterEnd = 0;     // one past a leading temporal delimiter, or 0
        bool hasSequenceHeader = false;
        bool damaged = false;
    };
    static UnitScan ScanUnit(ByteSpan data, PictureSize& size, bool& sizeKnown);
    void TakeSize(ByteSpan data, const AV1Obu& sequenceHeader);

    IVFFile file;
    std::vector<std::string>& warnings;
    ByteVector sequenceHeader;           // from the last record, with a size field
    bool sequenceHeaderPending = false;  // not written since that record arrived
    PictureSize size;
    bool sizeKnown = false;
    std::uint64_t damagedRecords = 0;
    std::uint64_t damagedUnits = 0;
};

} // namespace Ravik
