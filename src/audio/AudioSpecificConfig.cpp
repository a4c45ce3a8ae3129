#include "audio/AudioSpecificConfig.h"

#include "util/BitField.h"

#include <cstdint>

namespace Ravik {

namespace {

const int escapeObjectType = 31;
const int explicitFrequency = 15;

class BitReader {
public:
    explicit BitReader(ByteSpan bytes) : bytes(bytes), total(static_cast<std::int64_t>(8 * bytes.size())) {}
    // False, reading nothing, when fewer than n bits are left.
    bool Read(int n, int& value)
    {
        if (total - position < n) {
            return false;
        }
        value = static_cast<int>(BitField::ReadBits(bytes, position, n));
        return true;
    }

private:
    ByteSpan bytes;
    std::int64_t total;
    std::int32_t position = 0;
};

// Object type: 5 bits; 31 escapes to 32 + the next 6 bits.
bool ReadObjectType(BitReader& reader, int& objectType)
{
    if (!reader.Read(5, objectType)) {
        return false;
    }
    int extension = 0;
    if (objectType == escapeObjectType) {
        if (!reader.Read(6, extension)) {
            return false;
        }
        objectType = 32 + extension;
    }
    return true;
}

// Sampling frequency index: 4 bits; 15 is followed by the frequency itself, 24 bits.
bool ReadFrequencyIndex(BitReader& reader, int& index)
{
    int frequency = 0;
    return reader.Read(4, index) && (index != explicitFrequency || reader.Read(24, frequency));
}

} // namespace

// AudioSpecificConfig, from the most significant bit:
//   object type (5, or 5 + 6) | sampling frequency index (4, or 4 + 24) | channel configuration (4)
//   object type 5 or 29 only: extension sampling frequency index (4, or 4 + 24) | core object type (5, or 5 + 6)
bool AudioSpecificConfig::Read(ByteSpan bytes, AudioSpecificConfig& config)
{
    BitReader reader(bytes);
    AudioSpecificConfig read;
    if (!ReadObjectType(reader, read.objectType) || !reader.Read(4, read.sampleRateIndex)) {
        return false;
    }
    if (!read.HasSpectralBandReplication()) {
        read.coreObjectType = read.objectType;
    }
    if (read.sampleRateIndex == explicitFrequency) {
        config = read;
        return true;
    }
    if (!reader.Read(4, read.channelConfig)) {
        return false;
    }
    if (read.HasSpectralBandReplication()) {
        if (!ReadFrequencyIndex(reader, read.extensionSampleRateIndex)
            || !ReadObjectType(reader, read.coreObjectType)) {
            read.coreObjectType = 0;
        }
    }
    config = read;
    return true;
}

} // namespace Ravik
