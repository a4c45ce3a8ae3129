/*
 * Converts between IVF bytes and their fields in both directions. BuildIvf writes a 32-byte header
 * and then, per frame, a 12-byte record header and the data; ParseIvf reads the same layout.
 * Parsing doesn't throw on short input: it sets truncated and returns what it had read so far.
 */
#include "support/Ivf.h"

#include "support/ByteReads.h"

namespace Ravik {
namespace Test {

namespace {

// Least significant byte first, the reverse of AppendBE: 1000 in 4 bytes becomes E8 03 00 00.
void AppendLE(ByteVector& bytes, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

} // namespace

Ivf ParseIvf(const ByteVector& bytes)
{
    Ivf ivf;
    if (bytes.size() < 32) {
        ivf.truncated = true;
        return ivf;
    }
    ivf.signature.assign(bytes.begin(), bytes.begin() + 4);
    ivf.version = static_cast<int>(ReadLE16(bytes, 4));
    ivf.headerSize = static_cast<int>(ReadLE16(bytes, 6));
    ivf.fourCC.assign(bytes.begin() + 8, bytes.begin() + 12);
    ivf.width = static_cast<int>(ReadLE16(bytes, 12));
    ivf.height = static_cast<int>(ReadLE16(bytes, 14));
    ivf.rate = static_cast<std::uint32_t>(ReadLE32(bytes, 16));
    ivf.scale = static_cast<std::uint32_t>(ReadLE32(bytes, 20));
    ivf.length = static_cast<std::uint32_t>(ReadLE32(bytes, 24));
    // Frames are read from byte 32 whatever headerSize says; that field and the signature are only
    // reported, for the caller to check.
    std::size_t pos = 32;
    while (pos < bytes.size()) {
        if (bytes.size() - pos < 12) {
            ivf.truncated = true;
            break;
        }
        const std::size_t size = static_cast<std::size_t>(ReadLE32(bytes, pos));
        IvfFrame frame;
        frame.pts = static_cast<std::int64_t>(ReadLE64(bytes, pos + 4));
        pos += 12;
        // Comparing with the bytes left, rather than adding size to pos, can't overflow. The cut
        // frame is not stored, but the whole frames before it stay.
        if (bytes.size() - pos < size) {
            ivf.truncated = true;
            break;
        }
        frame.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                          bytes.begin() + static_cast<std::ptrdiff_t>(pos + size));
        ivf.frames.push_back(std::move(frame));
        pos += size;
    }
    return ivf;
}

ByteVector BuildIvf(const std::string& fourCC, int width, int height, const std::vector<IvfFrame>& frames)
{
    ByteVector bytes = {'D', 'K', 'I', 'F'};
    AppendLE(bytes, 0, 2);
    AppendLE(bytes, 32, 2);
    // REQUIRES: fourCC has exactly four characters. Another length would move every later field
    // away from the offset at which ParseIvf reads it.
    bytes.insert(bytes.end(), fourCC.begin(), fourCC.end());
    AppendLE(bytes, static_cast<std::uint64_t>(width), 2);
    AppendLE(bytes, static_cast<std::uint64_t>(height), 2);
    // Rate comes before scale, so 1000 and 1 make one pts unit a millisecond.
    AppendLE(bytes, 1000, 4);
    AppendLE(bytes, 1, 4);
    AppendLE(bytes, frames.size(), 4);
    AppendLE(bytes, 0, 4);
    for (const IvfFrame& frame : frames) {
        AppendLE(bytes, frame.data.size(), 4);
        AppendLE(bytes, static_cast<std::uint64_t>(frame.pts), 8);
        bytes.insert(bytes.end(), frame.data.begin(), frame.data.end());
    }
    return bytes;
}

} // namespace Test
} // namespace Ravik
