#include "codec/SpeexFrames.h"

#include "util/BitField.h"

namespace Ravik {

namespace {

// Length in bits of a whole layer, its own header bits included, by submode.
// Submode 0 is the null frame that discontinuous transmission sends during
// silence: a narrow-band layer of 5 bits, a wide-band layer of 4 bits.
const std::int32_t narrowBandBits[9] = {5, 43, 119, 160, 220, 300, 364, 492, 79};
const std::int32_t wideBandBits[5] = {4, 36, 112, 192, 352};
// Bits that follow the 4-bit code of an in-band signal.
const std::int32_t inBandBits[16] = {1, 1, 4, 4, 4, 4, 4, 4, 8, 8, 16, 16, 32, 32, 64, 64};

const int terminatorSubmode = 15;
const int inBandSubmode = 14;
const int userInBandSubmode = 13;

} // namespace

bool FindSpeexFrames(ByteSpan payload, std::vector<std::int32_t>& bounds)
{
    bounds.clear();
    // FLV payloads are below 2^24 bytes, so bit positions fit in 32 bits.
    const std::int32_t total = static_cast<std::int32_t>(8 * payload.size());
    std::int32_t position = 0;
    std::int32_t elementStart = 0;
    while (total - position >= 5) {
        elementStart = position;
        std::int32_t next = 0;
        if (BitField::ReadBits(payload, position, 1) == 1) {
            const auto submode = BitField::ReadBits(payload, position, 3);
            if (submode > 4) {
                return false;
            }
            next = elementStart + wideBandBits[submode];
        } else {
            const auto submode = BitField::ReadBits(payload, position, 4);
            if (submode <= 8) {
                bounds.push_back(elementStart);
                next = elementStart + narrowBandBits[submode];
            } else if (submode == terminatorSubmode) {
                break;
            } else if (submode == inBandSubmode) {
                if (total - position < 4) {
                    return false;
                }
                const auto code = BitField::ReadBits(payload, position, 4);
                next = elementStart + 9 + inBandBits[code];
            } else if (submode == userInBandSubmode) {
                if (total - position < 5) {
                    return false;
                }
                const auto length = static_cast<std::int32_t>(BitField::ReadBits(payload, position, 5));
                next = elementStart + 10 + 8 * length;
            } else {
                return false;
            }
        }
        position = next;
        elementStart = next;
    }
    if (position > total) {
        return false; // the last element runs past the payload
    }
    if (!bounds.empty()) {
        bounds.push_back(elementStart); // where the last frame ends
    }
    return true;
}

} // namespace Ravik
