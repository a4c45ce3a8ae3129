/*
 * Turns a path or standard input into a checked source, or throws an InputError carrying the
 * reason. Both functions judge the open descriptor through fstat; the path itself is looked up
 * again only after a failed open, to word the error.
 */
#include "demux/SourceFile.h"

#include "writer/Messages.h"

#include <cerrno>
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

int OpenSourceFile(const std::string& path, std::uint64_t& size)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) {
        // Saved first, because the stat below may overwrite errno.
        const int reason = errno;
        // A directory or special file that may not be read is refused for what it is.
        struct stat status;
        const char* refusal = stat(path.c_str(), &status) == 0 ? Refusal(status) : nullptr;
        throw InputError(Messages::CannotRead(path, refusal != nullptr ? refusal : std::strerror(reason)));
    }
    struct stat status;
    const char* refusal = fstat(descriptor, &status) == 0 ? Refusal(status) : std::strerror(errno);
    if (refusal == nullptr) {
        // F_SETFL replaces the whole set of status flags, so the current ones are read first and
        // only O_NONBLOCK is cleared.
        const int flags = fcntl(descriptor, F_GETFL);
        if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            refusal = std::strerror(errno);
        }
    }
    if (refusal != nullptr) {
        // The text from strerror may sit in a buffer that later calls reuse, so it is copied into
        // the message before close.
        const std::string message = Messages::CannotRead(path, refusal);
        close(descriptor);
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
