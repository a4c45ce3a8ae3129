/*
 * Collects index values in memory and appends them to a temporary file whenever the limit is
 * reached. Reading back visits the file's values first, then those held, which keeps the order of
 * adding.
 */
#include "video/AVIIndexEntries.h"

#include <algorithm>

namespace Ravik {

// Even, so no piece splits a pair, and at least 2: with 0, ForEachPiece would read empty pieces
// and never advance.
AVIIndexEntries::AVIIndexEntries(std::size_t heldEntries) : heldValues(2 * std::max<std::size_t>(heldEntries, 1)) {}

void AVIIndexEntries::Add(std::uint32_t offset, std::uint32_t lengthAndFlag)
{
    held.push_back(offset);
    held.push_back(lengthAndFlag);
    if (held.size() >= heldValues && !spillFailed) {
        Spill();
    }
}

void AVIIndexEntries::Spill()
{
    const std::size_t bytes = held.size() * sizeof(std::uint32_t);
    if (!spill.Write(held.data(), bytes, spilledValues * sizeof(std::uint32_t))) {
        spillFailed = true; // no room: the entries from here on stay in memory
        return;
    }
    spilledValues += held.size();
    held.clear();
}

void AVIIndexEntries::ForEachPiece(const std::function<void(const std::uint32_t*, std::size_t)>& visit) const
{
    if (spilledValues > 0) {
        std::vector<std::uint32_t> piece;
        for (std::uint64_t at = 0; at < spilledValues; at += piece.size()) {
            piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(heldValues, spilledValues - at)));
            spill.Read(piece.data(), piece.size() * sizeof(std::uint32_t), at * sizeof(std::uint32_t));
            visit(piece.data(), piece.size());
        }
    }
    visit(held.data(), held.size());
}

void AVIIndexEntries::Clear()
{
    held.clear();
    // The next spill overwrites the file from offset 0. spillFailed stays set, so later entries
    // remain in memory.
    spilledValues = 0;
}

} // namespace Ravik
