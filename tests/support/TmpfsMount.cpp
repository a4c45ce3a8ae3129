/*
 * Mounts a size-limited tmpfs for the lifetime of an object, recording a refusal instead of
 * throwing.
 */
#include "support/TmpfsMount.h"

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

namespace Ravik {
namespace Test {

TmpfsMount::TmpfsMount(const std::string& directory, std::uint64_t sizeBytes) : directory(directory)
{
    const std::string options = "size=" + std::to_string(sizeBytes) + ",mode=0755";
    mounted = ::mount("tmpfs", directory.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    if (!mounted) {
        reason = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    }
}

TmpfsMount::~TmpfsMount()
{
    // Without a mount of its own there is nothing to undo. MNT_DETACH lets the unmount succeed
    // while files there are still open.
    if (mounted) {
        ::umount2(directory.c_str(), MNT_DETACH);
    }
}

} // namespace Test
} // namespace Ravik
