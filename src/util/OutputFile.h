#pragma once

#include "util/ByteSpan.h"
#include "util/IOBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace Ravik {

// One byte-exact output file, written through a 128 KiB page-aligned buffer of its
// own. Pieces are copied into the buffer and the file is written a whole buffer at
// a time: no small piece costs a system call, and a stream of 40 KB payloads
// written one call each takes over 1.5 times as long as the same bytes in 128 KiB
// blocks (much larger blocks fall out of the L2 cache and are slower again). What
// does not fit goes from the caller's memory to the file in whole-buffer multiples.
//
// The bytes go to a new temporary file beside the final name (".clip.avi.<pid>.<n>.tmp"
// in the same directory, created exclusively, never through a link), which Close
// renames into place: an existing file is only ever replaced by a complete new one,
// a link at the path is replaced rather than written through, and of two runs writing
// the same name one run's file wins whole. A file destroyed before Close is removed.
// Every failure to create, write, close or rename throws OutputError naming the final path.
class OutputFile {
public:
    static const std::size_t bufferSize = 128 * 1024;

    // Not open: what is written before Open is dropped.
    OutputFile();
    // Opens a temporary file for path. Throws OutputError.
    explicit OutputFile(const std::string& path);
    // Removes the temporary file unless Close has put it into place.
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

    // Creates the temporary file for path; a regular file already at path lends it its
    // permission bits. REQUIRES: not open yet. Throws OutputError.
    void Open(const std::string& path);
    // Writes what is buffered, then places the next write at offset from the start.
    void Seek(std::uint64_t offset);
    // File offset of the next byte written: what was written before and what is buffered.
    std::uint64_t Position() const { return bufferOffset + fill; }
    // Writes what is buffered, closes the file and renames it to its final path; later
    // writes do nothing. Throws OutputError (the temporary file is then removed).
    void Close();
    bool IsOpen() const { return descriptor >= 0; }

private:
    // REQUIRES: size > buffer.Size() - fill.
    void WriteLarge(const std::uint8_t* data, std::size_t size);
    void Flush();
    // Writes size bytes at offset; writes nothing when not open.
    void WriteAt(const std::uint8_t* data, std::size_t size, std::uint64_t offset);
    // Closes and removes the temporary file, if any; reports nothing.
    void Discard();

    IOBuffer buffer;
    std::size_t fill = 0;
    std::uint64_t bufferOffset = 0; // file offset of the buffer's first byte
    int descriptor = -1;            // written at explicit offsets: a seek costs no system call
    std::string path;               // the final name
    std::string temporaryPath;
};

} // namespace Ravik
