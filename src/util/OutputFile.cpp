#include "util/OutputFile.h"

#include "util/OutputError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ravik {

namespace {

// ".clip.avi.<pid>.<attempt>.tmp" in the directory of path.
std::string TemporaryPath(const std::string& path, unsigned attempt)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, nameStart) + "." + path.substr(nameStart) + "." + std::to_string(getpid()) + "."
           + std::to_string(attempt) + ".tmp";
}

} // namespace

OutputFile::OutputFile() : buffer(bufferSize) {}

OutputFile::OutputFile(const std::string& path) : OutputFile()
{
    Open(path);
}

OutputFile::~OutputFile()
{
    Discard();
}

void OutputFile::Open(const std::string& path)
{
    fill = 0;
    bufferOffset = 0;
    this->path = path;
    // A name left by a stopped run with the same process id is passed over, not reused.
    const unsigned attempts = 100;
    for (unsigned attempt = 0; attempt < attempts; ++attempt) {
        temporaryPath = TemporaryPath(path, attempt);
        descriptor = ::open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor >= 0 || errno != EEXIST) {
            break;
        }
    }
    if (descriptor < 0) {
        const int error = errno;
        temporaryPath.clear();
        throw OutputError(OutputError::Action::Create, path, error);
    }
    // The file that is replaced keeps its permissions (a private file stays private).
    struct stat existing;
    if (::lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        (void)::fchmod(descriptor, existing.st_mode & 07777);
    }
}

void OutputFile::WriteLarge(const std::uint8_t* data, std::size_t size)
{
    // Top the buffer up and write it whole, then whole buffers straight from data;
    // the rest waits in the buffer.
    const std::size_t topUp = buffer.Size() - fill;
    std::memcpy(buffer.Data() + fill, data, topUp);
    fill += topUp;
    data += topUp;
    size -= topUp;
    Flush();
    const std::size_t direct = size - size % buffer.Size();
    if (direct != 0) {
        WriteAt(data, direct, bufferOffset);
        bufferOffset += direct;
        data += direct;
        size -= direct;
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

void OutputFile::Seek(std::uint64_t offset)
{
    Flush();
    bufferOffset = offset;
}

void OutputFile::Close()
{
    if (descriptor >= 0) {
        Flush();
        const int closed = ::close(descriptor);
        descriptor = -1;
        // A close interrupted by a signal has still closed the file.
        if (closed != 0 && errno != EINTR) {
            throw OutputError(OutputError::Action::Close, path, errno);
        }
        if (::rename(temporaryPath.c_str(), path.c_str()) != 0) {
            throw OutputError(OutputError::Action::Create, path, errno);
        }
        temporaryPath.clear();
    }
    fill = 0;
}

void OutputFile::Discard()
{
    if (descriptor >= 0) {
        (void)::close(descriptor);
        descriptor = -1;
    }
    if (!temporaryPath.empty()) {
        (void)::unlink(temporaryPath.c_str());
        temporaryPath.clear();
    }
    fill = 0;
}

} // namespace Ravik
