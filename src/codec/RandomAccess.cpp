#include "codec/RandomAccess.h"

#include "codec/NalUnits.h"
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
    return FindNalUnit(units, lengthSize, [codec](ByteSpan unit) { return IsRandomAccessUnit(unit, codec); });
}

} // namespace Ravik
