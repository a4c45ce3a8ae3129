#include "util/OutputFile.h"

#include "util/Digest.h"
#include "util/OutputError.h"
#include "util/OutputFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ravik {

namespace {

// The directory of path, opened for the calls relative to it ("." without a '/').
int OpenDirectoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

} // namespace

OutputFile::OutputFile() : buffer(bufferSize), capacity(bufferSize) {}

OutputFile::OutputFile(const std::string& path, Placement placement) : OutputFile()
{
    Open(path, placement);
}

OutputFile::~OutputFile()
{
    digest.reset();
    if (folder) {
        folder->Unfollow(*this);
    }
    Discard();
}

void OutputFile::Open(const std::string& path, Placement placement)
{
    fill = 0;
    bufferOffset = 0;
    refused = false;
    this->path = path;
    name = OutputFolder::FileName(path);
    folder = placement == Placement::withTheRun ? OutputFolder::Holding(path) : nullptr;
    digestLog = placement == Placement::withTheRun ? DigestLog::Current() : nullptr;
    digest = digestLog ? std::make_unique<Digest>(digestLog->Algorithm()) : nullptr;
    digestedEnd = fileEnd = 0;
    rewritten = false;
    if (!folder) {
        if (ownDirectory >= 0) {
            (void)::close(ownDirectory);
        }
        ownDirectory = OpenDirectoryOf(path);
        if (ownDirectory < 0) {
            throw OutputError(OutputError::Action::Create, path, errno);
        }
        capacity = buffer.Size();
        Create(ownDirectory);
        return;
    }
    capacity = 0;
}

void OutputFile::OpenIn(int directory, const std::string& path)
{
    fill = 0;
    bufferOffset = 0;
    refused = false;
    this->path = path;
    name = OutputFolder::FileName(path);
    folder = nullptr;
    if (ownDirectory >= 0) {
        (void)::close(ownDirectory);
    }
    ownDirectory = ::fcntl(directory, F_DUPFD_CLOEXEC, 0);
    if (ownDirectory < 0) {
        throw OutputError(OutputError::Action::Create, path, errno);
    }
    capacity = buffer.Size();
    Create(ownDirectory);
}

void OutputFile::Decide()
{
    capacity = buffer.Size();
    folder->Unfollow(*this);
    if (folder->Admit(path)) {
        Create(folder->Descriptor());
    } else {
        refused = true;
    }
    folder->Decided(path, !refused);
}

void OutputFile::AdmitAfter(const std::string& leaderPath, bool whenDeclined)
{
    if (folder && capacity == 0) {
        folder->Follow(leaderPath, *this, whenDeclined);
    }
}

void OutputFile::Abandon()
{
    Discard();
    capacity = buffer.Size();
}

void OutputFile::Create(int directory)
{
    // The file that is replaced lends its permission bits, never setuid, setgid or sticky
    // (a private file stays private); a new file gets 0666 less the umask. The temporary
    // file has them from its creation: nobody may open it who may not open the result.
    struct stat existing;
    const bool replaces = ::fstatat(directory, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0
                          && S_ISREG(existing.st_mode);
    const mode_t mode = replaces ? existing.st_mode & 0777 : 0666;
    // A name this process made already (an earlier segment of the same name) is passed over.
    const unsigned attempts = 100;
    const std::size_t nameMax = OutputFolder::NameMax(directory);
    for (unsigned attempt = 0; attempt < attempts; ++attempt) {
        temporaryName = OutputFolder::TemporaryName(name, OutputFolder::RunToken(), attempt, nameMax);
        descriptor = ::openat(directory, temporaryName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              mode);
        if (descriptor >= 0 || errno != EEXIST) {
            break;
        }
    }
    if (descriptor >= 0 && folder && descriptor >= folder->DescriptorCeiling()) {
        // Past the reserve: as if the limit were reached.
        (void)::close(descriptor);
        (void)::unlinkat(directory, temporaryName.c_str(), 0);
        descriptor = -1;
        errno = EMFILE;
    }
    if (descriptor < 0) {
        const int error = errno;
        temporaryName.clear();
        throw OutputError(OutputError::Action::Create, path, error);
    }
    // The umask may have taken bits the replaced file has; the file is still empty.
    struct stat created;
    if (replaces && ::fstat(descriptor, &created) == 0 && (created.st_mode & 0777) != mode) {
        (void)::fchmod(descriptor, mode);
    }
}

void OutputFile::WriteLarge(const std::uint8_t* data, std::size_t size)
{
    if (capacity == 0) {
        Decide();
        if (size <= capacity - fill) {
            std::memcpy(buffer.Data() + fill, data, size);
            fill += size;
            return;
        }
    }
    // Top the buffer up and write it whole, then whole buffers straight from data;
    // the rest waits in the buffer.
    const std::size_t topUp = buffer.Size() - fill;
    std::memcpy(buffer.Data() + fill, data, topUp);
    fill += topUp;
    data += topUp;
    size -= topUp;
    Flush();
    while (size >= buffer.Size()) {
        WriteDirect(data, buffer.Size(), bufferOffset);
        bufferOffset += buffer.Size();
        data += buffer.Size();
        size -= buffer.Size();
    }
    if (size != 0) {
        std::memcpy(buffer.Data(), data, size);
        fill = size;
    }
}

void OutputFile::Flush()
{
    if (fill != 0) {
        WriteAt(buffer.Data(), fill, bufferOffset);
        bufferOffset += fill;
        fill = 0;
    }
}

void OutputFile::WriteAt(const std::uint8_t* data, std::size_t size, std::uint64_t offset)
{
    if (descriptor < 0) {
        return;
    }
    if (digest) {
        Digested(data, size, offset);
    }
    // A short write is followed by another, which then reports why (a full disk).
    while (size != 0) {
        const ssize_t written = ::pwrite(descriptor, data, size, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw OutputError(OutputError::Action::Write, path, errno);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
}

void OutputFile::Digested(const std::uint8_t* data, std::size_t size, std::uint64_t offset)
{
    if (offset == digestedEnd && !rewritten) {
        digest->Update(data, size);
        digestedEnd += size;
    } else {
        rewritten = true;
    }
    fileEnd = std::max<std::uint64_t>(fileEnd, offset + size);
}

void OutputFile::RecordDigest(int directory)
{
    if (!digest) {
        return;
    }
    if (rewritten) {
        // Read back once: the writer filled in bytes it had written before.
        digest = std::make_unique<Digest>(digestLog->Algorithm());
        const int reader = ::openat(directory, temporaryName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (reader < 0) {
            throw OutputError(OutputError::Action::Write, path, errno);
        }
        std::uint64_t offset = 0;
        while (offset < fileEnd) {
            const ssize_t got = ::pread(reader, buffer.Data(), buffer.Size(), static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                const int error = got < 0 ? errno : EIO;
                (void)::close(reader);
                throw OutputError(OutputError::Action::Write, path, error);
            }
            digest->Update(buffer.Data(), static_cast<std::size_t>(got));
            offset += static_cast<std::uint64_t>(got);
        }
        (void)::close(reader);
    }
    digestLog->Record(path, fileEnd, digest->Hex());
    digest.reset();
}

// The caller's memory may be a window of a mapped source that lost pages to a shrink:
// the system then refuses the write (EFAULT) instead of faulting. The rest goes through
// the buffer, whose copy reads the lost pages as the window's handler gives them (zeros),
// and the reader, seeing the pages lost, ends the walk there as at any shrink: a shrink
// of the source is never an output error that removes the run's files.
// REQUIRES: nothing buffered.
void OutputFile::WriteDirect(const std::uint8_t* data, std::size_t size, std::uint64_t offset)
{
    if (descriptor < 0) {
        return;
    }
    while (size != 0) {
        const ssize_t written = ::pwrite(descriptor, data, size, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && errno == EFAULT) {
            while (size != 0) {
                const std::size_t piece = std::min(size, buffer.Size());
                std::memcpy(buffer.Data(), data, piece);
                WriteAt(buffer.Data(), piece, offset);
                data += piece;
                size -= piece;
                offset += piece;
            }
            return;
        }
        if (written < 0) {
            throw OutputError(OutputError::Action::Write, path, errno);
        }
        if (digest) {
            Digested(data, static_cast<std::size_t>(written), offset);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
}

void OutputFile::Seek(std::uint64_t offset)
{
    Flush();
    bufferOffset = offset;
}

std::uint64_t OutputFile::OpenGapAtStart(std::uint64_t needed)
{
    Flush();
    bufferOffset = 0;
    struct stat status = {};
    if (descriptor < 0 || needed == 0) {
        return needed;
    }
    if (::fstat(descriptor, &status) != 0) {
        throw OutputError(OutputError::Action::Write, path, errno);
    }
    const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
    const std::uint64_t block = status.st_blksize > 0 ? static_cast<std::uint64_t>(status.st_blksize) : 4096;
    const std::uint64_t blocks = (needed + block - 1) / block * block;
    if (size != 0 && ::fallocate(descriptor, FALLOC_FL_INSERT_RANGE, 0, static_cast<off_t>(blocks)) == 0) {
        return blocks;
    }
    // The buffer's pages carry the copy, a buffer at a time from the end.
    std::uint64_t end = size;
    while (end != 0) {
        const std::size_t length = static_cast<std::size_t>(std::min(end, std::uint64_t{bufferSize}));
        const std::uint64_t start = end - length;
        std::size_t done = 0;
        while (done < length) {
            const ssize_t got = ::pread(descriptor, buffer.Data() + done, length - done, static_cast<off_t>(start + done));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                throw OutputError(OutputError::Action::Write, path, got < 0 ? errno : EIO);
            }
            done += static_cast<std::size_t>(got);
        }
        WriteAt(buffer.Data(), length, start + needed);
        end = start;
    }
    return needed;
}

void OutputFile::Close()
{
    if (descriptor >= 0) {
        Flush();
        RecordDigest(folder ? folder->Descriptor() : ownDirectory);
        if (folder) {
            const int complete = descriptor;
            const std::string temporary = temporaryName;
            descriptor = -1;
            temporaryName.clear();
            folder->Hold(complete, temporary, name, path);
        } else {
            const int closed = ::close(descriptor);
            descriptor = -1;
            // A close interrupted by a signal has still closed the file.
            if (closed != 0 && errno != EINTR) {
                throw OutputError(OutputError::Action::Close, path, errno);
            }
            PutInPlace();
            temporaryName.clear();
            (void)::close(ownDirectory);
            ownDirectory = -1;
        }
    }
    // Later writes are dropped; a file that never had a byte is never made.
    capacity = buffer.Size();
    fill = 0;
}

// An earlier file of the name is exchanged with the new one and then removed: a rename
// over it would make ext4 write the new file's blocks out at once (auto_da_alloc), about
// half a millisecond per report on a run of small files. Without a file to exchange with,
// or where the filesystem cannot exchange, a plain rename.
void OutputFile::PutInPlace()
{
    struct stat entry;
    if (::fstatat(ownDirectory, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(entry.st_mode)) {
        throw OutputError(OutputError::Action::Create, path, EISDIR);
    }
    if (::renameat2(ownDirectory, temporaryName.c_str(), ownDirectory, name.c_str(), RENAME_EXCHANGE) == 0) {
        (void)::unlinkat(ownDirectory, temporaryName.c_str(), 0);
        return;
    }
    if (::renameat(ownDirectory, temporaryName.c_str(), ownDirectory, name.c_str()) != 0) {
        throw OutputError(OutputError::Action::Create, path, errno);
    }
}

void OutputFile::Discard()
{
    if (descriptor >= 0) {
        (void)::close(descriptor);
        descriptor = -1;
    }
    if (!temporaryName.empty()) {
        (void)::unlinkat(folder ? folder->Descriptor() : ownDirectory, temporaryName.c_str(), 0);
        temporaryName.clear();
    }
    if (ownDirectory >= 0) {
        (void)::close(ownDirectory);
        ownDirectory = -1;
    }
    fill = 0;
}

} // namespace Ravik
