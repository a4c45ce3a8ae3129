#pragma once

#include "util/ByteSpan.h"
#include "util/ByteVector.h"
#include "util/IOBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace Ravik {

// The source file, read front to back in 128 KiB page-aligned blocks: pieces are taken
// from the block, so no small read costs a system call. The mirror of OutputFile.
// Every read advances the position by what it asks for; bytes past the end of the file
// read as 0, and a file that cannot be opened reads as empty.
class InputFile {
public:
    static const std::size_t blockSize = 128 * 1024;

    explicit InputFile(const std::string& path);

    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Offset of the next byte read.
    std::uint64_t Position() const { return position; }
    // Places the next read at offset, dropping what is buffered.
    void Seek(std::uint64_t offset);

    void Read(std::uint8_t* data, std::uint32_t count)
    {
        position += count;
        // The usual case, kept small enough to inline: the bytes are all buffered.
        if (count <= blockEnd - blockStart) {
            std::memcpy(data, block.Data() + blockStart, count);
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
            const std::uint8_t* bytes = block.Data() + blockStart;
            blockStart += count;
            position += count;
            return bytes;
        }
        Read(spare, count);
        return spare;
    }
    // The next count bytes as a view, read as Read reads them: in place in the block when
    // they are all buffered, so that the caller copies them once, where they go; otherwise
    // read into spare (resized to count). Valid until the next read.
    ByteSpan ReadSpan(ByteVector& spare, std::uint32_t count)
    {
        if (count <= blockEnd - blockStart) {
            const std::uint8_t* bytes = block.Data() + blockStart;
            blockStart += count;
            position += count;
            return ByteSpan(bytes, count);
        }
        ReadBytesAcrossRefills(spare, count);
        return spare;
    }
    // Reads count bytes into bytes (resized to count). The vector is assigned from the
    // block, never resized up first: growing its size within the capacity would
    // zero-fill every byte about to be read.
    void ReadBytes(ByteVector& bytes, std::uint32_t count)
    {
        if (count <= blockEnd - blockStart) {
            const std::uint8_t* from = block.Data() + blockStart;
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

private:
    // ReadBytes's path for bytes not all buffered.
    void ReadBytesAcrossRefills(ByteVector& bytes, std::uint32_t count);
    // Read's path for bytes not all buffered; does not count them in position.
    void ReadAcrossRefills(std::uint8_t* data, std::uint32_t count);
    // Refills the block from the file; false at the end of input.
    // REQUIRES: the buffered bytes are all consumed.
    bool FillBlock();

    // The file is unbuffered and read in whole blocks into block[blockStart, blockEnd).
    IOBuffer block;
    std::size_t blockStart = 0;
    std::size_t blockEnd = 0;
    std::ifstream file;
    std::uint64_t position = 0;
};

} // namespace Ravik
