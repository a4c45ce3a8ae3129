#include "util/InputFile.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ravik {

const std::uint8_t InputFile::noBytes[1] = {0};

namespace {

// The window PeekAt reads from: the offsets a scan asks about lie within a few tag sizes
// (at most 16 MiB each) of each other.
const std::size_t scatteredWindowSize = 40 * 1024 * 1024;

} // namespace

InputFile::InputFile(const std::string& path, Reading reading)
    : InputFile(open(path.c_str(), O_RDONLY | O_CLOEXEC), reading)
{
}

InputFile::InputFile(int descriptor, Reading reading) : fd(descriptor), mapped(reading == Reading::Mapped)
{
    struct stat status;
    if (fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        openedSize = static_cast<std::uint64_t>(status.st_size);
        holes = static_cast<std::uint64_t>(status.st_blocks) * 512 < openedSize;
    }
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
    if (failure != 0) {
        return false; // the disk said no once: the rest reads as the end
    }
    return mapped ? MapWindow(wanted) : FillBlock();
}

void InputFile::NoteRead(ssize_t got, std::uint64_t offset)
{
    if (got < 0) {
        if (failure == 0) {
            failure = errno;
        }
    } else if (got == 0 && offset < openedSize) {
        shrank = true;
    }
}

void InputFile::NoteLostPages()
{
    if (!window.PagesLost()) {
        return;
    }
    // A page past the file's end is gone; a page the disk failed to read fails again.
    const std::uint64_t lost = windowOffset + window.LostFrom();
    std::uint8_t byte = 0;
    ssize_t got = -1;
    do {
        got = pread(fd, &byte, 1, static_cast<off_t>(lost));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        NoteRead(got, lost);
    } else {
        shrank = true;
    }
}

int InputFile::Failure()
{
    NoteLostPages();
    if (failure == 0 && stream != nullptr) {
        failure = stream->Failure();
    }
    return failure;
}

void InputFile::ConfirmSize()
{
    const std::uint64_t page = position / MappedWindow::PageSize();
    if (!mapped || page == confirmedPage) {
        return;
    }
    confirmedPage = page;
    if (CurrentSize() < position) {
        shrank = true;
    }
}

std::uint64_t InputFile::CurrentSize() const
{
    struct stat status;
    if (fd >= 0 && fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        return static_cast<std::uint64_t>(status.st_size);
    }
    return openedSize;
}

std::uint64_t InputFile::NextData(std::uint64_t offset) const
{
    if (!holes) {
        return offset;
    }
    const off_t data = lseek(fd, static_cast<off_t>(offset), SEEK_DATA);
    if (data < 0) {
        // No data after offset; any other refusal (no support for holes): read on.
        return errno == ENXIO ? UINT64_MAX : offset;
    }
    return std::max<std::uint64_t>(offset, static_cast<std::uint64_t>(data));
}

std::size_t InputFile::PeekAt(std::uint64_t offset, std::uint8_t* data, std::size_t count)
{
    if (stream != nullptr) {
        return stream->CopyAt(offset, data, count, true);
    }
    if (mapped && fd >= 0 && openedSize < offset + count) {
        // A file that grows (one still being written): what it holds now counts.
        openedSize = std::max(openedSize, CurrentSize());
    }
    if (mapped && fd >= 0 && openedSize > offset && !scattered.PagesLost()) {
        count = static_cast<std::size_t>(std::min<std::uint64_t>(count, openedSize - offset));
        const bool inside =
            scattered.Data() != nullptr && offset >= scatteredOffset && offset + count <= scatteredOffset + scattered.Size();
        if (!inside) {
            // From a little before offset: the scan's next questions may be about slightly
            // earlier offsets. The pages are mapped where they are touched.
            const std::uint64_t size = CurrentSize();
            const std::uint64_t from = offset - std::min<std::uint64_t>(offset, 1024 * 1024);
            const std::uint64_t start = from - from % MappedWindow::PageSize();
            if (size > offset && count <= size - offset) {
                const std::size_t length =
                    static_cast<std::size_t>(std::min<std::uint64_t>(scatteredWindowSize, size - start));
                if (offset + count <= start + length && scattered.Map(fd, start, length, false)) {
                    scatteredOffset = start;
                }
            }
        }
        if (scattered.Data() != nullptr && offset >= scatteredOffset
            && offset + count <= scatteredOffset + scattered.Size()) {
            std::memcpy(data, scattered.Data() + (offset - scatteredOffset), count);
            if (!scattered.PagesLost()) {
                return count;
            }
        }
    }
    std::size_t got = 0;
    while (got < count && fd >= 0) {
        const ssize_t piece = pread(fd, data + got, count - got, static_cast<off_t>(offset + got));
        if (piece < 0 && errno == EINTR) {
            continue;
        }
        if (piece <= 0) {
            NoteRead(piece, offset + got);
            break;
        }
        got += static_cast<std::size_t>(piece);
    }
    return got;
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
    const bool hasHoles =
        static_cast<std::uint64_t>(status.st_blocks) * 512 < static_cast<std::uint64_t>(status.st_size);
    if (!S_ISREG(status.st_mode) || hasHoles) {
        return ReadBlocksFrom(offset);
    }
    NoteLostPages();
    window.Unmap();
    held = noBytes;
    heldOffset = offset;
    blockStart = 0;
    blockEnd = 0;
    if (static_cast<std::uint64_t>(status.st_size) <= offset) {
        NoteRead(0, offset);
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
    windowOffset = start;
    heldOffset = start;
    blockStart = skip;
    blockEnd = length;
    return true;
}

bool InputFile::ReadBlocksFrom(std::uint64_t offset)
{
    NoteLostPages();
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
        } else {
            NoteRead(got, offset);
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
            NoteRead(piece, heldOffset + blockEnd + (got - kept));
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
