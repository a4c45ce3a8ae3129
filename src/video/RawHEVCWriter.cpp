#include "video/RawHEVCWriter.h"

#include "writer/Messages.h"

#include "util/ByteOrder.h"
#include "codec/ParameterSetId.h"
#include "codec/RandomAccess.h"

namespace Ravik {

namespace {

// HEVCDecoderConfigurationRecord offsets of the fields that are read.
const std::size_t lengthSizeOffset = 21; // low 2 bits: NAL length size minus one
const std::size_t arrayCountOffset = 22;
const std::size_t arraysOffset = 23;

} // namespace

RawHEVCWriter::RawHEVCWriter(const std::string& path, std::vector<std::string>& warnings)
    : IVideoWriter(path), output(path), stream(output, true, IsParameterSet, IsDelimiter, HevcParameterSetKey), warnings(warnings)
{
    // HEVC's first_slice_segment_in_pic_flag tells every parser where a picture begins.
    stream.TellPictureOrder(order, ByteVector());
}

bool RawHEVCWriter::IsParameterSet(std::uint8_t firstByte)
{
    const int type = (firstByte >> 1) & 0x3F;
    return type >= 32 && type <= 34;
}

bool RawHEVCWriter::IsDelimiter(std::uint8_t firstByte)
{
    return ((firstByte >> 1) & 0x3F) == 35;
}

void RawHEVCWriter::WriteSequenceStart(ByteSpan record)
{
    if (!record.empty()) {
        // As for H.264: asked about at the configuration, in the order of the run.
        output.Admit();
        WriteConfiguration(record);
    }
}

void RawHEVCWriter::WriteCodedFrame(ByteSpan data, std::int64_t timestamp, std::int32_t compositionTime,
                                    int frameType)
{
    (void)frameType;
    WriteFrame(data);
    CheckOrder(timestamp + compositionTime);
}

void RawHEVCWriter::Finish(URational averageFrameRate)
{
    (void)averageFrameRate;
    stream.Flush();
    output.Close();
    if (damagedRecords > 0) {
        warnings.push_back(Messages::DamagedHevcRecords(damagedRecords));
    }
    if (damagedFrames > 0) {
        warnings.push_back(Messages::DamagedHevcFrames(damagedFrames));
    }
    orderCheck.Finish();
    if (orderCheck.Moved() > 0) {
        warnings.push_back(Messages::PictureOrderDiffers("HEVC", orderCheck.Moved(), orderCheck.LargestShiftMs()));
    }
    if (annexBRecords > 0) {
        warnings.push_back(Messages::AnnexBSequenceHeaders("HEVC", annexBRecords));
    }
    if (stream.AnnexBPictures() > 0) {
        warnings.push_back(Messages::AnnexBPictures("HEVC", stream.AnnexBPictures()));
    }
}

// HEVCDecoderConfigurationRecord:
//   0       version            1..12  profile, compatibility and constraint flags
//   12      level              13..20 segmentation, parallelism, chroma, bit depths, frame rate
//   21      low 2 bits: NAL length size minus one
//   22      number of arrays
//   23..    per array: completeness (1 bit), reserved (1), NAL unit type (6);
//           number of units (16); per unit: length (16), bytes
// A record cut short before its arrays is ignored; one cut inside them writes the
// units that are complete. A sequence header of Annex B units instead of a record gives
// its units as they are.
void RawHEVCWriter::WriteConfiguration(ByteSpan record)
{
    if (IsAnnexBRecord(record)) {
        ++annexBRecords;
        nalLengthSize = 4;
        stream.WriteAnnexBParameterSets(record);
        return;
    }
    const std::size_t n = record.size();
    if (n < arraysOffset) {
        ++damagedRecords;
        return;
    }
    nalLengthSize = (record[lengthSizeOffset] & 3u) + 1;
    std::size_t pos = arraysOffset;
    for (int arrays = record[arrayCountOffset]; arrays > 0; --arrays) {
        if (n - pos < 3) {
            ++damagedRecords;
            return;
        }
        std::uint32_t units = ByteOrder::ReadUIntBE(record, pos + 1, 2);
        pos += 3;
        for (; units > 0; --units) {
            if (n - pos < 2) {
                ++damagedRecords;
                return;
            }
            const std::size_t length = ByteOrder::ReadUIntBE(record, pos, 2);
            pos += 2;
            if (length > n - pos) {
                ++damagedRecords;
                return;
            }
            stream.WriteParameterSet(record.Subspan(pos, length));
            pos += length;
        }
    }
}

void RawHEVCWriter::WriteFrame(ByteSpan data)
{
    if (!stream.WritePicture(data, nalLengthSize)) {
        ++damagedFrames;
    }
}

void RawHEVCWriter::CheckOrder(std::int64_t presentationMs)
{
    if (order.Known()) {
        orderCheck.Add(presentationMs, order.Poc(), order.Resets());
    }
}

} // namespace Ravik
