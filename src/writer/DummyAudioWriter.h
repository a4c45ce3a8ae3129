#pragma once

#include "writer/IAudioWriter.h"

namespace Ravik {

// Stands in for an audio stream that is not written.
class DummyAudioWriter : public IAudioWriter {
public:
    DummyAudioWriter() : IAudioWriter(std::string()) {}
    void WritePacket(ByteSpan, std::int64_t) override {}
    void Finish() override {}
};

} // namespace Ravik
