#pragma once

#include "util/ByteVector.h"

#include <cstdint>

namespace Ravik {

// The Ogg page checksum: CRC-32, polynomial 0x04C11DB7, initial value 0, most
// significant bit first, no reflection, no final inversion. A length of 0 or
// less gives 0; bytes beyond the vector's end are never read.
std::uint32_t OggCrc32(const ByteVector& bytes, std::int32_t length);

} // namespace Ravik
