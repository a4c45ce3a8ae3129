/*
 * Sets up process-wide state that the rest of the run inherits: the three standard descriptors,
 * the handling of SIGPIPE and the open-file limit.
 */
#include "app/StandardStreams.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace Ravik {

void PrepareStandardStreams()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        // EBADF means the descriptor is closed; other errors leave it alone.
        if (::fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) {
            // The lowest free number is this one: the lower ones are open by now.
            const int opened = ::open("/dev/null", O_RDONLY);
            if (opened >= 0 && opened != descriptor) {
                ::dup2(opened, descriptor);
                ::close(opened);
            }
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
}

void RaiseOpenFileLimit()
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        // A process may raise its soft limit to the hard one without privileges; on failure the
        // old limit stays.
        limit.rlim_cur = limit.rlim_max;
        (void)::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace Ravik
