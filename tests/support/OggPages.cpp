/*
 * Splits the bytes of an Ogg file into pages and rebuilds the packets they carry. ParseOggPages
 * walks from page to page, checking before each read that the bytes are there, and throws through
 * Require when they aren't. A wrong checksum doesn't throw: the stored and computed values are
 * both kept for the caller to compare. Packet data is gathered in one buffer that lives across
 * pages, so a packet is listed on the page where it ends.
 */
#include "support/OggPages.h"

#include <stdexcept>

namespace Ravik {
namespace Test {

namespace {

const std::size_t pageHeaderSize = 27;

void Require(bool condition, std::size_t offset, const std::string& what)
{
    if (!condition) {
        throw std::runtime_error("Ogg page at offset " + std::to_string(offset) + ": " + what);
    }
}

} // namespace

std::uint32_t BitwiseOggCrc32(const ByteVector& bytes)
{
    // Starts at 0, takes the top bit first and has no final inversion, unlike the zlib CRC-32. The
    // single byte 01 is shifted up to 0x80000000 in seven steps, and the eighth gives 0x04C11DB7.
    std::uint32_t crc = 0;
    for (std::uint8_t byte : bytes) {
        crc ^= static_cast<std::uint32_t>(byte) << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
    }
    return crc;
}

std::vector<OggPage> ParseOggPages(const ByteVector& bytes)
{
    std::vector<OggPage> pages;
    ByteVector partial; // a packet continued from the previous page
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        Require(bytes.size() - offset >= pageHeaderSize, offset, "header cut short");
        Require(bytes[offset] == 'O' && bytes[offset + 1] == 'g' && bytes[offset + 2] == 'g'
                    && bytes[offset + 3] == 'S',
                offset, "no capture pattern");
        OggPage page;
        page.offset = offset;
        page.version = bytes[offset + 4];
        page.headerType = bytes[offset + 5];
        page.granulePosition = ReadLE64(bytes, offset + 6);
        page.serialNumber = ReadLE32(bytes, offset + 14);
        page.sequenceNumber = ReadLE32(bytes, offset + 18);
        page.storedChecksum = ReadLE32(bytes, offset + 22);
        const std::size_t segments = bytes[offset + 26];
        // The segment count is known only now, so the header's length is checked a second time,
        // with the lacing values included.
        Require(bytes.size() - offset >= pageHeaderSize + segments, offset, "lacing values cut short");
        std::size_t dataSize = 0;
        for (std::size_t i = 0; i < segments; ++i) {
            page.lacingValues.push_back(bytes[offset + pageHeaderSize + i]);
            dataSize += page.lacingValues.back();
        }
        page.size = pageHeaderSize + segments + dataSize;
        Require(bytes.size() - offset >= page.size, offset, "data cut short");

        // The checksum covers the page with its own four bytes taken as 0.
        ByteVector whole(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                         bytes.begin() + static_cast<std::ptrdiff_t>(offset + 22));
        // Four zeros stand in for bytes 22 to 25, so the later bytes keep their positions in the
        // sum.
        whole.insert(whole.end(), 4, 0);
        whole.insert(whole.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset + 26),
                     bytes.begin() + static_cast<std::ptrdiff_t>(offset + page.size));
        page.computedChecksum = BitwiseOggCrc32(whole);

        std::size_t data = offset + pageHeaderSize + segments;
        for (std::uint8_t lacing : page.lacingValues) {
            partial.insert(partial.end(), bytes.begin() + static_cast<std::ptrdiff_t>(data),
                           bytes.begin() + static_cast<std::ptrdiff_t>(data + lacing));
            data += lacing;
            // A value below 255 ends a packet: 300 bytes are laced as 255, 45, and 510 bytes as
            // 255, 255, 0. A page whose last value is 255 leaves its packet in partial for the
            // next page; one still open after the last page is not reported.
            if (lacing < 255) {
                page.packets.push_back(partial);
                partial.clear();
            }
        }
        pages.push_back(page);
        offset += page.size;
    }
    return pages;
}

} // namespace Test
} // namespace Ravik
