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

// Writes an AVC video stream as an H.264 Annex B byte stream (".264"): the
// parameter sets of each configuration record (avcC) with the next picture (see
// AnnexBStream for where they go) and every NAL unit of the pictures, unchanged and in
// file order. Parameter sets and the first unit of each picture get the start code
// 00 00 00 01, the picture's other units 00 00 01; a unit of length 0 is dropped.
// Takes legacy codec-7 tags and Enhanced FLV "avc1" messages.
class RawH264Writer : public IVideoWriter {
public:
    // Creates or truncates the file; writes nothing yet. warnings must outlive the writer;
    // it gets one warning at Finish when pictures came as Annex B already.
    RawH264Writer(const std::string& path, std::vector<std::string>& warnings);

    void WriteSequenceStart(ByteSpan record) override;
    // The byte stream carries no timing; the presentation time only goes to the check of
    // the picture order.
    void WriteCodedFrame(ByteSpan data, std::int64_t timestamp, std::int32_t compositionTime,
                         int frameType) override;
    // The frame rate is not recorded in the byte stream.
    void Finish(URational averageFrameRate) override;
    ~RawH264Writer() override = default;

    // True for the NAL unit types of SPS and PPS (7, 8).
    static bool IsParameterSet(std::uint8_t firstByte);
    // True for the access unit delimiter (type 9).
    static bool IsDelimiter(std::uint8_t firstByte);

private:
    void WriteConfiguration(ByteSpan record);

    OutputFile output;
    AnnexBStream stream;
    std::vector<std::string>& warnings;
    // Width of the length in front of each NAL unit, from the last record; 4 until one arrives.
    std::size_t nalLengthSize = 4;
    std::uint64_t annexBRecords = 0; // sequence headers stored as Annex B
    PictureOrder order{PictureOrder::Codec::h264};
    PictureOrderCheck orderCheck;
    // Gives the picture just written, at its FLV presentation time, to orderCheck.
    void CheckOrder(std::int64_t presentationMs);
};

} // namespace Ravik
