/*
 * Puts RIFF codes and integers into the output as little-endian bytes at its current position; the
 * patch methods seek to an offset first and do not seek back, so appending afterwards needs a new
 * seek.
 */
#include "video/RiffChunkWriter.h"

#include "util/ByteOrder.h"

#include <stdexcept>

namespace Ravik {

void RiffChunkWriter::FourCC(const std::string& code)
{
    const ByteVector bytes = StringToBytes(code);
    if (bytes.size() != 4) {
        throw std::logic_error("Invalid FourCC length.");
    }
    Bytes(bytes);
}

void RiffChunkWriter::UInt32(std::uint32_t value)
{
    Bytes(ByteOrder::UInt32ToBytesLE(value));
}

void RiffChunkWriter::UInt16(std::uint16_t value)
{
    // The low two bytes lead the 32-bit form: 0x1234 gives 34 12 00 00, cut to 34 12.
    const ByteVector bytes = ByteOrder::UInt32ToBytesLE(value);
    output.Write(bytes.data(), 2);
}

void RiffChunkWriter::PatchUInt32(std::uint64_t offset, std::uint32_t value)
{
    output.Seek(offset);
    UInt32(value);
}

void RiffChunkWriter::PatchUInt16(std::uint64_t offset, std::uint16_t value)
{
    output.Seek(offset);
    UInt16(value);
}

} // namespace Ravik
