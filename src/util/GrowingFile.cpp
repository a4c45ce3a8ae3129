#include "util/GrowingFile.h"

#include <cerrno>
#include <ctime>

#include <sys/stat.h>

namespace Ravik {

constexpr std::chrono::milliseconds GrowingFile::pollInterval;

GrowingFile::GrowingFile(const std::string& path, int descriptor, Clock::duration quietTime,
                         const volatile std::sig_atomic_t& stop)
    : path(path), descriptor(descriptor), quietTime(quietTime), stop(stop), lastGrowth(Clock::now())
{
    struct stat status;
    if (descriptor >= 0 && fstat(descriptor, &status) == 0) {
        device = status.st_dev;
        inode = status.st_ino;
        lastSize = static_cast<std::uint64_t>(status.st_size);
    } else {
        ended = true;
    }
}

bool GrowingFile::Size(std::uint64_t& size) const
{
    struct stat status;
    if (fstat(descriptor, &status) != 0) {
        return false;
    }
    size = static_cast<std::uint64_t>(status.st_size);
    return true;
}

bool GrowingFile::StillAtPath() const
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 && status.st_dev == device && status.st_ino == inode;
}

std::uint64_t GrowingFile::Await(std::uint64_t end)
{
    for (;;) {
        std::uint64_t size = lastSize;
        if (!ended && !Size(size)) {
            ended = true;
        }
        if (size > lastSize) {
            lastSize = size;
            lastGrowth = Clock::now();
        }
        if (ended || lastSize >= end) {
            return lastSize;
        }
        // Replaced: what the old file got up to now is all of it. A last look at the size
        // first, in case it grew just before the new file took its place.
        if (stop != 0 || !StillAtPath() || Clock::now() - lastGrowth >= quietTime) {
            ended = true;
            if (Size(size) && size > lastSize) {
                lastSize = size;
            }
            return lastSize;
        }
        // A signal ends the sleep early; the loop then sees stop.
        const std::chrono::nanoseconds interval = pollInterval;
        struct timespec pause = {0, static_cast<long>(interval.count())};
        nanosleep(&pause, nullptr);
    }
}

} // namespace Ravik
