#pragma once

#include <cstdint>
#include <string>

namespace Ravik {

// What a report left by an earlier run at a path says about this run's source.
struct EarlierReport {
    bool exists = false;
    bool readable = false;   // a report this program can read
    bool sameSource = false; // it names this source, by any spelling
    bool done = false;       // "ok", with the source's present size and modification time
    std::string otherSource; // the source it names, when another

    // The source as it is now: known false when it could not be looked at.
    struct Source {
        std::string path;
        bool known = false;
        std::uint64_t size = 0;
        std::int64_t modified = 0; // nanoseconds since the epoch
    };
    static EarlierReport Read(const std::string& reportPath, const Source& source);
};

} // namespace Ravik
