#include "video/RandomAccess.h"

#include "util/ByteOrder.h"

namespace Ravik {

namespace {

const std::size_t avcLengthSizeOffset = 4;   // avcC: low 2 bits, length size minus one
const std::size_t hevcLengthSizeOffset = 21; // hvcC: the same
const int avcIdrSlice = 5;
const int hevcFirstIrap = 16;
const int hevcLastIrap = 23;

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
            return false;
        }
        const std::uint8_t first = units[position];
        if (codec == NalCodec::h264 ? (first & 0x1F) == avcIdrSlice
                                    : ((first >> 1) & 0x3F) >= hevcFirstIrap && ((first >> 1) & 0x3F) <= hevcLastIrap) {
            return true;
        }
        position += length;
    }
    return false;
}

} // namespace Ravik
