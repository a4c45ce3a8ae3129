#pragma once

#include <cstdint>
#include <string>

namespace Ravik {
namespace Test {

// A small tmpfs mounted on an existing directory for one test, so that a disk can be
// full on purpose; unmounted at the end. Mounting needs root (CAP_SYS_ADMIN): where it
// is refused, Mounted() is false and Reason() says why.
class TmpfsMount {
public:
    TmpfsMount(const std::string& directory, std::uint64_t sizeBytes);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool Mounted() const { return mounted; }
    const std::string& Reason() const { return reason; }

private:
    std::string directory;
    bool mounted = false;
    std::string reason;
};

} // namespace Test
} // namespace Ravik
