#include "codec/RandomAccess.h"

#include "util/ByteOrder.h"
#include "codec/Rbsp.h"

namespace Ravik {

namespace {

const std::size_t avcLengthSizeOffset = 4;   // avcC: low 2 bits, length size minus one
const std::size_t hevcLengthSizeOffset = 21; // hvcC: the same
const int avcIdrSlice = 5;
const int hevcFirstIrap = 16;
const int hevcLastIrap = 23;

const int avcSei = 6;
const int hevcPrefixSei = 39;
const std::uint64_t recoveryPointPayload = 6;

int UnitType(std::uint8_t first, NalCodec codec)
{
    return codec == NalCodec::h264 ? first & 0x1F : (first >> 1) & 0x3F;
}

// A type or size of an SEI message at position: each FF byte adds 255, the first other byte ends it.
bool ReadSeiValue(const ByteVector& rbsp, std::size_t& position, std::uint64_t& value)
{
    value = 0;
    std::uint8_t byte = 0xFF;
    while (byte == 0xFF) {
        if (position >= rbsp.size()) {
            return false;
        }
        byte = rbsp[position++];
        value += byte;
    }
    return true;
}

// An SEI unit holding a recovery point: where an intra-refresh or open-GOP stream lets a
// decoder begin, as an IDR picture does elsewhere (x264's intra-refresh has one IDR only).
bool HasRecoveryPoint(ByteSpan unit, NalCodec codec)
{
    const std::size_t header = codec == NalCodec::h264 ? 1 : 2;
    if (unit.size() <= header || UnitType(unit[0], codec) != (codec == NalCodec::h264 ? avcSei : hevcPrefixSei)) {
        return false;
    }
    // Message sizes count the bytes without emulation prevention.
    const ByteVector rbsp = Rbsp(unit.Subspan(header));
    std::size_t position = 0;
    std::uint64_t type = 0;
    std::uint64_t size = 0;
    while (ReadSeiValue(rbsp, position, type) && ReadSeiValue(rbsp, position, size)) {
        if (type == recoveryPointPayload) {
            return true;
        }
        if (size > rbsp.size() - position) {
            return false;
        }
        position += static_cast<std::size_t>(size);
    }
    return false;
}

bool IsRandomAccessUnit(ByteSpan unit, NalCodec codec)
{
    const int type = UnitType(unit[0], codec);
    if (codec == NalCodec::h264 ? type == avcIdrSlice : type >= hevcFirstIrap && type <= hevcLastIrap) {
        return true;
    }
    return HasRecoveryPoint(unit, codec);
}

bool StartsWithStartCode(ByteSpan units)
{
    return units.size() >= 4 && units[0] == 0 && units[1] == 0 && (units[2] == 1 || (units[2] == 0 && units[3] == 1));
}

// A picture some writers store as Annex B: units behind 00 00 01 start codes.
bool HasRandomAccessUnitAfterStartCodes(ByteSpan units, NalCodec codec)
{
    const auto startCodeAt = [&units](std::size_t i) {
        return units[i] == 0 && units[i + 1] == 0 && units[i + 2] == 1;
    };
    for (std::size_t i = 0; i + 3 < units.size(); ++i) {
        if (!startCodeAt(i)) {
            continue;
        }
        // The unit runs to the next start code (its zero bytes go with the start code).
        std::size_t end = i + 3;
        while (end + 3 <= units.size() && !startCodeAt(end)) {
            ++end;
        }
        end = end + 3 <= units.size() ? end : units.size();
        while (end > i + 3 && units[end - 1] == 0) {
            --end;
        }
        if (end > i + 3 && IsRandomAccessUnit(units.Subspan(i + 3, end - i - 3), codec)) {
            return true;
        }
        i = end - 1;
    }
    return false;
}

} // namespace

bool IsAnnexBRecord(ByteSpan record)
{
    return StartsWithStartCode(record);
}

std::size_t NalLengthSizeOf(ByteSpan record, NalCodec codec)
{
    if (IsAnnexBRecord(record)) {
        return 4;
    }
    const std::size_t offset = codec == NalCodec::h264 ? avcLengthSizeOffset : hevcLengthSizeOffset;
    return record.size() > offset ? (record[offset] & 3u) + 1 : 4;
}

bool IsRandomAccessPicture(ByteSpan units, std::size_t lengthSize, NalCodec codec)
{
    std::size_t position = 0;
    while (units.size() - position > lengthSize) {
        const std::size_t length = ByteOrder::ReadUIntBE(units, position, lengthSize);
        position += lengthSize;
        if (length == 0) {
            continue;
        }
        if (length > units.size() - position) {
            // Lengths that do not add up: the picture may be stored with start codes.
            return StartsWithStartCode(units) && HasRandomAccessUnitAfterStartCodes(units, codec);
        }
        if (IsRandomAccessUnit(units.Subspan(position, length), codec)) {
            return true;
        }
        position += length;
    }
    return false;
}

} // namespace Ravik
