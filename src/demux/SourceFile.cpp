#include "demux/SourceFile.h"

#include "writer/Messages.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Ravik {

std::uint64_t CheckSourceFile(const std::string& path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        throw InputError(Messages::CannotRead(path, std::strerror(errno)));
    }
    if (S_ISDIR(status.st_mode)) {
        throw InputError(Messages::CannotRead(path, std::strerror(EISDIR)));
    }
    if (!S_ISREG(status.st_mode)) {
        throw InputError(Messages::CannotRead(path, Messages::notARegularFile));
    }
    // Opened once here for the system's verdict on permissions; non-blocking in case the
    // path was replaced by a FIFO since the stat.
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        throw InputError(Messages::CannotRead(path, std::strerror(errno)));
    }
    close(descriptor);
    return static_cast<std::uint64_t>(status.st_size);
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
    if (!S_ISFIFO(status.st_mode) && !S_ISSOCK(status.st_mode) && !S_ISREG(status.st_mode)) {
        throw InputError(Messages::CannotRead(standardInputPath, Messages::notAPipe));
    }
    return 0;
}

} // namespace Ravik
