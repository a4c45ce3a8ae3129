#include "util/InputFile.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ravik {

const std::uint8_t InputFile::noBytes[1] = {0};

InputFile::InputFile(const std::string& path, Reading reading)
    : fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)), mapped(reading == Reading::Mapped)
{
    if (!mapped) {
        block = std::make_unique<IOBuffer>(blockSize);
    }
}

InputFile::InputFile(StreamInput& stream) : mapped(false), block(std::make_unique<IOBuffer>(blockSize)), stream(&stream)
{
}

InputFile::~InputFile()
{
    window.Unmap();
    if (fd >= 0) {
        close(fd);
    }
}

void InputFile::Seek(std::uint64_t offset)
{
    position = offset;
    readPastEnd = false;
    // Within what is mapped or buffered: no new window or block.
    if (offset >= heldOffset && offset - heldOffset <= blockEnd) {
        blockStart = static_cast<std::size_t>(offset - heldOffset);
        return;
    }
    heldOffset = offset;
    blockStart = 0;
    blockEnd = 0;
}

bool InputFile::Refill(std::size_t wanted)
{
    return mapped ? MapWindow(wanted) : FillBlock();
}

bool InputFile::MapWindow(std::size_t wanted)
{
    const std::uint64_t offset = NextOffset();
    // The size now, not at the start: a window never reaches past the end, where whole
    // pages would raise SIGBUS (the tail of the last page reads as 0).
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0) {
        return ReadBlocksFrom(offset);
    }
    // Only a regular file's size says what can be mapped (a pipe's is 0). A file with holes
    // is read instead: mapping a hole of tmpfs would allocate its pages, reading it does not.
    const bool holes = static_cast<std::uint64_t>(status.st_blocks) * 512 < static_cast<std::uint64_t>(status.st_size);
    if (!S_ISREG(status.st_mode) || holes) {
        return ReadBlocksFrom(offset);
    }
    window.Unmap();
    held = noBytes;
    heldOffset = offset;
    blockStart = 0;
    blockEnd = 0;
    if (static_cast<std::uint64_t>(status.st_size) <= offset) {
        return false;
    }
    const std::uint64_t start = offset - offset % MappedWindow::PageSize();
    const std::size_t skip = static_cast<std::size_t>(offset - start);
    const std::size_t length = static_cast<std::size_t>(
        std::min<std::uint64_t>(std::max(windowSize, skip + wanted), static_cast<std::uint64_t>(status.st_size) - start));
    if (!window.Map(fd, start, length)) {
        // Not mappable (some file systems): blocks from here on.
        return ReadBlocksFrom(offset);
    }
    held = window.Data();
    heldOffset = start;
    blockStart = skip;
    blockEnd = length;
    return true;
}

bool InputFile::ReadBlocksFrom(std::uint64_t offset)
{
    window.Unmap();
    mapped = false;
    if (!block) {
        block = std::make_unique<IOBuffer>(blockSize);
    }
    heldOffset = offset;
    blockStart = 0;
    blockEnd = 0;
    return FillBlock();
}

bool InputFile::FillBlock()
{
    const std::uint64_t offset = NextOffset();
    ssize_t got = -1;
    if (stream != nullptr) {
        got = static_cast<ssize_t>(stream->CopyAt(offset, block->Data(), block->Size(), false));
    } else if (fd >= 0) {
        // read, not pread, so that a pipe reads too; a seek only where the reads skipped.
        if (offset != fileOffset && lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0) {
            fileOffset = offset;
        }
        do {
            got = read(fd, block->Data(), block->Size());
        } while (got < 0 && errno == EINTR);
        if (got > 0) {
            fileOffset += static_cast<std::uint64_t>(got);
        }
    }
    held = block->Data();
    heldOffset = offset;
    blockStart = 0;
    blockEnd = got > 0 ? static_cast<std::size_t>(got) : 0;
    return blockEnd != 0;
}

void InputFile::ReadAcrossRefills(std::uint8_t* data, std::uint32_t count)
{
    while (count != 0) {
        if (blockStart == blockEnd && !Refill(count)) {
            std::memset(data, 0, count);
            readPastEnd = true;
            return;
        }
        const std::uint32_t piece = static_cast<std::uint32_t>(std::min<std::size_t>(count, blockEnd - blockStart));
        std::memcpy(data, held + blockStart, piece);
        blockStart += piece;
        data += piece;
        count -= piece;
    }
}

std::size_t InputFile::PeekAcrossRefill(std::uint8_t* data, std::size_t count)
{
    // Neither a new window nor a refill: either would end the views handed out.
    const std::size_t kept = blockEnd - blockStart;
    std::memcpy(data, held + blockStart, kept);
    std::size_t got = kept;
    if (stream != nullptr) {
        return kept + stream->CopyAt(heldOffset + blockEnd, data + kept, count - kept, true);
    }
    while (got < count && fd >= 0) {
        const ssize_t piece = pread(fd, data + got, count - got, static_cast<off_t>(heldOffset + blockEnd + (got - kept)));
        if (piece < 0 && errno == EINTR) {
            continue;
        }
        if (piece <= 0) {
            break;
        }
        got += static_cast<std::size_t>(piece);
    }
    return got;
}

ByteSpan InputFile::ReadSpanAcrossRefills(ByteVector& spare, std::uint32_t count)
{
    // A window always starts at the page of the next unread byte, so a new one holds the
    // whole view unless the file ends first.
    if (mapped && MapWindow(count) && count <= blockEnd - blockStart) {
        const std::uint8_t* from = held + blockStart;
        blockStart += count;
        position += count;
        return ByteSpan(from, count);
    }
    ReadBytesAcrossRefills(spare, count);
    return spare;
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
        if (blockStart == blockEnd && !Refill(left)) {
            readPastEnd = true;
            break;
        }
        const std::uint32_t piece = static_cast<std::uint32_t>(std::min<std::size_t>(left, blockEnd - blockStart));
        const std::uint8_t* from = held + blockStart;
        bytes.insert(bytes.end(), from, from + piece);
        blockStart += piece;
        left -= piece;
    }
    bytes.resize(count); // bytes past the end of input are 0
}

} // namespace Ravik
