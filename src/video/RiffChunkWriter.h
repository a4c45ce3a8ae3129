#pragma once

#include "util/ByteVector.h"
#include "util/OutputFile.h"

#include <cstdint>
#include <string>

namespace Ravik {

// The little-endian fields and FourCCs that RIFF chunks are made of, written into one
// output file at its position, or patched in at an offset.
class RiffChunkWriter {
public:
    explicit RiffChunkWriter(OutputFile& output) : output(output) {}

    // Throws std::logic_error unless code has 4 characters.
    void FourCC(const std::string& code);
    void UInt32(std::uint32_t value);
    void UInt16(std::uint16_t value);
    void Bytes(const ByteVector& bytes) { output.Write(bytes); }
    void PatchUInt32(std::uint64_t offset, std::uint32_t value);
    void PatchUInt16(std::uint64_t offset, std::uint16_t value);

private:
    OutputFile& output;
};

} // namespace Ravik
