#pragma once

#include "util/UnnamedFile.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace Ravik {

// One column of an MP4 track's sample table (sizes, runs of durations, chunk offsets...),
// gathered while the media data is written and read back once for the index at the end.
// Past blockEntries entries the oldest block moves to an unnamed temporary file, so memory
// does not grow with the length of the recording (hours of AAC are 1.5 M samples).
template <class Entry>
class Mp4SampleList {
    static_assert(std::is_trivially_copyable<Entry>::value, "entries are spilled as bytes");

public:
    static constexpr std::size_t blockEntries = 16384;

    void Add(const Entry& entry)
    {
        if (newest.capacity() == 0) {
            newest.reserve(blockEntries);
        }
        newest.push_back(entry);
        ++count;
        if (newest.size() == blockEntries
            && spill.Write(newest.data(), newest.size() * sizeof(Entry), spilled * sizeof(Entry))) {
            spilled += newest.size();
            newest.clear();
        }
    }
    std::uint64_t Count() const { return count; }
    bool Empty() const { return count == 0; }

    // Calls visit(const Entry*, std::size_t count) for the entries in order, a block at a time.
    // Throws OutputError when the spilled ones cannot be read back.
    template <class Visit>
    void ForEachBlock(Visit visit) const
    {
        std::vector<Entry> block(spilled == 0 ? 0 : blockEntries);
        for (std::uint64_t done = 0; done < spilled; done += blockEntries) {
            spill.Read(block.data(), block.size() * sizeof(Entry), done * sizeof(Entry));
            visit(block.data(), block.size());
        }
        if (!newest.empty()) {
            visit(newest.data(), newest.size());
        }
    }

private:
    std::vector<Entry> newest; // not spilled yet
    UnnamedFile spill;
    std::uint64_t spilled = 0;
    std::uint64_t count = 0;
};

} // namespace Ravik
