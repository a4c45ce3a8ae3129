/*
 * Opens a directory entry for access only after an O_PATH descriptor has shown it to be a regular
 * file, then checks that both descriptors reach the same file.
 */
#include "util/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Ravik {

int OpenRegularAt(int directory, const std::string& name, int flags, struct stat& status)
{
    const int located = ::openat(directory, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (located < 0) {
        return -1;
    }
    int descriptor = -1;
    int error = 0;
    if (::fstat(located, &status) != 0) {
        error = errno;
    } else if (S_ISLNK(status.st_mode)) {
        error = ELOOP;
    } else if (!S_ISREG(status.st_mode)) {
        error = EINVAL;
    } else {
        // This path leads to the file already located, even if the name has since passed to
        // another.
        const std::string self = "/proc/self/fd/" + std::to_string(located);
        descriptor = ::open(self.c_str(), flags | O_NOCTTY | O_CLOEXEC);
        if (descriptor < 0 && errno == ENOENT) {
            // No /proc: the name itself, never through a link, and only the entry located.
            descriptor = ::openat(directory, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        }
        // located is still open here, so its inode number cannot have been reused by a new file.
        struct stat opened;
        if (descriptor < 0) {
            error = errno;
        } else if (::fstat(descriptor, &opened) != 0 || opened.st_dev != status.st_dev
                   || opened.st_ino != status.st_ino) {
            error = EINVAL;
        } else {
            // The fallback opens with O_NONBLOCK so as not to hang on a FIFO; it is cleared for
            // the caller's reads and writes.
            const int current = ::fcntl(descriptor, F_GETFL);
            if (current >= 0 && (current & O_NONBLOCK) != 0) {
                (void)::fcntl(descriptor, F_SETFL, current & ~O_NONBLOCK);
            }
        }
        if (error != 0 && descriptor >= 0) {
            (void)::close(descriptor);
            descriptor = -1;
        }
    }
    (void)::close(located);
    // Set after the closes, which may change errno.
    errno = error;
    return error == 0 ? descriptor : -1;
}

} // namespace Ravik
