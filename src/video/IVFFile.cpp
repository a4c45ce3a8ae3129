#include "video/IVFFile.h"

#include "util/ByteOrder.h"

#include <cstring>

namespace Ravik {

IVFFile::IVFFile(const std::string& path, const char* code) : output(path)
{
    std::memcpy(fourCC, code, 4);
    WriteHeader(0, 0);
}

// Frame header:
//   0   frame size in bytes (LE32), header excluded
//   4   presentation time in time-base units (LE64)
void IVFFile::BeginFrame(std::uint32_t size, std::int64_t pts)
{
    std::uint8_t header[frameHeaderSize];
    ByteOrder::PutUInt32LE(header, size);
    const std::uint64_t time = static_cast<std::uint64_t>(pts);
    ByteOrder::PutUInt32LE(header + 4, static_cast<std::uint32_t>(time));
    ByteOrder::PutUInt32LE(header + 8, static_cast<std::uint32_t>(time >> 32));
    output.Write(header, sizeof header);
    if (frameCount == 0) {
        firstPts = pts;
    }
    lastPts = pts;
    ++frameCount;
}

void IVFFile::Finish(std::uint16_t width, std::uint16_t height)
{
    output.Seek(0);
    WriteHeader(width, height);
    output.Close();
}

// File header:
//   0   "DKIF"           4   version (LE16) 0      6   header size (LE16) 32
//   8   codec FourCC     12  width (LE16)          14  height (LE16)
//   16  time base denominator (LE32) 1000          20  time base numerator (LE32) 1
//   24  length (LE32): the duration in time-base units   28  unused
void IVFFile::WriteHeader(std::uint16_t width, std::uint16_t height)
{
    std::uint8_t header[headerSize] = {'D', 'K', 'I', 'F'};
    ByteOrder::PutUInt16LE(header + 6, headerSize);
    std::memcpy(header + 8, fourCC, 4);
    ByteOrder::PutUInt16LE(header + 12, width);
    ByteOrder::PutUInt16LE(header + 14, height);
    ByteOrder::PutUInt32LE(header + 16, 1000);
    ByteOrder::PutUInt32LE(header + 20, 1);
    ByteOrder::PutUInt32LE(header + 24, Length());
    output.Write(header, sizeof header);
}

// Players (libavformat) read the field as the duration, the IVF tools of libvpx and libaom
// skip it: the frames times their average interval, which is the span from the first
// frame to the end of the last. Unknown, 0, with fewer than two frames.
std::uint32_t IVFFile::Length() const
{
    if (frameCount < 2 || lastPts <= firstPts) {
        return 0;
    }
    const double span = static_cast<double>(lastPts - firstPts);
    const double frames = static_cast<double>(frameCount);
    const double length = span * frames / (frames - 1) + 0.5;
    return length >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(length);
}

} // namespace Ravik
