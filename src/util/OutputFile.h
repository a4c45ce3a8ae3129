#pragma once

#include "util/ByteSpan.h"
#include "util/IOBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace Ravik {

class Digest;
class DigestLog;
class OutputFolder;

// One byte-exact output file, written through a 128 KiB page-aligned buffer of its
// own. Pieces are copied into the buffer and the file is written a whole buffer at
// a time: no small piece costs a system call, and a stream of 40 KB payloads
// written one call each takes over 1.5 times as long as the same bytes in 128 KiB
// blocks (much larger blocks fall out of the L2 cache and are slower again). What
// does not fit goes from the caller's memory to the file a whole buffer per call, never
// more: the 5 MiB clusters of a Matroska file written in one call each took twice the
// system time of the same bytes in 128 KiB calls.
//
// The bytes go to a new temporary file beside the final name (see OutputFolder for its
// name; created exclusively, never through a link, with its final permission bits), which
// is put into place once complete: an existing file is only ever replaced by a complete
// new one, a link at the path is replaced rather than written through, and of two runs
// writing the same name one run's file wins whole. A file destroyed unfinished is removed.
//
// A path in a live OutputFolder is made at its first byte (or at Admit), when the folder
// admits it: an output that receives nothing makes no file and touches no existing one.
// Close hands it to the folder, whose Commit puts every file of the run into place. Any
// other path is created at Open and renamed into place by Close. The file's permission bits are those of the regular file
// it replaces, without setuid, setgid and sticky, or 0666 less the umask for a new one.
// Every failure to create, write, close or rename throws OutputError naming the final path.
//
// While a run has a DigestLog (--checksum), each of its files (withTheRun) is digested as
// its bytes are written, and Close records the digest. A file whose writer goes back to
// rewrite bytes (a header filled in at the end) is read back once at Close instead.
class OutputFile {
public:
    static const std::size_t bufferSize = 128 * 1024;

    // Not open: what is written before Open is dropped.
    OutputFile();
    // withTheRun: a path in a live OutputFolder waits for its commit; atOnce: the file is
    // created now and put into place by Close whatever the folder (a record of the run
    // itself, written while the run goes on and after it failed).
    enum class Placement { withTheRun, atOnce };
    // Opens a temporary file for path. Throws OutputError.
    explicit OutputFile(const std::string& path, Placement placement = Placement::withTheRun);
    // Removes the temporary file unless Close has put it into place.
    ~OutputFile();

    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(const void* data, std::size_t size)
    {
        if (size > capacity - fill) {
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
        if (size > capacity - fill) {
            return nullptr;
        }
        std::uint8_t* room = buffer.Data() + fill;
        fill += size;
        return room;
    }

    // Creates the temporary file for path, or in a live folder prepares it for its first
    // byte. REQUIRES: not open yet. Throws OutputError.
    void Open(const std::string& path, Placement placement = Placement::withTheRun);
    // Creates the temporary file for path in the folder open at directory (which stays the
    // caller's) and puts it into place there at Close: a record written at once, whatever
    // became of the folder's path since it was opened. Throws OutputError.
    void OpenIn(int directory, const std::string& path);
    // Makes the file now (in a live folder: when the folder admits it), for a file whose
    // first bytes come late but which is asked about in the order of the run. Throws OutputError.
    void Admit()
    {
        if (capacity == 0) {
            Decide();
        }
    }
    // Writes what is buffered, then places the next write at offset from the start.
    void Seek(std::uint64_t offset);
    // Moves every byte written so far up by a gap of at least needed bytes, for the caller
    // to fill (from Seek(0)); returns the gap's size. Where the file system inserts whole
    // blocks into a file (ext4, XFS) no byte is copied and the gap is a whole number of
    // blocks; elsewhere the bytes are copied, back to front, and the gap is needed bytes.
    // The next write goes to offset 0. Throws OutputError.
    std::uint64_t OpenGapAtStart(std::uint64_t needed);
    // File offset of the next byte written: what was written before and what is buffered.
    std::uint64_t Position() const { return bufferOffset + fill; }
    // Writes what is buffered, closes the file and renames it to its final path; later
    // writes do nothing. Throws OutputError (the temporary file is then removed).
    void Close();
    // In a live folder: asks about this file right after the output at leaderPath (a
    // timecode file after its stream's file), unless its own first byte comes first; with
    // whenDeclined also when that output is declined.
    void AdmitAfter(const std::string& leaderPath, bool whenDeclined);
    // Gives the file up: what was made is removed, an existing file stays as it was, later
    // writes are dropped.
    void Abandon();
    bool IsOpen() const { return descriptor >= 0; }
    // True once the folder has declined the file: its bytes are dropped.
    bool Refused() const { return refused; }

private:
    // REQUIRES: size > capacity - fill.
    void WriteLarge(const std::uint8_t* data, std::size_t size);
    // The first byte in a folder: asks the folder, then creates the file or refuses it.
    void Decide();
    // Creates the temporary file in the folder of directory.
    void Create(int directory);
    void Flush();
    // Renames the closed temporary file of a file without folder to its name.
    void PutInPlace();
    // WriteAt for the caller's memory, which may be a mapped source's.
    void WriteDirect(const std::uint8_t* data, std::size_t size, std::uint64_t offset);
    // Writes size bytes at offset; writes nothing when not open.
    void WriteAt(const std::uint8_t* data, std::size_t size, std::uint64_t offset);
    // Closes and removes the temporary file, if any; reports nothing.
    void Discard();
    // The bytes at offset go into the digest where they continue it.
    void Digested(const std::uint8_t* data, std::size_t size, std::uint64_t offset);
    // At Close, before the file is handed on: the digest of the whole file to the log.
    void RecordDigest(int directory);

    IOBuffer buffer;
    // The buffer's size once the file is made or refused; 0 while a folder's file waits for
    // its first byte, so that the first byte takes the slow path and nothing else checks.
    std::size_t capacity;
    std::size_t fill = 0;
    std::uint64_t bufferOffset = 0; // file offset of the buffer's first byte
    int descriptor = -1;            // written at explicit offsets: a seek costs no system call
    std::string path;               // the final path, as the user gave it
    std::string name;               // its name in the folder
    std::string temporaryName;
    OutputFolder* folder = nullptr; // the live folder of path
    bool refused = false;
    int ownDirectory = -1;          // outside a folder: the directory, opened for this file
    DigestLog* digestLog = nullptr; // with --checksum
    std::unique_ptr<Digest> digest;
    std::uint64_t digestedEnd = 0; // the digest holds the bytes before it
    std::uint64_t fileEnd = 0;     // the furthest byte written
    bool rewritten = false;        // bytes before digestedEnd were written again, or a hole was left
};

} // namespace Ravik
