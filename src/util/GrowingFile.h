#pragma once

#include "util/SourceLength.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>

#include <sys/types.h>

namespace Ravik {

// A file that is still being written (a recorder's): asked for bytes past its end, waits
// for it to grow, looking a few times a second. It has ended when it has not grown for
// quietTime, when another file has taken its path (a recorder that moved on to the next
// one), or when stop is set; from then on it is as long as it is.
class GrowingFile : public SourceLength::Growth {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds pollInterval{50};

    // descriptor: the open file, still owned by its reader. stop must outlive the object.
    GrowingFile(const std::string& path, int descriptor, Clock::duration quietTime,
                const volatile std::sig_atomic_t& stop);

    std::uint64_t Await(std::uint64_t end) override;
    bool Ended() const { return ended; }

private:
    // The open file's size now; false when it cannot be told.
    bool Size(std::uint64_t& size) const;
    // Whether the path still names the open file.
    bool StillAtPath() const;

    const std::string path;
    const int descriptor;
    const Clock::duration quietTime;
    const volatile std::sig_atomic_t& stop;
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t lastSize = 0;
    Clock::time_point lastGrowth;
    bool ended = false;
};

} // namespace Ravik
