#pragma once

#include "writer/IVideoWriter.h"

namespace Ravik {

// Stands in for a video stream that is not written.
class DummyVideoWriter : public IVideoWriter {
public:
    DummyVideoWriter() : IVideoWriter(std::string()) {}
    void WriteCodedFrame(ByteSpan, std::int64_t, std::int32_t, int) override {}
    void Finish(URational) override {}
};

} // namespace Ravik
