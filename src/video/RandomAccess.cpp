#include "video/RandomAccess.h"

#include "util/ByteOrder.h"

namespace Ravik {

namespace {

const std::size_t avcLengthSizeOffset = 4;   // avcC: low 2 bits, length size minus one
const std::size_t hevcLengthSizeOffset = 21; // hvcC: the same
const int avcIdrSlice = 5;
const int hevcFirstIrap = 16;
const int hevcLastIrap = 23;

bool IsRandomAccessUnit(std::uint8_t first, NalCodec codec)
{
    if (codec == NalCodec::h264) {
        return (first & 0x1F) == avcIdrSlice;
    }
    const int type = (first >> 1) & 0x3F;
    return type >= hevcFirstIrap && type <= hevcLastIrap;
}

bool StartsWithStartCode(ByteSpan units)
{
    return units.size() >= 4 && units[0] == 0 && units[1] == 0
           && (units[2] == 1 || (units[2] == 0 && units[3] == 1));
}

// A picture some writers store as Annex B: units behind 00 00 01 start codes.
bool HasRandomAccessUnitAfterStartCodes(ByteSpan units, NalCodec codec)
{
    for (std::size_t i = 0; i + 3 < units.size(); ++i) {
        if (units[i] == 0 && units[i + 1] == 0 && units[i + 2] == 1 && IsRandomAccessUnit(units[i + 3], codec)) {
            return true;
        }
    }
    return false;
}

} // namespace

std::size_t NalLengthSizeOf(ByteSpan record, NalCodec codec)
{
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
        if (IsRandomAccessUnit(units[position], codec)) {
            return true;
        }
        position += length;
    }
    return false;
}

} // namespace Ravik
