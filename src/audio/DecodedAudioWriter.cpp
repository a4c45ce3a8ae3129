#include "audio/DecodedAudioWriter.h"

#include "writer/Messages.h"

#include <algorithm>

namespace Ravik {

namespace {

// Nellymoser codes 256 samples in each 64-byte block; bytes after the last whole block
// carry nothing. A long packet goes to the decoder in slices of whole blocks, so that
// its samples never need more than a slice's worth of memory at once.
constexpr std::size_t nellymoserBlock = 64;
constexpr std::size_t nellymoserSlice = 1024 * nellymoserBlock;

} // namespace

DecodedAudioWriter::DecodedAudioWriter(const std::string& path, AvDecoder::Codec codec, int sampleRate,
                                       int channelCount, std::vector<std::string>& warnings)
    : IAudioWriter(path),
      decoder(codec, sampleRate, channelCount),
      wavFile(path, 16, channelCount, sampleRate),
      codec(codec),
      channelCount(channelCount),
      warnings(warnings)
{
}

void DecodedAudioWriter::WritePacket(ByteSpan payload, std::int64_t timestamp)
{
    (void)timestamp;
    if (payload.empty()) {
        return;
    }
    if (codec != AvDecoder::Codec::Nellymoser) {
        Decode(payload);
        return;
    }
    const std::size_t whole = payload.size() - payload.size() % nellymoserBlock;
    if (whole == 0) {
        ++refusedPackets;
        return;
    }
    for (std::size_t at = 0; at < whole; at += nellymoserSlice) {
        Decode(payload.Subspan(at, std::min(nellymoserSlice, whole - at)));
    }
}

void DecodedAudioWriter::Decode(ByteSpan packet)
{
    pcm.clear();
    if (!decoder.Decode(packet, pcm)) {
        ++refusedPackets;
    }
    const std::size_t frames = pcm.size() / (2 * static_cast<std::size_t>(channelCount));
    if (frames != 0) {
        wavFile.Write(pcm, frames);
    }
}

void DecodedAudioWriter::Finish()
{
    wavFile.Close();
    if (wavFile.ExceedsSizeLimit()) {
        warnings.push_back(Messages::WavSizeLimit(outputPath));
    }
    if (refusedPackets != 0) {
        warnings.push_back(Messages::UndecodableAudioPackets(refusedPackets));
    }
}

} // namespace Ravik
