#include "video/AV1Writer.h"

#include "writer/Messages.h"

#include <algorithm>

namespace Ravik {

namespace {

// An empty temporal delimiter OBU: type 2, size field present, size 0.
const std::uint8_t temporalDelimiter[2] = {0x12, 0x00};

// AV1CodecConfigurationRecord: marker (1) = 1 | version (7) = 1; profile, level, tier,
// bit depth, chroma fields (3 bytes); then the configuration OBUs.
const std::size_t recordHeaderSize = 4;
const std::uint8_t markerBit = 0x80;

bool ReadSize(ByteSpan data, const AV1Obu& obu, PictureSize& size)
{
    return ReadAV1SequenceHeaderSize(data.Subspan(obu.start + obu.headerSize, obu.payloadSize), size);
}

} // namespace

AV1Writer::AV1Writer(const std::string& path, std::vector<std::string>& warnings)
    : IVideoWriter(path), file(path, "AV01"), warnings(warnings)
{
}

void AV1Writer::WriteSequenceStart(ByteSpan record)
{
    if (record.empty()) {
        return;
    }
    if (record.size() < recordHeaderSize || (record[0] & markerBit) == 0) {
        ++damagedRecords;
        return;
    }
    const ByteSpan obus = record.Subspan(recordHeaderSize);
    AV1Obu obu;
    for (std::size_t pos = 0; pos < obus.size(); pos = obu.End()) {
        if (!ReadAV1Obu(obus, pos, obu)) {
            ++damagedRecords;
            return;
        }
        if (obu.type == AV1Obu::sequenceHeader) {
            ByteVector header = AV1ObuWithSizeField(obus, obu);
            if (!sizeKnown) {
                sizeKnown = ReadSize(obus, obu, size);
            }
            // A record repeated unchanged needs no second copy in the stream.
            if (header != sequenceHeader) {
                sequenceHeader.swap(header);
                sequenceHeaderPending = true;
            }
            return;
        }
    }
}

AV1Writer::UnitScan AV1Writer::ScanUnit(ByteSpan data, PictureSize& size, bool& sizeKnown)
{
    UnitScan scan;
    AV1Obu obu;
    for (std::size_t pos = 0; pos < data.size(); pos = obu.End()) {
        if (!ReadAV1Obu(data, pos, obu)) {
            scan.damaged = true;
            break;
        }
        if (pos == 0 && obu.type == AV1Obu::temporalDelimiter) {
            scan.delimiterEnd = obu.End();
        }
        if (obu.type == AV1Obu::sequenceHeader) {
            scan.hasSequenceHeader = true;
            if (!sizeKnown) {
                sizeKnown = ReadSize(data, obu, size);
            }
        }
        scan.completeEnd = obu.End();
    }
    return scan;
}

// Record: [temporal delimiter: the unit's own, or 12 00] [sequence header, when pending
// and the unit has none] [the unit's other OBUs, up to the last complete one]
void AV1Writer::WriteCodedFrame(ByteSpan data, std::int64_t timestamp, std::int32_t compositionTime,
                                int frameType)
{
    (void)frameType;
    const UnitScan scan = ScanUnit(data, size, sizeKnown);
    if (scan.damaged) {
        ++damagedUnits;
    }
    if (scan.completeEnd <= scan.delimiterEnd) { // nothing but a delimiter, if that
        return;
    }
    const bool insertHeader = sequenceHeaderPending && !scan.hasSequenceHeader;
    const std::size_t recordSize = (scan.delimiterEnd == 0 ? sizeof temporalDelimiter : 0)
                                   + (insertHeader ? sequenceHeader.size() : 0) + scan.completeEnd;
    // A tag body has at most 24 bits of size, and a sequence header far less.
    file.BeginFrame(static_cast<std::uint32_t>(recordSize), timestamp + compositionTime);
    if (scan.delimiterEnd == 0) {
        file.Write(temporalDelimiter, sizeof temporalDelimiter);
    } else {
        file.Write(data.data(), scan.delimiterEnd);
    }
    if (insertHeader) {
        file.Write(sequenceHeader);
    }
    file.Write(data.data() + scan.delimiterEnd, scan.completeEnd - scan.delimiterEnd);
    sequenceHeaderPending = false;
}

void AV1Writer::Finish(URational averageFrameRate)
{
    (void)averageFrameRate;
    // The header holds 16 bits per dimension.
    file.Finish(static_cast<std::uint16_t>(std::min<std::uint32_t>(size.width, 0xFFFF)),
                static_cast<std::uint16_t>(std::min<std::uint32_t>(size.height, 0xFFFF)));
    if (damagedRecords > 0) {
        warnings.push_back(Messages::DamagedAv1Records(damagedRecords));
    }
    if (damagedUnits > 0) {
        warnings.push_back(Messages::DamagedAv1Units(damagedUnits));
    }
    if (!sizeKnown && file.FrameCount() > 0) {
        warnings.push_back(Messages::IvfSizeUnknown("AV1", "sequence header"));
    }
}

} // namespace Ravik
