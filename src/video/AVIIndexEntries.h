#pragma once

#include "util/UnnamedFile.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace Ravik {

// The index entries of one RIFF of an AVI file, in the order of its frames: per frame the
// offset of its chunk from the "movi" list type, and its data length with bit 31 set for
// a frame that is not a key frame. Past a number held in memory they go to an unnamed
// temporary file, written in large pieces; where that file has no room they stay in memory.
class AVIIndexEntries {
public:
    static constexpr std::uint32_t notKeyFrame = 0x80000000u;

    explicit AVIIndexEntries(std::size_t heldEntries);

    void Add(std::uint32_t offset, std::uint32_t lengthAndFlag);
    std::size_t Count() const { return static_cast<std::size_t>((spilledValues + held.size()) / 2); }
    // Calls visit with the entries (pairs of values) in order, a piece at a time.
    void ForEachPiece(const std::function<void(const std::uint32_t* values, std::size_t count)>& visit) const;
    // Forgets every entry: the next RIFF begins.
    void Clear();

private:
    void Spill();

    std::vector<std::uint32_t> held;
    const std::size_t heldValues; // two per entry
    UnnamedFile spill;            // the entries before those held
    std::uint64_t spilledValues = 0;
    bool spillFailed = false;
};

} // namespace Ravik
