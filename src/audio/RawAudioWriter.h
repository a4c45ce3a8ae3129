#pragma once

#include "writer/IAudioWriter.h"
#include "util/OutputFile.h"

#include <string>

namespace Ravik {

// Writes the coded frames of a self-synchronising stream back to back, as they come:
// AC-3 (".ac3") and E-AC-3 (".eac3") syncframes; the extension is the path's.
class RawAudioWriter : public IAudioWriter {
public:
    explicit RawAudioWriter(const std::string& path);
    void WritePacket(ByteSpan payload, std::int64_t timestamp) override;
    void Finish() override;
    // The independent syncframes' audio.
    std::int64_t NanosecondsTaken() const override { return nanosecondsTaken; }

private:
    OutputFile output;
    std::int64_t nanosecondsTaken = 0;
};

} // namespace Ravik
