#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Ravik {

// One read-only private mapping of part of a file. A file that shrinks under the mapping
// would make reads of the pages it lost raise SIGBUS; a process-wide handler maps zero
// pages over the rest of the window instead, so those bytes read as 0, as bytes past the
// end of input do. A fault outside every window goes to the handler there was before.
class MappedWindow {
public:
    MappedWindow() = default;
    ~MappedWindow() { Unmap(); }

    MappedWindow(const MappedWindow&) = delete;
    MappedWindow& operator=(const MappedWindow&) = delete;

    // Replaces the mapping with length bytes of fd from offset; false (and nothing mapped)
    // when the system refuses, or too many windows are mapped at once.
    // populate: the pages are mapped at once (a window read front to back), not at the
    // first touch of each (a window read here and there).
    // REQUIRES: offset is a multiple of PageSize(); length > 0.
    bool Map(int fd, std::uint64_t offset, std::size_t length, bool populate = true);
    void Unmap();

    const std::uint8_t* Data() const { return address; }
    std::size_t Size() const { return length; }

    // True when the file shrank under the window and some of its pages read as 0.
    // Inline: the reader asks after every tag.
    bool PagesLost() const { return lostPages != nullptr && lostPages->load(); }
    // Where in the window the first page that read as 0 starts. REQUIRES: PagesLost().
    std::size_t LostFrom() const;

    static std::size_t PageSize();

private:
    const std::uint8_t* address = nullptr;
    std::size_t length = 0;
    int slot = -1; // in the handler's table of mapped windows
    const std::atomic<bool>* lostPages = nullptr; // the handler's flag for that slot
};

} // namespace Ravik
