#include "demux/SourceFile.h"

#include "writer/Messages.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ravik {

namespace {

// The reason a source of this kind is refused, or null for a regular file.
const char* Refusal(const struct stat& status)
{
    if (S_ISDIR(status.st_mode)) {
        return std::strerror(EISDIR);
    }
    if (!S_ISREG(status.st_mode)) {
        return Messages::notARegularFile;
    }
    return nullptr;
}

} // namespace

// The source is looked at before it is opened: the path is resolved, the entry it leads
// to must be a regular file, and only that entry is opened (O_PATH, which opens no
// device, then a reopen through /proc that cannot land elsewhere). A device, FIFO or
// socket is refused without an open of any kind, so a link in an archive cannot make the
// program act on one.
int OpenSourceFile(const std::string& path, std::uint64_t& size)
{
    const auto refuse = [&path](const char* reason) { throw InputError(Messages::CannotRead(path, reason)); };
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        refuse(std::strerror(errno));
    }
    const std::string target = resolved;
    std::free(resolved);
    struct stat checked;
    if (::lstat(target.c_str(), &checked) != 0) {
        refuse(std::strerror(errno));
    }
    if (const char* refusal = Refusal(checked)) {
        refuse(refusal);
    }
    // The entry itself, located without being opened (O_PATH opens no device); what it is
    // now decides, and only that inode is opened.
    const int located = ::open(target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (located < 0) {
        refuse(std::strerror(errno));
    }
    struct stat status;
    int descriptor = -1;
    const char* refusal = nullptr;
    if (::fstat(located, &status) != 0) {
        refusal = std::strerror(errno);
    } else if ((refusal = Refusal(status)) == nullptr) {
        const std::string self = "/proc/self/fd/" + std::to_string(located);
        descriptor = ::open(self.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
        if (descriptor < 0 && errno == ENOENT) {
            // No /proc: the checked name itself, never through a link.
            descriptor = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        }
        struct stat opened;
        if (descriptor < 0) {
            refusal = std::strerror(errno);
        } else if (::fstat(descriptor, &opened) != 0 || opened.st_dev != status.st_dev || opened.st_ino != status.st_ino
                   || !S_ISREG(opened.st_mode)) {
            refusal = Messages::sourceChangedWhileOpened;
        } else {
            const int flags = ::fcntl(descriptor, F_GETFL);
            if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
                refusal = std::strerror(errno);
            }
            status = opened;
        }
    }
    (void)::close(located);
    if (refusal != nullptr) {
        const std::string message = Messages::CannotRead(path, refusal);
        if (descriptor >= 0) {
            (void)::close(descriptor);
        }
        throw InputError(message);
    }
    size = static_cast<std::uint64_t>(status.st_size);
    return descriptor;
}

std::uint64_t CheckStandardInput()
{
    if (isatty(STDIN_FILENO) == 1) {
        throw InputError(Messages::standardInputIsATerminal);
    }
    struct stat status;
    if (fstat(STDIN_FILENO, &status) != 0) {
        throw InputError(Messages::CannotRead(standardInputPath, std::strerror(errno)));
    }
    // Directories and character devices such as /dev/null end here.
    if (!S_ISFIFO(status.st_mode) && !S_ISSOCK(status.st_mode) && !S_ISREG(status.st_mode)) {
        throw InputError(Messages::CannotRead(standardInputPath, Messages::notAPipe));
    }
    return 0;
}

} // namespace Ravik
