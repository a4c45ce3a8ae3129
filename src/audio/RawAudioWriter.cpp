#include "audio/RawAudioWriter.h"

namespace Ravik {

RawAudioWriter::RawAudioWriter(const std::string& path) : IAudioWriter(path), output(path) {}

void RawAudioWriter::WritePacket(ByteSpan payload, std::int64_t timestamp)
{
    (void)timestamp;
    output.Write(payload);
}

void RawAudioWriter::Finish()
{
    output.Close();
}

} // namespace Ravik
