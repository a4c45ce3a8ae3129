#include "video/RawH264Writer.h"

#include "util/ByteOrder.h"
#include "codec/ParameterSetId.h"
#include "codec/RandomAccess.h"
#include "writer/Messages.h"

namespace Ravik {

namespace {

// Offsets of the decoder configuration record fields that are read.
const std::size_t lengthSizeOffset = 4;    // low 2 bits: length size minus one
const std::size_t spsCountOffset = 5;      // low 5 bits: number of sequence parameter sets
const std::size_t parameterSetsOffset = 6; // first 16-bit length

} // namespace

RawH264Writer::RawH264Writer(const std::string& path, std::vector<std::string>& warnings)
    : IVideoWriter(path), output(path), stream(output, true, IsParameterSet, IsDelimiter, AvcParameterSetKey), warnings(warnings)
{
    // An access unit delimiter of primary_pic_type 7 (any slice types), then the stop bit.
    stream.TellPictureOrder(order, ByteVector{0x09, 0xF0});
}

bool RawH264Writer::IsParameterSet(std::uint8_t firstByte)
{
    // nal_unit_type (low 5 bits) 7 and 8: SPS and PPS, also when sent in band.
    const int type = firstByte & 0x1F;
    return type == 7 || type == 8;
}

bool RawH264Writer::IsDelimiter(std::uint8_t firstByte)
{
    return (firstByte & 0x1F) == 9;
}

void RawH264Writer::WriteSequenceStart(ByteSpan record)
{
    // The parameter sets wait for the first picture, but the file is asked about now, in
    // the order of the run.
    if (!record.empty()) {
        output.Admit();
    }
    WriteConfiguration(record);
}

// The units of a picture, in decoding order: per unit a length (nalLengthSize bytes, BE)
// and the unit's bytes. A unit that runs past the data ends it; the units before it
// stay written, unless the data is Annex B already (AnnexBStream).
void RawH264Writer::WriteCodedFrame(ByteSpan data, std::int64_t timestamp, std::int32_t compositionTime,
                                    int frameType)
{
    (void)frameType;
    stream.WritePicture(data, nalLengthSize);
    CheckOrder(timestamp + compositionTime);
}

void RawH264Writer::Finish(URational averageFrameRate)
{
    (void)averageFrameRate;
    stream.Flush();
    output.Close();
    orderCheck.Finish();
    if (orderCheck.Moved() > 0) {
        warnings.push_back(Messages::PictureOrderDiffers("H.264", orderCheck.Moved(), orderCheck.LargestShiftMs()));
    }
    if (annexBRecords > 0) {
        warnings.push_back(Messages::AnnexBSequenceHeaders("H.264", annexBRecords));
    }
    if (stream.AnnexBPictures() > 0) {
        warnings.push_back(Messages::AnnexBPictures("H.264", stream.AnnexBPictures()));
    }
}

// The decoder configuration record:
//   0      version          1  profile   2  compatibility   3  level
//   4      low 2 bits: NAL length size minus one
//   5      low 5 bits: number of sequence parameter sets
//   6..    per SPS: length (16, BE), bytes
//          number of picture parameter sets (8)
//          per PPS: length (16, BE), bytes
//          (any further bytes, such as the High-profile chroma fields, are not read)
// A record cut short writes the sets that are complete and stops; an empty one does nothing.
// A sequence header of Annex B units instead of a record gives its units as they are.
void RawH264Writer::WriteConfiguration(ByteSpan record)
{
    if (IsAnnexBRecord(record)) {
        ++annexBRecords;
        nalLengthSize = 4;
        stream.WriteAnnexBParameterSets(record);
        return;
    }
    const std::size_t n = record.size();
    if (n < parameterSetsOffset) {
        return;
    }
    nalLengthSize = (record[lengthSizeOffset] & 3u) + 1;
    int spsLeft = record[spsCountOffset] & 31;
    int ppsLeft = -1; // count not read yet
    std::size_t pos = parameterSetsOffset;
    while (pos + 2 <= n) {
        if (spsLeft > 0) {
            --spsLeft;
        } else if (ppsLeft < 0) {
            ppsLeft = record[pos];
            ++pos;
            continue;
        } else if (ppsLeft == 0) {
            return;
        } else {
            --ppsLeft;
        }
        const std::size_t length = ByteOrder::ReadUIntBE(record, pos, 2);
        pos += 2;
        if (length > n - pos) {
            return;
        }
        stream.WriteParameterSet(record.Subspan(pos, length));
        pos += length;
    }
}

void RawH264Writer::CheckOrder(std::int64_t presentationMs)
{
    if (order.Known()) {
        orderCheck.Add(presentationMs, order.Poc(), order.Resets());
    }
}

} // namespace Ravik
