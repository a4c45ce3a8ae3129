#pragma once

#include <cstddef>
#include <cstdint>

namespace Ravik {

// An unnamed temporary file in $TMPDIR (or /tmp), gone with the process however it ends:
// where what the program keeps of a long stream goes past its memory budget. Created on
// the first write, written and read at given offsets in large pieces.
class UnnamedFile {
public:
    UnnamedFile() = default;
    ~UnnamedFile();
    UnnamedFile(const UnnamedFile&) = delete;
    UnnamedFile& operator=(const UnnamedFile&) = delete;

    // False when no file can be made or the bytes cannot be written (no room): the
    // caller keeps them. Bytes written before stay readable.
    bool Write(const void* data, std::size_t size, std::uint64_t offset);
    // Reads bytes written before. Throws OutputError (naming the folder) on a failure.
    void Read(void* data, std::size_t size, std::uint64_t offset) const;

private:
    int fd = -1;
    bool unavailable = false; // no file could be made
};

} // namespace Ravik
