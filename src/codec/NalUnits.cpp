/*
 * Sums a run of bytes into one SEI number.
 */
#include "codec/NalUnits.h"

namespace Ravik {

bool ReadSeiValue(const ByteVector& rbsp, std::size_t& position, std::uint64_t& value)
{
    value = 0;
    std::uint8_t byte = 0xFF;
    while (byte == 0xFF) {
        if (position >= rbsp.size()) {
            // The caller's position and value keep the partial progress.
            return false;
        }
        byte = rbsp[position++];
        value += byte;
    }
    return true;
}

} // namespace Ravik
