#pragma once

#include "support/ByteReads.h"
#include "util/ByteVector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {
namespace Test {

// One Ogg page as read back from a file, for field-by-field checks.
struct OggPage {
    std::size_t offset = 0; // in the file
    std::size_t size = 0;   // header, lacing values and data
    std::uint8_t version = 0;
    std::uint8_t headerType = 0;
    std::uint64_t granulePosition = 0;
    std::uint32_t serialNumber = 0;
    std::uint32_t sequenceNumber = 0;
    std::uint32_t storedChecksum = 0;
    std::uint32_t computedChecksum = 0; // over the page with the checksum field zeroed
    std::vector<std::uint8_t> lacingValues;
    std::vector<ByteVector> packets; // whole packets ending on this page
};

// Reads every page of a file's bytes. Throws std::runtime_error naming the
// offset when a page is cut short or does not start with "OggS".
std::vector<OggPage> ParseOggPages(const ByteVector& bytes);

// The Ogg CRC-32 computed bit by bit, independently of the program's table.
std::uint32_t BitwiseOggCrc32(const ByteVector& bytes);

} // namespace Test
} // namespace Ravik
