// Complete clusters held back for blocks known late (HoldClusters), and the insertion of
// such a block among those of its time.
#include "container/MatroskaFile.h"

#include "container/MatroskaIds.h"

#include <algorithm>

namespace Ravik {

using namespace MatroskaIds;

// With no hold set and nothing held, the cluster goes straight to the file. Once clusters are
// held, later ones must queue behind them even if the span is back at 0, or the file's clusters
// would be out of order.
void MatroskaFile::Flush()
{
    if (holdSpan == 0 && held.empty()) {
        WritePending();
        return;
    }
    heldBytes += clusterBytes.size();
    held.push_back(HeldCluster{std::move(pending), std::move(clusterBytes), clusterFirst, clusterLast});
    // A moved-from vector has no stated content, so both are cleared before the next cluster fills
    // them.
    pending.clear();
    clusterBytes.clear();
    if (!spareBuffers.empty()) {
        clusterBytes = std::move(spareBuffers.back());
        spareBuffers.pop_back();
    }
    WriteHeld(false);
}

// Takes clusters from the front, so they reach the file in order. With a span of 5 s, a front that
// starts at 0 goes out once the newest cluster ends after 5 s; going over the byte limit writes it
// sooner.
void MatroskaFile::WriteHeld(bool all)
{
    // Written through the pending blocks, which are empty here.
    while (!held.empty() && (all || heldBytes > holdBytes || held.back().last - held.front().last > holdSpan)) {
        HeldCluster& front = held.front();
        // Subtracted before the swap, while front.bytes still has the size that Flush added.
        heldBytes -= front.bytes.size();
        std::swap(pending, front.pending);
        std::swap(clusterBytes, front.bytes);
        WritePending();
        // Swaps the buffer back out of clusterBytes, so that its capacity can serve a later
        // cluster through spareBuffers.
        std::swap(clusterBytes, front.bytes);
        spareBuffers.push_back(std::move(front.bytes));
        held.pop_front();
    }
}

// Nothing is written here: new limits count from the next Flush on.
void MatroskaFile::HoldClusters(std::int64_t span, std::size_t bytes)
{
    holdSpan = span;
    holdBytes = bytes;
}

// The block goes before the first block of a later time (a BlockGroup, as Append lays it
// out); the blocks after it move up.
void MatroskaFile::InsertTimedBlock(int number, std::int64_t nanoseconds, std::int64_t duration, ByteSpan data)
{
    // A negative duration marks a SimpleBlock in Pending, and this block is always a group with a
    // duration field.
    if (duration < 0) {
        duration = 0;
    }
    std::vector<Pending>* blocks = &pending;
    ClusterBytes* bytes = &clusterBytes;
    HeldCluster* cluster = nullptr;
    if (pending.empty() || nanoseconds < clusterFirst) {
        // Goes from the newest held cluster to the oldest and stops at the first that starts no
        // later than the block. With starts at 0, 5 and 10 s, a block at 7 s joins the one at 5 s;
        // a block before all of them ends up in the oldest.
        for (auto it = held.rbegin(); it != held.rend(); ++it) {
            cluster = &*it;
            if (it->first <= nanoseconds) {
                break;
            }
        }
    }
    if (cluster) {
        blocks = &cluster->pending;
        bytes = &cluster->bytes;
        cluster->first = std::min(cluster->first, nanoseconds);
        cluster->last = std::max(cluster->last, nanoseconds);
    } else if (pending.empty()) {
        Append(number, nanoseconds, duration, true, data);
        return;
    } else {
        clusterFirst = std::min(clusterFirst, nanoseconds);
        clusterLast = std::max(clusterLast, nanoseconds);
    }
    // The 4 bytes are the track number, two of relative time and the flags. The 2 + 8 below are
    // BlockDuration's ID, its size byte and its data.
    const std::uint64_t blockLength = 4 + data.size();
    const std::uint64_t groupLength = EbmlWriter::ElementLength(MatroskaIds::block, blockLength) + 2 + 8;
    ByteVector element(1 + 8 + 1 + 8 + 4);
    std::size_t length = 0;
    element[length++] = static_cast<std::uint8_t>(blockGroup);
    length += static_cast<std::size_t>(EbmlWriter::PutSize(&element[length], groupLength));
    element[length++] = static_cast<std::uint8_t>(MatroskaIds::block);
    length += static_cast<std::size_t>(EbmlWriter::PutSize(&element[length], blockLength));
    element[length++] = static_cast<std::uint8_t>(0x80 | number);
    const std::size_t timeOffset = length;
    // The time and the duration stay zero here, and Pending keeps their offsets, because ticks
    // exist only once the clock is chosen.
    element[length++] = 0;
    element[length++] = 0;
    element[length++] = 0;
    element.resize(length);
    element.insert(element.end(), data.begin(), data.end());
    element.push_back(0x9B);
    element.push_back(0x88);
    const std::size_t durationOffset = element.size();
    element.resize(element.size() + 8);

    const auto later = std::find_if(blocks->begin(), blocks->end(),
                                    [nanoseconds](const Pending& block) { return block.nanoseconds > nanoseconds; });
    // Read before the loop moves later->start. A block of an equal time stays ahead of the new
    // one. If the element has 40 bytes and goes in at 1000, the block that began there now begins
    // at 1040.
    const std::size_t at = later == blocks->end() ? bytes->size() : later->start;
    for (auto it = later; it != blocks->end(); ++it) {
        it->start += element.size();
        it->timeField += element.size();
        it->durationField += it->duration >= 0 ? element.size() : 0;
    }
    bytes->insert(bytes->begin() + static_cast<std::ptrdiff_t>(at), element.begin(), element.end());
    blocks->insert(later, Pending{nanoseconds, duration, 0, at, at + timeOffset, at + durationOffset,
                                  static_cast<std::uint32_t>(number), true});
    // Pending bytes are counted only when Flush holds them, so just a held cluster adds to the
    // total here.
    if (cluster) {
        heldBytes += element.size();
    }
    TrackState& state = tracks[static_cast<std::size_t>(number - 1)];
    state.first = std::min(state.first, nanoseconds);
    state.last = std::max(state.last, nanoseconds + duration);
}

} // namespace Ravik
