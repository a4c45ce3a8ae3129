#include "video/RandomAccess.h"

#include "util/ByteOrder.h"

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

// The bytes of a unit without emulation prevention: 00 00 03 loses its 03.
class RbspReader {
public:
    explicit RbspReader(ByteSpan bytes) : bytes(bytes) {}

    bool Read(std::uint8_t& byte)
    {
        if (zeros >= 2 && position < bytes.size() && bytes[position] == 3) {
            ++position;
            zeros = 0;
        }
        if (position >= bytes.size()) {
            return false;
        }
        byte = bytes[position++];
        zeros = byte == 0 ? zeros + 1 : 0;
        return true;
    }

    bool Skip(std::uint64_t count)
    {
        std::uint8_t unused = 0;
        for (; count > 0; --count) {
            if (!Read(unused)) {
                return false;
            }
        }
        return true;
    }

    // A type or size of an SEI message: each FF byte adds 255, the first other byte ends it.
    bool ReadSeiValue(std::uint64_t& value)
    {
        value = 0;
        std::uint8_t byte = 0xFF;
        while (byte == 0xFF) {
            if (!Read(byte)) {
                return false;
            }
            value += byte;
        }
        return true;
    }

private:
    ByteSpan bytes;
    std::size_t position = 0;
    int zeros = 0;
};

// An SEI unit holding a recovery point: where an intra-refresh or open-GOP stream lets a
// decoder begin, as an IDR picture does elsewhere (x264's intra-refresh has one IDR only).
bool HasRecoveryPoint(ByteSpan unit, NalCodec codec)
{
    const std::size_t header = codec == NalCodec::h264 ? 1 : 2;
    if (unit.size() <= header || UnitType(unit[0], codec) != (codec == NalCodec::h264 ? avcSei : hevcPrefixSei)) {
        return false;
    }
    RbspReader reader(unit.Subspan(header));
    std::uint64_t type = 0;
    std::uint64_t size = 0;
    while (reader.ReadSeiValue(type) && reader.ReadSeiValue(size)) {
        if (type == recoveryPointPayload) {
            return true;
        }
        if (!reader.Skip(size)) {
            return false;
        }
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
    return units.size() >= 4 && units[0] == 0 && units[1] == 0
           && (units[2] == 1 || (units[2] == 0 && units[3] == 1));
}

// A picture some writers store as Annex B: units behind 00 00 01 start codes.
bool HasRandomAccessUnitAfterStartCodes(ByteSpan units, NalCodec codec)
{
    for (std::size_t i = 0; i + 3 < units.size(); ++i) {
        // The unit runs to the next start code; the SEI reader stops where its messages do.
        if (units[i] == 0 && units[i + 1] == 0 && units[i + 2] == 1 && IsRandomAccessUnit(units.Subspan(i + 3), codec)) {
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
        if (IsRandomAccessUnit(units.Subspan(position, length), codec)) {
            return true;
        }
        position += length;
    }
    return false;
}

} // namespace Ravik
