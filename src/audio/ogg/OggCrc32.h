#pragma once

#include "util/ByteVector.h"

#include <cstddef>
#include <cstdint>

namespace Ravik {

// The Ogg page checksum: CRC-32, polynomial 0x04C11DB7, initial value 0, most
// significant bit first, no reflection, no final inversion. A length of 0 or
// less gives 0; bytes beyond the vector's end are never read.
std::uint32_t OggCrc32(const ByteVector& bytes, std::int32_t length);

// The same checksum carried on over more bytes: a page summed in pieces.
// REQUIRES: data holds size bytes.
std::uint32_t OggCrc32Update(std::uint32_t crc, const std::uint8_t* data, std::size_t size);

} // namespace Ravik
