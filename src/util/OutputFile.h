#pragma once

#include "util/ByteSpan.h"
#include "util/IOBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace Ravik {

// One byte-exact output file, written through a 128 KiB page-aligned buffer of its
// own. Pieces are copied into the buffer and the file is written a whole buffer at
// a time: no small piece costs a system call, and a stream of 40 KB payloads
// written one call each takes over 1.5 times as long as the same bytes in 128 KiB
// blocks (much larger blocks fall out of the L2 cache and are slower again). What
// does not fit goes from the caller's memory to the file in whole-buffer multiples.
// As with a file stream, failures to open, write, position or close the file are
// not reported: the stream keeps its failed state and later writes do nothing.
class OutputFile {
public:
    static const std::size_t bufferSize = 128 * 1024;

    // Not open: what is written before Open is dropped.
    OutputFile();
    // Creates or truncates the file.
    explicit OutputFile(const std::string& path);
    // Writes what is buffered and closes the file, unless Close has.
    ~OutputFile();

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(const void* data, std::size_t size)
    {
        if (size > buffer.Size() - fill) {
            WriteLarge(static_cast<const std::uint8_t*>(data), size);
        } else if (size != 0) {
            std::memcpy(buffer.Data() + fill, data, size);
            fill += size;
        }
    }
    void Write(ByteSpan bytes) { Write(bytes.data(), bytes.size()); }
    // Room for size bytes at the end of what is buffered, for the caller to fill before
    // the next call, so that a small frame and its header are built in place; nullptr
    // when they do not fit (Write them instead).
    std::uint8_t* Extend(std::size_t size)
    {
        if (size > buffer.Size() - fill) {
            return nullptr;
        }
        std::uint8_t* room = buffer.Data() + fill;
        fill += size;
        return room;
    }

    // Creates or truncates the file. REQUIRES: not open yet.
    void Open(const std::string& path);
    // Writes what is buffered, then places the next write at offset from the start.
    void Seek(std::uint64_t offset);
    // File offset of the next byte written: what was written before and what is buffered.
    std::uint64_t Position() const { return bufferOffset + fill; }
    // Writes what is buffered and closes the file; later writes do nothing.
    void Close();
    bool IsOpen() const { return file.is_open(); }

private:
    // REQUIRES: size > buffer.Size() - fill.
    void WriteLarge(const std::uint8_t* data, std::size_t size);
    void Flush();

    IOBuffer buffer;
    std::size_t fill = 0;
    std::uint64_t bufferOffset = 0; // file offset of the buffer's first byte
    std::ofstream file;             // unbuffered: every write goes to the file at once
};

} // namespace Ravik
