#pragma once

#include "util/UnnamedFile.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace Ravik {

// One column of an MP4 track's sample table (sizes, runs of durations, chunk offsets...),
// gathered while the media data is written and read back once for the index at the end.
// Full blocks stay in memory while the budget shared by a file's lists lasts (hours of
// AAC, 1.5 M samples, fit); after that each full block moves to an unnamed temporary
// file, so memory does not grow with the length of the recording.
template <class Entry>
class Mp4SampleList {
    static_assert(std::is_trivially_copyable<Entry>::value, "entries are spilled as bytes");

public:
    static constexpr std::size_t blockEntries = 16384;
    static constexpr std::size_t blockBytes = blockEntries * sizeof(Entry);

    // budget: bytes the file's lists may still keep in memory, shared by them; without
    // one every full block is spilled. REQUIRES: before the first Add.
    void Share(std::size_t* shared) { budget = shared; }

    void Add(const Entry& entry)
    {
        if (newest.size() == newest.capacity()) {
            Grow(); // the first entry of a block, or past a failed spill
        }
        newest.push_back(entry);
        ++count;
        if (newest.size() == blockEntries) {
            Full();
        }
    }
    std::uint64_t Count() const { return count; }
    bool Empty() const { return count == 0; }

    // Calls visit(const Entry*, std::size_t count) for the entries in order, a block at a time.
    // Throws OutputError when the spilled ones cannot be read back.
    template <class Visit>
    void ForEachBlock(Visit visit) const
    {
        for (const std::vector<Entry>& block : kept) {
            visit(block.data(), block.size());
        }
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
    // The kept blocks are the first ones: once the budget is spent, every later block is
    // spilled (a spill that fails keeps its block in memory, after the spilled ones).
    void Full()
    {
        if (spilled == 0 && budget != nullptr && *budget >= blockBytes) {
            *budget -= blockBytes;
            kept.push_back(std::move(newest));
            newest = std::vector<Entry>();
            return;
        }
        if (spill.Write(newest.data(), blockBytes, spilled * sizeof(Entry))) {
            spilled += newest.size();
            newest.clear();
        }
    }

    void Grow() { newest.reserve(newest.empty() ? blockEntries : newest.size() * 2); }

    std::vector<std::vector<Entry>> kept;
    std::vector<Entry> newest; // not kept or spilled yet
    UnnamedFile spill;
    std::uint64_t spilled = 0;
    std::uint64_t count = 0;
    std::size_t* budget = nullptr;
};

} // namespace Ravik
