#include "video/RawH264Writer.h"

#include "util/ByteOrder.h"

namespace Ravik {

namespace {

// The zero_byte in front of a parameter set and of a picture's first unit makes the
// long form; the units after it in the picture take the short one.
const char longStartCode[4] = {0x00, 0x00, 0x00, 0x01};
const char shortStartCode[3] = {0x00, 0x00, 0x01};

const std::uint8_t sequenceHeaderPacket = 0;

// AVC packet type (1), composition time offset (3), then the packet's data.
const std::size_t avcPacketHeaderSize = 4;

// Offsets of the decoder configuration record fields that are read.
const std::size_t lengthSizeOffset = 4;    // low 2 bits: length size minus one
const std::size_t spsCountOffset = 5;      // low 5 bits: number of sequence parameter sets
const std::size_t parameterSetsOffset = 6; // first 16-bit length

} // namespace

RawH264Writer::RawH264Writer(const std::string& path)
    : IVideoWriter(path), output(path)
{
}

void RawH264Writer::WritePacket(ByteSpan payload, std::int64_t timestamp, int frameType)
{
    (void)timestamp;
    (void)frameType;
    if (payload.size() < avcPacketHeaderSize) {
        return;
    }
    // End of sequence (type 2) is read like NAL units: it normally holds none.
    const ByteSpan body = payload.Subspan(avcPacketHeaderSize);
    if (payload[0] == sequenceHeaderPacket) {
        WriteConfiguration(body);
    } else {
        WriteNALUnits(body);
    }
}

void RawH264Writer::WriteSequenceStart(ByteSpan record)
{
    WriteConfiguration(record);
}

void RawH264Writer::WriteCodedFrame(ByteSpan data, std::int64_t timestamp, std::int32_t compositionTime,
                                    int frameType)
{
    (void)timestamp;
    (void)compositionTime;
    (void)frameType;
    WriteNALUnits(data);
}

void RawH264Writer::Finish(URational averageFrameRate)
{
    (void)averageFrameRate;
    output.Close();
}

// The decoder configuration record (a legacy sequence header after its 4-byte packet header):
//   0      version          1  profile   2  compatibility   3  level
//   4      low 2 bits: NAL length size minus one
//   5      low 5 bits: number of sequence parameter sets
//   6..    per SPS: length (16, BE), bytes
//          number of picture parameter sets (8)
//          per PPS: length (16, BE), bytes
//          (any further bytes, such as the High-profile chroma fields, are not read)
// A record cut short writes the sets that are complete and stops; an empty one does nothing.
void RawH264Writer::WriteConfiguration(ByteSpan record)
{
    const std::size_t n = record.size();
    if (n < parameterSetsOffset) {
        return;
    }
    nalLengthSize = (record[lengthSizeOffset] & 3) + 1;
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
        if (!WriteParameterSet(record, pos)) {
            return;
        }
    }
}

bool RawH264Writer::WriteParameterSet(ByteSpan payload, std::size_t& pos)
{
    const std::size_t length = ByteOrder::ReadUIntBE(payload, pos, 2);
    pos += 2;
    if (length > payload.size() - pos) {
        return false;
    }
    WriteUnit(payload, pos, length, true);
    pos += length;
    return true;
}

// The units of a picture (a legacy NAL-unit packet after its packet type and composition
// time, which is not needed: units stay in decoding order):
//   per unit: length (nalLengthSize bytes, BE), unit bytes
// A unit that runs past the payload ends the packet; the units before it stay written.
void RawH264Writer::WriteNALUnits(ByteSpan units)
{
    const std::size_t n = units.size();
    const std::size_t lengthSize = static_cast<std::size_t>(nalLengthSize);
    std::size_t pos = 0;
    while (pos + lengthSize <= n) {
        const std::size_t length = ByteOrder::ReadUIntBE(units, pos, lengthSize);
        pos += lengthSize;
        if (length > n - pos) {
            return;
        }
        // nal_unit_type (low 5 bits of the first byte) 7 and 8: SPS and PPS sent in band.
        const bool parameterSet = length > 0 && ((units[pos] & 0x1F) == 7 || (units[pos] & 0x1F) == 8);
        WriteUnit(units, pos, length, pos == lengthSize || parameterSet);
        pos += length;
    }
}

void RawH264Writer::WriteUnit(ByteSpan payload, std::size_t pos, std::size_t length, bool longStart)
{
    if (longStart) {
        output.Write(longStartCode, sizeof longStartCode);
    } else {
        output.Write(shortStartCode, sizeof shortStartCode);
    }
    output.Write(payload.data() + pos, length);
}

} // namespace Ravik
