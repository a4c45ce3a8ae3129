#include "util/InputFile.h"

#include <algorithm>

namespace Ravik {

InputFile::InputFile(const std::string& path) : block(blockSize)
{
    // Unbuffered, so that each refill reads straight into the block; this must be
    // set before the file is opened to take effect.
    file.rdbuf()->pubsetbuf(nullptr, 0);
    file.open(path, std::ios::in | std::ios::binary);
}

void InputFile::Seek(std::uint64_t offset)
{
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    blockStart = 0;
    blockEnd = 0;
    position = offset;
    readPastEnd = false;
}

bool InputFile::FillBlock()
{
    const std::streamsize got =
        file.rdbuf()->sgetn(reinterpret_cast<char*>(block.Data()), static_cast<std::streamsize>(block.Size()));
    blockStart = 0;
    blockEnd = got > 0 ? static_cast<std::size_t>(got) : 0;
    return blockEnd != 0;
}

void InputFile::ReadAcrossRefills(std::uint8_t* data, std::uint32_t count)
{
    while (count != 0) {
        if (blockStart == blockEnd && !FillBlock()) {
            std::memset(data, 0, count);
            readPastEnd = true;
            return;
        }
        const std::uint32_t piece = static_cast<std::uint32_t>(std::min<std::size_t>(count, blockEnd - blockStart));
        std::memcpy(data, block.Data() + blockStart, piece);
        blockStart += piece;
        data += piece;
        count -= piece;
    }
}

std::size_t InputFile::PeekAcrossRefill(std::uint8_t* data, std::size_t count)
{
    const std::size_t kept = blockEnd - blockStart;
    std::memmove(block.Data(), block.Data() + blockStart, kept);
    blockStart = 0;
    blockEnd = kept;
    while (blockEnd < count) {
        const std::streamsize got = file.rdbuf()->sgetn(reinterpret_cast<char*>(block.Data() + blockEnd),
                                                        static_cast<std::streamsize>(block.Size() - blockEnd));
        if (got <= 0) {
            break;
        }
        blockEnd += static_cast<std::size_t>(got);
    }
    const std::size_t available = std::min(count, blockEnd);
    std::memcpy(data, block.Data(), available);
    return available;
}

void InputFile::ReadBytesAcrossRefills(ByteVector& bytes, std::uint32_t count)
{
    position += count;
    bytes.clear();
    if (bytes.capacity() < count) {
        bytes.reserve(std::max<std::size_t>(count, bytes.capacity() * 2));
    }
    std::uint32_t left = count;
    while (left != 0) {
        if (blockStart == blockEnd && !FillBlock()) {
            readPastEnd = true;
            break;
        }
        const std::uint32_t piece = static_cast<std::uint32_t>(std::min<std::size_t>(left, blockEnd - blockStart));
        const std::uint8_t* from = block.Data() + blockStart;
        bytes.insert(bytes.end(), from, from + piece);
        blockStart += piece;
        left -= piece;
    }
    bytes.resize(count); // bytes past the end of input are 0
}

} // namespace Ravik
