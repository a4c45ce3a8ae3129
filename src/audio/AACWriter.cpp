#include "audio/AACWriter.h"

#include "codec/AudioSpecificConfig.h"
#include "writer/Messages.h"
#include "util/ByteOrder.h"

#include <boost/lexical_cast.hpp>

#include <cstdio>
#include <stdexcept>

namespace Ravik {

namespace {

std::string FrameCount(std::uint64_t count)
{
    return boost::lexical_cast<std::string>(count) + (count == 1 ? " AAC frame" : " AAC frames");
}

// ADTS header, 56 bits from the most significant, no CRC:
//   syncword 12 = 0xFFF | ID 1 = 0 (MPEG-4) | layer 2 = 0 | protection_absent 1 = 1 |
//   profile 2 | sampling_frequency_index 4 | private 1 = 0 | channel_configuration 3 |
//   original_copy, home, copyright id bit, copyright id start 1 each = 0 |
//   aac_frame_length 13 = raw length + 7 | buffer fullness 11 = 0x7FF | raw data blocks 2 = 0
// REQUIRES: rawFrameLength <= AACWriter::maxRawFrameLength.
std::uint64_t ADTSHeader(int profile, int sampleRateIndex, int channelConfig, std::size_t rawFrameLength)
{
    std::uint64_t header = 0xFFF;
    header = (header << 1) | 0;
    header = (header << 2) | 0;
    header = (header << 1) | 1;
    header = (header << 2) | static_cast<std::uint64_t>(profile & 3);
    header = (header << 4) | static_cast<std::uint64_t>(sampleRateIndex & 15);
    header = (header << 1) | 0;
    header = (header << 3) | static_cast<std::uint64_t>(channelConfig & 7);
    header = (header << 4) | 0;
    header = (header << 13) | static_cast<std::uint64_t>(rawFrameLength + 7);
    header = (header << 11) | 0x7FF;
    header = (header << 2) | 0;
    return header;
}

} // namespace

AACWriter::AACWriter(const std::string& path, std::vector<std::string>& warnings)
    : IAudioWriter(path), output(path), warnings(warnings)
{
}

void AACWriter::WriteOtherPacket(ByteSpan rawFrame, std::int64_t timestamp)
{
    if (rawFrame.empty() || stopped) {
        return;
    }
    WriteFrame(rawFrame, timestamp);
}

void AACWriter::WriteSequenceStart(ByteSpan record)
{
    if (!stopped) {
        ReadConfiguration(record);
    }
}

void AACWriter::WriteFrame(ByteSpan rawFrame, std::int64_t timestamp)
{
    const std::size_t rawFrameLength = rawFrame.size();
    // Without a configuration the header would be invented; a longer frame's length would wrap.
    if (!configured) {
        ++framesBeforeConfiguration;
        return;
    }
    if (rawFrameLength > maxRawFrameLength) {
        ++oversizedFrames;
        return;
    }
    // The header's 56 bits are the low 7 of the 8 big-endian bytes.
    std::uint8_t header[8];
    ByteOrder::UInt64ToBytesBE(ADTSHeader(aacProfile, sampleRateIndex, channelConfig, rawFrameLength), header);
    WriteBytes(header + 1, 7);
    WriteBytes(rawFrame.data(), rawFrameLength);
    ++framesWritten;
    if (frameTimes != nullptr && !output.Refused()) {
        frameTimes->FrameWritten(timestamp * 1000000);
    }
}

// A configuration too short to hold its leading fields is ignored. ADTS states the
// profile (object type - 1, object types 1 to 4), the sampling frequency index (0 to 12)
// and the channel configuration; HE-AAC is carried by its core.
void AACWriter::ReadConfiguration(ByteSpan config)
{
    AudioSpecificConfig asc;
    if (!AudioSpecificConfig::Read(config, asc)) {
        return;
    }
    if (asc.coreObjectType < 1 || asc.coreObjectType > 4) {
        warnings.push_back(framesWritten == 0 ? Messages::UnsupportedAacProfile(asc.objectType)
                                              : Messages::UnsupportedAacProfileMidStream(asc.objectType));
        stopped = true;
        configured = false;
        framesReady = false;
        return;
    }
    aacProfile = asc.coreObjectType - 1;
    sampleRateIndex = asc.sampleRateIndex;
    channelConfig = asc.channelConfig;
    if (sampleRateIndex > 12) {
        throw InputError(Messages::invalidAacSampleRate);
    }
    if (channelConfig > 6) {
        throw InputError(Messages::invalidAacChannels);
    }
    if (asc.HasSpectralBandReplication() && !warnedSpectralBandReplication) {
        warnings.push_back(Messages::heAacAsCore);
        warnedSpectralBandReplication = true;
    }
    static const int rates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
    nanosecondsBefore = NanosecondsTaken();
    framesBefore = framesWritten;
    frameNanoseconds = std::int64_t{1024} * 1000000000 / rates[sampleRateIndex];
    configured = true;
    framesReady = true;
    headerWithoutLength = ADTSHeader(aacProfile, sampleRateIndex, channelConfig, 0) & ~(std::uint64_t{0x1FFF} << 13);
}

void AACWriter::Finish()
{
    output.Close();
    if (framesBeforeConfiguration > 0) {
        warnings.push_back(Messages::AacFramesBeforeConfiguration(FrameCount(framesBeforeConfiguration)));
    }
    if (oversizedFrames > 0) {
        warnings.push_back(Messages::AacFramesTooLong(FrameCount(oversizedFrames), maxRawFrameLength));
    }
}

void AACWriter::WriteBytes(const std::uint8_t* data, std::size_t size)
{
    output.Write(data, size);
}

} // namespace Ravik
