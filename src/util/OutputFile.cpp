#include "util/OutputFile.h"

namespace Ravik {

OutputFile::OutputFile() : buffer(bufferSize)
{
    // Set before the file is opened to take effect.
    file.rdbuf()->pubsetbuf(nullptr, 0);
}

OutputFile::OutputFile(const std::string& path) : OutputFile()
{
    Open(path);
}

void OutputFile::Open(const std::string& path)
{
    fill = 0;
    bufferOffset = 0;
    file.open(path, std::ios::binary | std::ios::out | std::ios::trunc);
}

OutputFile::~OutputFile()
{
    Close();
}

void OutputFile::WriteLarge(const std::uint8_t* data, std::size_t size)
{
    // Top the buffer up and write it whole, then whole buffers straight from data;
    // the rest waits in the buffer.
    const std::size_t topUp = buffer.Size() - fill;
    std::memcpy(buffer.Data() + fill, data, topUp);
    fill += topUp;
    data += topUp;
    size -= topUp;
    Flush();
    const std::size_t direct = size - size % buffer.Size();
    if (direct != 0) {
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(direct));
        bufferOffset += direct;
        data += direct;
        size -= direct;
    }
    if (size != 0) {
        std::memcpy(buffer.Data(), data, size);
        fill = size;
    }
}

void OutputFile::Flush()
{
    if (fill != 0) {
        file.write(reinterpret_cast<const char*>(buffer.Data()), static_cast<std::streamsize>(fill));
        bufferOffset += fill;
        fill = 0;
    }
}

void OutputFile::Seek(std::uint64_t offset)
{
    Flush();
    file.seekp(static_cast<std::streamoff>(offset));
    bufferOffset = offset;
}

void OutputFile::Close()
{
    if (file.is_open()) {
        Flush();
        file.close();
    }
    fill = 0;
}

} // namespace Ravik
