#pragma once

#include <cstdint>
#include <string>

namespace Ravik {

// What a report left by an earlier run says about this run's source. It is read through
// the run's folder, only when it is a regular file of this user or root of at most
// maxSize bytes, and parsed keeping only the fields below: a planted or huge file costs
// a look at its size and owner, no more.
struct EarlierReport {
    static const std::uint64_t maxSize = 16 << 20;

    bool exists = false;
    // Owned by another user (not root): not believed, whatever it says.
    bool foreign = false;
    bool readable = false;   // a report of this program that this run believes
    bool sameSource = false; // it names this source: the same bytes of path, or the same file
    // "ok", naming this source by inode, size, modification and change time, and every
    // output it lists is still there with its recorded size.
    bool done = false;
    std::string otherSource; // the source it names, when another (its path's bytes)

    // The source as it is now: known false when it could not be looked at.
    struct Source {
        std::string path;
        bool known = false;
        std::uint64_t size = 0;
        std::int64_t modified = 0; // nanoseconds since the epoch
        std::int64_t changed = 0;  // the inode's change time, nanoseconds since the epoch
        std::uint64_t inode = 0;
        std::uint64_t device = 0; // not recorded: hosts sharing a folder see other numbers
    };
    // folder: the run's output folder; name: the report's name in it; prefix: what the
    // report's outputs' paths start with (the folder as the paths spell it, with a '/').
    static EarlierReport Read(int folder, const std::string& name, const std::string& prefix, const Source& source);
};

} // namespace Ravik
