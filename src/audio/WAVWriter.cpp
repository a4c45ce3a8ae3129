#include "audio/WAVWriter.h"

#include "writer/Messages.h"

namespace Ravik {

WAVWriter::WAVWriter(const std::string& path, int channelCount, int bitsPerSample, int sampleRate,
                     std::vector<std::string>& warnings, int formatTag)
    : IAudioWriter(path),
      wavFile(path, bitsPerSample, channelCount, sampleRate, formatTag),
      sampleFrameSize(channelCount * (bitsPerSample / 8)),
      warnings(warnings)
{
}

void WAVWriter::WritePacket(ByteSpan payload, std::int64_t timestamp)
{
    (void)timestamp;
    // Each payload is cut on its own: an incomplete last frame is dropped, nothing carries over.
    const std::uint64_t frameCount = payload.size() / static_cast<std::size_t>(sampleFrameSize);
    if (frameCount != 0) {
        wavFile.Write(payload, frameCount);
    }
}

void WAVWriter::Finish()
{
    wavFile.Close();
    if (wavFile.ExceedsSizeLimit()) {
        warnings.push_back(Messages::WavSizeLimit(outputPath));
    }
}

} // namespace Ravik
