#pragma once

#include "util/ByteSpan.h"
#include "util/OutputFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Ravik {

// An IVF file: a 32-byte header, then one record per frame (a 12-byte header and the
// frame's bytes). The time base is 1/1000, so FLV millisecond times go in unchanged.
// The size and the length are filled in by Finish.
class IVFFile {
public:
    static const std::size_t headerSize = 32;
    static const std::size_t frameHeaderSize = 12;

    // Creates or truncates the file and reserves the header. REQUIRES: fourCC has 4 characters.
    IVFFile(const std::string& path, const char* fourCC);

    // Starts a record of size bytes; the caller then writes exactly that many with Write.
    void BeginFrame(std::uint32_t size, std::int64_t pts);
    void Write(const std::uint8_t* data, std::size_t size) { output.Write(data, size); }
    void Write(ByteSpan bytes) { output.Write(bytes); }

    // Fills in the header and closes the file.
    void Finish(std::uint16_t width, std::uint16_t height);

    std::uint64_t FrameCount() const { return frameCount; }

private:
    void WriteHeader(std::uint16_t width, std::uint16_t height);

    // The header's length field: the duration in time-base units, as players read it.
    std::uint32_t Length() const;

    OutputFile output;
    char fourCC[4];
    std::uint64_t frameCount = 0;
    std::int64_t firstPts = 0;
    std::int64_t lastPts = 0;
};

} // namespace Ravik
