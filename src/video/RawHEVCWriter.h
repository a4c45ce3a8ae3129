#pragma once

#include "writer/IVideoWriter.h"
#include "util/OutputFile.h"
#include "codec/PictureOrder.h"
#include "video/AnnexBStream.h"
#include "video/PictureOrderCheck.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {

// Writes an HEVC video stream as an H.265 Annex B byte stream (".265"): the parameter
// sets (and SEI) of each configuration record (hvcC) with the next picture, then every
// NAL unit of the pictures in file order, with their length prefixes replaced by start
// codes (see AnnexBStream for where the sets go). A unit of length 0 is dropped. Takes
// legacy codec-12 tags (the AVC tag layout) and Enhanced FLV "hvc1" messages.
class RawHEVCWriter : public IVideoWriter {
public:
    // Creates or truncates the file; writes nothing yet. warnings must outlive the writer;
    // it gets one warning per kind of damaged record or frame at Finish.
    RawHEVCWriter(const std::string& path, std::vector<std::string>& warnings);

    // An empty record is ignored.
    void WriteSequenceStart(ByteSpan record) override;
    void WriteCodedFrame(ByteSpan data, std::int64_t timestamp, std::int32_t compositionTime,
                         int frameType) override;
    void Finish(URational averageFrameRate) override;

    // True for the NAL unit types of VPS, SPS and PPS (32, 33, 34).
    static bool IsParameterSet(std::uint8_t firstByte);
    // True for the access unit delimiter (type 35).
    static bool IsDelimiter(std::uint8_t firstByte);

private:
    void WriteConfiguration(ByteSpan record);
    void WriteFrame(ByteSpan data);

    OutputFile output;
    AnnexBStream stream;
    std::vector<std::string>& warnings;
    // Width of the length in front of each NAL unit, from the last record; 4 until one arrives.
    std::size_t nalLengthSize = 4;
    std::uint64_t annexBRecords = 0; // sequence headers stored as Annex B
    PictureOrder order{PictureOrder::Codec::hevc};
    PictureOrderCheck orderCheck;
    // Gives the picture just written, at its FLV presentation time, to orderCheck.
    void CheckOrder(std::int64_t presentationMs);
    std::uint64_t damagedRecords = 0;
    std::uint64_t damagedFrames = 0;
};

} // namespace Ravik
