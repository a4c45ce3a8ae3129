/*
 * Keeps bytes on disk behind one descriptor, which the first Write opens and later calls and the
 * destructor share. Write and Read pass their offset to pwrite and pread each time, so neither
 * depends on a file position the other has moved. A failed open is remembered and not tried again.
 */
#include "util/UnnamedFile.h"

#include "util/OutputError.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace Ravik {

namespace {

std::string TemporaryFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// -1 when no file can be made.
int OpenUnnamed()
{
    const std::string folder = TemporaryFolder();
#ifdef O_TMPFILE
    const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        return fd;
    }
#endif
    // A file system without unnamed files: a unique name, removed at once.
    std::string name = folder + "/.tessaravine-XXXXXX";
    // mkostemp fills in the X's inside name, so unlink gets the real path; the open descriptor
    // keeps the data alive until it is closed.
    const int named = mkostemp(&name[0], O_CLOEXEC);
    if (named >= 0) {
        unlink(name.c_str());
    }
    return named;
}

} // namespace

UnnamedFile::~UnnamedFile()
{
    if (fd >= 0) {
        close(fd);
    }
}

bool UnnamedFile::Write(const void* data, std::size_t size, std::uint64_t offset)
{
    if (fd < 0 && !unavailable) {
        fd = OpenUnnamed();
        unavailable = fd < 0;
    }
    if (fd < 0) {
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = pwrite(fd, bytes, size, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        // pwrite may take fewer bytes than asked, so the next round continues with the rest.
        bytes += written;
        size -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
    return true;
}

void UnnamedFile::Read(void* data, std::size_t size, std::uint64_t offset) const
{
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = fd < 0 ? -1 : pread(fd, bytes, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // errno counts only after a failed pread; end of file (0) or no file gives EIO.
            throw OutputError(OutputError::Action::Write, TemporaryFolder(), got < 0 && fd >= 0 ? errno : EIO);
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
}

} // namespace Ravik
