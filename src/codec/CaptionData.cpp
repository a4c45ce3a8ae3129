#include "codec/CaptionData.h"

#include "codec/NalUnits.h"
#include "codec/Rbsp.h"

namespace Ravik {

namespace {

const int avcSei = 6;
const int hevcPrefixSei = 39;
const int hevcSuffixSei = 40;
const std::uint64_t registeredUserData = 4;

// user_data_registered_itu_t_t35 carrying A/53 captions:
//   country code      1 byte   0xB5 (United States)
//   provider code     2 bytes  0x0031 (ATSC)
//   user identifier   4 bytes  "GA94"
//   user data type    1 byte   0x03: cc_data
//   flags, cc_count   1 byte   process_em_data(1) process_cc_data(1) additional_data(1) cc_count(5)
//   em_data           1 byte
//   cc_count times    3 bytes  marker(5) cc_valid(1) cc_type(2), cc_data_1, cc_data_2
const std::uint8_t ccHeader[8] = {0xB5, 0x00, 0x31, 'G', 'A', '9', '4', 0x03};
const std::size_t ccHeaderSize = sizeof ccHeader;
const std::uint8_t processCcData = 0x40;
const std::uint8_t ccValid = 0x04;

bool IsSeiUnit(ByteSpan unit, NalCodec codec)
{
    if (codec == NalCodec::h264) {
        return unit.size() > 1 && (unit[0] & 0x1F) == avcSei;
    }
    const int type = (unit.size() > 2 ? unit[0] >> 1 : 0) & 0x3F;
    return type == hevcPrefixSei || type == hevcSuffixSei;
}

void ReadSeiUnit(ByteSpan unit, NalCodec codec, std::vector<CaptionPair>& pairs)
{
    if (!IsSeiUnit(unit, codec)) {
        return;
    }
    // Message sizes count the bytes without emulation prevention.
    const ByteVector rbsp = Rbsp(unit.Subspan(codec == NalCodec::h264 ? 1 : 2));
    std::size_t position = 0;
    std::uint64_t type = 0;
    std::uint64_t size = 0;
    while (ReadSeiValue(rbsp, position, type) && ReadSeiValue(rbsp, position, size)) {
        if (size > rbsp.size() - position) {
            return;
        }
        if (type == registeredUserData) {
            ReadCaptionPayload(ByteSpan(rbsp).Subspan(position, static_cast<std::size_t>(size)), pairs);
        }
        position += static_cast<std::size_t>(size);
        // The trailing bits (one 80 byte) end the unit.
        if (rbsp.size() - position <= 1) {
            return;
        }
    }
}

} // namespace

void ReadCaptionPayload(ByteSpan payload, std::vector<CaptionPair>& pairs)
{
    if (payload.size() < ccHeaderSize + 2) {
        return;
    }
    for (std::size_t i = 0; i < ccHeaderSize; ++i) {
        if (payload[i] != ccHeader[i]) {
            return;
        }
    }
    const std::uint8_t flags = payload[ccHeaderSize];
    if (!(flags & processCcData)) {
        return;
    }
    const std::size_t count = flags & 0x1F;
    std::size_t position = ccHeaderSize + 2;
    for (std::size_t i = 0; i < count && payload.size() - position >= 3; ++i, position += 3) {
        const std::uint8_t head = payload[position];
        if (head & ccValid) {
            pairs.push_back(CaptionPair{static_cast<CaptionPair::Type>(head & 3), payload[position + 1],
                                        payload[position + 2]});
        }
    }
}

void ReadCaptionPairs(ByteSpan picture, std::size_t lengthSize, NalCodec codec, std::vector<CaptionPair>& pairs)
{
    FindNalUnit(picture, lengthSize, [&](ByteSpan unit) {
        ReadSeiUnit(unit, codec, pairs);
        return false;
    });
}

} // namespace Ravik
