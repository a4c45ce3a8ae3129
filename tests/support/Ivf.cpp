#include "support/Ivf.h"

namespace Ravik {
namespace Test {

namespace {

std::uint64_t LE(const ByteVector& bytes, std::size_t pos, int size)
{
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        value = (value << 8) | bytes[pos + i];
    }
    return value;
}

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
    ivf.version = static_cast<int>(LE(bytes, 4, 2));
    ivf.headerSize = static_cast<int>(LE(bytes, 6, 2));
    ivf.fourCC.assign(bytes.begin() + 8, bytes.begin() + 12);
    ivf.width = static_cast<int>(LE(bytes, 12, 2));
    ivf.height = static_cast<int>(LE(bytes, 14, 2));
    ivf.rate = static_cast<std::uint32_t>(LE(bytes, 16, 4));
    ivf.scale = static_cast<std::uint32_t>(LE(bytes, 20, 4));
    ivf.frameCount = static_cast<std::uint32_t>(LE(bytes, 24, 4));
    std::size_t pos = 32;
    while (pos < bytes.size()) {
        if (bytes.size() - pos < 12) {
            ivf.truncated = true;
            break;
        }
        const std::size_t size = static_cast<std::size_t>(LE(bytes, pos, 4));
        IvfFrame frame;
        frame.pts = static_cast<std::int64_t>(LE(bytes, pos + 4, 8));
        pos += 12;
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
    bytes.insert(bytes.end(), fourCC.begin(), fourCC.end());
    AppendLE(bytes, static_cast<std::uint64_t>(width), 2);
    AppendLE(bytes, static_cast<std::uint64_t>(height), 2);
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
