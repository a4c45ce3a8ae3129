#include "codec/AudioSpecificConfig.h"

#include "util/BitReader.h"

#include <cstdint>

namespace Ravik {

namespace {

const int escapeObjectType = 31;
const int explicitFrequency = 15;

// Object type: 5 bits; 31 escapes to 32 + the next 6 bits.
int ReadObjectType(BitReader& reader)
{
    const int objectType = static_cast<int>(reader.Read(5));
    return objectType == escapeObjectType ? 32 + static_cast<int>(reader.Read(6)) : objectType;
}

} // namespace

// AudioSpecificConfig, from the most significant bit:
//   object type (5, or 5 + 6) | sampling frequency index (4, or 4 + 24) | channel configuration (4)
//   object type 5 or 29 only: extension sampling frequency index (4, or 4 + 24) | core object type (5, or 5 + 6)
bool AudioSpecificConfig::Read(ByteSpan bytes, AudioSpecificConfig& config)
{
    BitReader reader(bytes);
    AudioSpecificConfig read;
    read.objectType = ReadObjectType(reader);
    read.sampleRateIndex = static_cast<int>(reader.Read(4));
    if (!reader.Ok()) {
        return false;
    }
    if (!read.HasSpectralBandReplication()) {
        read.coreObjectType = read.objectType;
    }
    if (read.sampleRateIndex == explicitFrequency) {
        config = read;
        return true;
    }
    read.channelConfig = static_cast<int>(reader.Read(4));
    if (!reader.Ok()) {
        return false;
    }
    if (read.HasSpectralBandReplication()) {
        // A cut extension keeps what was read of it, without a core object type.
        const int extensionIndex = static_cast<int>(reader.Read(4));
        if (reader.Ok()) {
            read.extensionSampleRateIndex = extensionIndex;
        }
        if (extensionIndex == explicitFrequency) {
            reader.Skip(24);
        }
        read.coreObjectType = ReadObjectType(reader);
        if (!reader.Ok()) {
            read.coreObjectType = 0;
        }
    }
    config = read;
    return true;
}

} // namespace Ravik
