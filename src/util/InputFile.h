#pragma once

#include "util/ByteSpan.h"
#include "util/ByteVector.h"
#include "util/IOBuffer.h"
#include "util/MappedWindow.h"
#include "util/StreamInput.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include <sys/types.h>

namespace Ravik {

// The source file, read front to back from a window of it mapped into memory, about
// 1 MiB at a time and unmapped behind the reading position (memory stays small whatever
// the file's length), so that the bytes of a view are never copied out of the page cache
// first; a window always covers the whole of a view. A source that cannot be mapped, or
// has holes, is read in 128 KiB page-aligned blocks instead, the mirror of OutputFile. Either way no
// small read costs a system call.
// Every read advances the position by what it asks for; bytes past the end of the file
// read as 0 (also when the file shrinks while it is read) and set ReadPastEnd, and a
// file that cannot be opened reads as empty. A read that the system refuses (a failing
// disk) reads as 0 too, sets ReadPastEnd for good and is told by Failure.
class InputFile {
public:
    static constexpr std::size_t blockSize = 128 * 1024;
    static constexpr std::size_t windowSize = 1024 * 1024;

    enum class Reading { Mapped, Blocks };

    explicit InputFile(const std::string& path, Reading reading = Reading::Mapped);
    // Reads an open descriptor (for example one whose file was checked first), from
    // offset 0, and closes it at the end. A descriptor below 0 reads as empty.
    explicit InputFile(int descriptor, Reading reading = Reading::Mapped);
    // Reads a stream that cannot seek, in blocks copied from its buffer: a Seek goes back
    // only as far as the stream still holds. stream must outlive the object.
    explicit InputFile(StreamInput& stream);
    ~InputFile();

    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool IsMapped() const { return mapped; }
    // The open file, or -1 (for a stream, or a file that could not be opened).
    int Descriptor() const { return fd; }

    // Offset of the next byte read.
    std::uint64_t Position() const { return position; }
    // Places the next read at offset, dropping what is buffered.
    void Seek(std::uint64_t offset);

    void Read(std::uint8_t* data, std::uint32_t count)
    {
        position += count;
        // The usual case, kept small enough to inline: the bytes are all buffered.
        if (count <= blockEnd - blockStart) {
            std::memcpy(data, held + blockStart, count);
            blockStart += count;
            return;
        }
        ReadAcrossRefills(data, count);
    }
    // The next count bytes, read as Read reads them: in place in the block when they are
    // all buffered, otherwise copied into spare. Valid until the next read.
    // REQUIRES: spare holds count bytes.
    const std::uint8_t* ReadInPlace(std::uint8_t* spare, std::uint32_t count)
    {
        if (count <= blockEnd - blockStart) {
            const std::uint8_t* from = held + blockStart;
            blockStart += count;
            position += count;
            return from;
        }
        Read(spare, count);
        return spare;
    }
    // The next count bytes as a view, read as Read reads them: in place in the window or
    // block, so that the caller copies them once, where they go; read into spare (resized
    // to count) when they lie across a block's edge or past the end. Valid until the next read.
    ByteSpan ReadSpan(ByteVector& spare, std::uint32_t count)
    {
        if (count <= blockEnd - blockStart) {
            const std::uint8_t* from = held + blockStart;
            blockStart += count;
            position += count;
            return ByteSpan(from, count);
        }
        return ReadSpanAcrossRefills(spare, count);
    }
    // Reads count bytes into bytes (resized to count). The vector is assigned from the
    // block, never resized up first: growing its size within the capacity would
    // zero-fill every byte about to be read.
    void ReadBytes(ByteVector& bytes, std::uint32_t count)
    {
        if (count <= blockEnd - blockStart) {
            const std::uint8_t* from = held + blockStart;
            bytes.assign(from, from + count);
            blockStart += count;
            position += count;
            return;
        }
        ReadBytesAcrossRefills(bytes, count);
    }
    std::uint8_t ReadUInt8()
    {
        std::uint8_t value = 0;
        Read(&value, 1);
        return value;
    }
    std::uint32_t ReadUInt32BE()
    {
        std::uint8_t bytes[4] = {};
        Read(bytes, 4);
        return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8)
               | bytes[3];
    }

    // Copies the next count bytes into data without consuming them; returns how many the
    // file still holds (fewer than count only at its end). Views handed out stay valid.
    // REQUIRES: count <= blockSize.
    std::size_t Peek(std::uint8_t* data, std::size_t count)
    {
        if (count <= blockEnd - blockStart) {
            std::memcpy(data, held + blockStart, count);
            return count;
        }
        return PeekAcrossRefill(data, count);
    }
    // The next count bytes where they are held, without reading them; null when they are
    // not all held (Peek then copies them). Valid until the next read.
    const std::uint8_t* PeekInPlace(std::size_t count) const
    {
        return count <= blockEnd - blockStart ? held + blockStart : nullptr;
    }
    // True when a read since the last Seek went past the end of the file (and got zeros):
    // the file is shorter than its reader expected, for example because it shrank; and
    // from the first failed read or shrink on, whatever the position.
    bool ReadPastEnd() const { return readPastEnd || shrank || failure != 0 || window.PagesLost(); }
    // The system's error number of the first read that failed (not the end of the file),
    // or 0. Also tells pages of a window that read as 0 because the disk failed from
    // pages lost to a shrinking file.
    int Failure();
    // Makes sure that the bytes read so far are still in the file, for a reader that
    // finds zeros where it expects data: a mapped window may have lost the tail of its
    // last page to a file that shrank, without a fault. Sets ReadPastEnd when they are
    // not. Checks at most once per page of position, and only a mapped file.
    void ConfirmSize();
    // The file's size now, or its size when it was opened if that cannot be told.
    std::uint64_t CurrentSize() const;

    // Copies up to count bytes at offset into data, without moving the position or
    // ending any view; returns how many the file holds there. For reads here and there
    // (a scan that checks what follows a candidate): a mapped file is read from a second
    // window, mapped page by page as touched, so that most calls make no system call.
    std::size_t PeekAt(std::uint64_t offset, std::uint8_t* data, std::size_t count);
    // Asks the processor to fetch the byte at offset for a PeekAt soon, when PeekAt's
    // window holds it already: many peeks then wait for memory at once, not in turn.
    void PrefetchAt(std::uint64_t offset) const
    {
        if (offset >= scatteredOffset && offset - scatteredOffset < scattered.Size()) {
            __builtin_prefetch(scattered.Data() + (offset - scatteredOffset));
        }
    }
    // The first offset at or after offset that is not in a hole of a file with holes;
    // offset itself for other files; UINT64_MAX when only a hole follows.
    std::uint64_t NextData(std::uint64_t offset) const;

private:
    // Peek's path for bytes not all held: the rest read from the file behind them.
    std::size_t PeekAcrossRefill(std::uint8_t* data, std::size_t count);
    // ReadSpan's path for bytes not all buffered.
    ByteSpan ReadSpanAcrossRefills(ByteVector& spare, std::uint32_t count);
    // ReadBytes's path for bytes not all buffered.
    void ReadBytesAcrossRefills(ByteVector& bytes, std::uint32_t count);
    // Read's path for bytes not all buffered; does not count them in position.
    void ReadAcrossRefills(std::uint8_t* data, std::uint32_t count);
    // Makes the bytes from the next unread one on available, at least wanted of them
    // when mapped; false at the end of input.
    // REQUIRES when reading blocks: the buffered bytes are all consumed.
    bool Refill(std::size_t wanted);
    // Maps the window holding the next unread byte and wanted bytes from it (fewer at the
    // end of the file); false at the end of input. A refused mapping turns to blocks.
    bool MapWindow(std::size_t wanted);
    // Turns to reading blocks, from offset on.
    bool ReadBlocksFrom(std::uint64_t offset);
    bool FillBlock();
    // File offset of the next unread byte.
    std::uint64_t NextOffset() const { return heldOffset + blockStart; }
    // Before the window is dropped: whether its lost pages were a shrink or a failed read.
    void NoteLostPages();
    // A read of fd at offset that got got bytes (or -1 with errno): notes a failure, or a
    // file that ended before the size it was opened with.
    void NoteRead(ssize_t got, std::uint64_t offset);

    // The bytes at file offset heldOffset, mapped or buffered; [blockStart, blockEnd) are unread.
    const std::uint8_t* held = noBytes; // never null, so that empty reads copy from somewhere
    static const std::uint8_t noBytes[1];
    std::size_t blockStart = 0;
    std::size_t blockEnd = 0;
    std::uint64_t heldOffset = 0;
    std::uint64_t position = 0;
    int fd = -1;
    std::uint64_t fileOffset = 0; // where the next read of fd reads, when reading blocks
    bool mapped = false;
    bool readPastEnd = false;
    bool shrank = false;  // a read found the file shorter than openedSize
    int failure = 0;      // errno of the first failed read
    bool holes = false;   // the file had holes when opened
    std::uint64_t openedSize = 0;
    std::uint64_t windowOffset = 0; // file offset of window
    std::uint64_t confirmedPage = UINT64_MAX; // the position's page at the last ConfirmSize
    MappedWindow window;
    MappedWindow scattered; // PeekAt's
    std::uint64_t scatteredOffset = 0;
    std::unique_ptr<IOBuffer> block; // when reading blocks
    StreamInput* stream = nullptr;   // the blocks' source instead of fd
};

} // namespace Ravik
