#pragma once

#include "support/OggPages.h"
#include "util/ByteVector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {
namespace Test {

struct SpeexFile {
    ByteVector bytes;
    std::vector<OggPage> pages;
    std::vector<ByteVector> audioPackets; // the packets of pages 2, 3, ... in order
};

// Reads an Ogg Speex file written by the program and checks, as non-fatal test
// failures, everything its layout fixes: every page's checksum, sequence number,
// serial number and header type (2 on the first page, 4 on the last, else 0); the
// stream and comment header pages field by field at offsets 0 and 108; audio pages
// from offset 144 + L with a granule position of 320 per packet so far.
SpeexFile ReadSpeexFile(const std::string& path, std::uint32_t serialNumber);

} // namespace Test
} // namespace Ravik
