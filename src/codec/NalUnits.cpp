#include "codec/NalUnits.h"

namespace Ravik {

bool NalLengthsFit(ByteSpan picture, std::size_t lengthSize)
{
    std::size_t position = 0;
    while (picture.size() - position > lengthSize) {
        const std::size_t length = ByteOrder::ReadUIntBE(picture, position, lengthSize);
        position += lengthSize;
        if (length > picture.size() - position) {
            return false;
        }
        position += length;
    }
    return true;
}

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

} // namespace Ravik
