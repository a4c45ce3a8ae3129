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
            return;
        }
        const std::uint32_t piece = static_cast<std::uint32_t>(std::min<std::size_t>(count, blockEnd - blockStart));
        std::memcpy(data, block.Data() + blockStart, piece);
        blockStart += piece;
        data += piece;
        count -= piece;
    }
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
