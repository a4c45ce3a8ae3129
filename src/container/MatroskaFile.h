#pragma once

#include "container/EbmlWriter.h"
#include "container/MatroskaChapters.h"
#include "container/MatroskaCues.h"
#include "util/ByteSpan.h"
#include "util/ByteVector.h"
#include "util/OutputFile.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Ravik {

// A cluster's bytes, grown without zeros: each block is built in the room it is given,
// as a vector's inserts cost more than the small blocks of an audio track themselves.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <class U>
    UninitializedAllocator(const UninitializedAllocator<U>&) {}
    template <class U>
    void construct(U*) noexcept
    {
    }
    template <class U, class... Args>
    void construct(U* place, Args&&... args)
    {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }
};
using ClusterBytes = std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>>;

// What a TrackEntry states.
struct MatroskaTrack {
    int type = 0; // MatroskaIds::videoTrack, audioTrack, subtitleTrack
    std::string codecId;
    ByteVector codecPrivate;
    std::string name;
    std::string language; // ISO 639-2 or a BCP 47 tag; "" for none
    std::uint64_t codecDelay = 0;  // nanoseconds
    std::uint64_t seekPreRoll = 0; // nanoseconds
    std::uint32_t pixelWidth = 0;  // video
    std::uint32_t pixelHeight = 0;
    double samplingFrequency = 0; // audio
    int channels = 0;
    int bitDepth = 0; // 0: not stated
};

// One Matroska file, written front to back as its blocks come:
//   EBML header | Segment { SeekHead (room) | Info | Tracks | Void (room) | Cluster ... |
//                           Cues | Chapters | Tags }
// The blocks of a cluster are kept until it is complete, then written at once, so that
// the file being written already plays up to its last cluster. The first cluster decides
// the clock: the TimestampScale is the coarsest that states every nanosecond offset of its
// blocks exactly (1 ms without any), and where its earliest block is before 0, every time of
// the file moves by the same amount so that it starts at 0. Finish writes the index, the
// chapters and the tags, then fills in the SeekHead, the Duration, the Tracks (tracks that
// began late) and the Segment's size.
class MatroskaFile {
public:
    // Throws OutputError.
    explicit MatroskaFile(const std::string& path);
    MatroskaFile(const MatroskaFile&) = delete;
    MatroskaFile& operator=(const MatroskaFile&) = delete;

    // The new track's number (1, 2, ...); 0 when the header is written already and the
    // room kept for late tracks is too small for it.
    int AddTrack(const MatroskaTrack& track);
    // A track's entry changes (its configuration came after its first frame); false when the
    // new entry does not fit the room kept (the old one stays).
    bool UpdateTrack(int number, const MatroskaTrack& track);
    // One frame at its presentation time in nanoseconds (may be negative); a track's
    // CodecDelay is added here.
    // REQUIRES: number from AddTrack.
    void AddBlock(int number, std::int64_t nanoseconds, bool key, ByteSpan data);
    // A frame with a duration of its own (a subtitle).
    void AddTimedBlock(int number, std::int64_t nanoseconds, std::int64_t duration, ByteSpan data);
    // Complete clusters wait until the blocks after them reach span nanoseconds further (or
    // until bytes are held), so that a block known only later (a caption, known when it
    // ends) still goes in among the blocks of its time. The file's bytes stay the same.
    void HoldClusters(std::int64_t span, std::size_t bytes);
    // A timed block that joins the blocks held or pending in time order: in the cluster of
    // its time, or in the earliest one still held when that one is written already.
    void InsertTimedBlock(int number, std::int64_t nanoseconds, std::int64_t duration, ByteSpan data);
    void AddChapter(std::int64_t nanoseconds, const std::string& name);
    // The chapters written at Finish are those of list instead (kept by the caller until
    // then; several files of a run share them).
    void UseChapters(MatroskaChapters& list) { chapters = &list; }
    void AddTag(const std::string& name, const std::string& value);
    // The segment's title (Info), where it comes before the first cluster is written.
    void SetTitle(const std::string& text) { title = text; }
    // Writes what is left and puts the file into place. Throws OutputError.
    void Finish();
    // A live source: each cluster goes to the file as soon as it is complete, not only
    // when the write buffer is full.
    void FlushClusters(bool live) { flushClusters = live; }
    // Removes the file (a run that failed).
    void Abandon() { output.Abandon(); }
    // True once the user has declined to overwrite the file: nothing of it is written.
    bool Refused() const { return output.Refused(); }

    // How far every time moves (>= 0 ns), once the first cluster is written.
    std::int64_t Shift() const { return shift; }
    std::uint64_t TimestampScale() const { return scale; }
    const std::string& Path() const { return path; }

private:
    struct Pending {
        std::int64_t nanoseconds;
        std::int64_t duration;   // -1: none (a SimpleBlock)
        std::uint64_t ticks;     // the time in the file's ticks, once the clock is chosen
        std::size_t start;       // of the element, in clusterBytes
        std::size_t timeField;   // the block's 16-bit relative time
        std::size_t durationField; // BlockDuration's 8 data bytes
        std::uint32_t track;
        bool key;
    };
    struct TrackState {
        MatroskaTrack entry;
        bool video = false;
        std::uint64_t delayTicks = 0; // the CodecDelay in whole ticks, once the clock is chosen
        // For the duration: the earliest and latest time (a timed block's end), and the count.
        std::int64_t first = INT64_MAX;
        std::int64_t last = INT64_MIN;
        std::uint64_t blocks = 0;
    };

    void Append(int number, std::int64_t nanoseconds, std::int64_t duration, bool key, ByteSpan data);
    // Whether the block about to come closes the cluster before it: a video key frame
    // once the cluster holds keyFrameClusterBytes, past 5 seconds or 5 MiB in any case.
    bool ClosesCluster(int number, std::int64_t nanoseconds, bool key, std::size_t size) const
    {
        if (pending.empty()) {
            return false;
        }
        const bool videoKey = key && tracks[static_cast<std::size_t>(number - 1)].video;
        const std::int64_t first = nanoseconds < clusterFirst ? nanoseconds : clusterFirst;
        const std::int64_t last = nanoseconds > clusterLast ? nanoseconds : clusterLast;
        return (videoKey && clusterBytes.size() > keyFrameClusterBytes) || last - first > maxClusterSpan
               || clusterBytes.size() + size > maxClusterBytes;
    }
    static const std::size_t keyFrameClusterBytes = 4096;
    static const std::int64_t maxClusterSpan = 5000000000;
    static const std::size_t maxClusterBytes = 5 * 1024 * 1024;
    // Ends the pending cluster: written, or held (HoldClusters).
    void Flush();
    // Writes the pending blocks as one cluster or more (each spans at most 2^15 - 1 ticks).
    void WritePending();
    // Writes the held clusters that wait no longer (all: every one).
    void WriteHeld(bool all);
    // The pending blocks from first to end, the earliest at time ticks.
    void WriteCluster(std::size_t first, std::size_t end, std::uint64_t time);
    void WriteHeader();
    // Chooses the scale and the shift from the pending blocks.
    void ChooseClock();
    std::uint64_t Ticks(std::int64_t nanoseconds) const;
    std::uint64_t DelayTicks(const MatroskaTrack& track) const;
    std::uint64_t BlockTicks(const Pending& block) const;
    ByteVector TracksElement() const;
    // Rewrites the Tracks and the room after it; false when they do not fit.
    bool RewriteTracks();
    void WriteTail();

    std::string path;
    OutputFile output;
    std::vector<TrackState> tracks;
    std::vector<Pending> pending;
    ClusterBytes clusterBytes;
    std::int64_t clusterFirst = 0; // the pending blocks' earliest and latest time
    std::int64_t clusterLast = 0;

    bool headerWritten = false;
    std::uint64_t scale = 1000000;
    std::int64_t shift = 0;
    std::uint64_t segmentData = 0; // file offset of the segment's data
    std::uint64_t durationAt = 0;  // the Void that Finish turns into the Duration
    std::uint64_t tracksAt = 0;    // the Tracks and the room after it
    std::size_t tracksRoom = 0;
    bool hasVideo = false;
    bool flushClusters = false;
    MatroskaCues cues;
    // Complete clusters kept back (HoldClusters), the earliest first.
    struct HeldCluster {
        std::vector<Pending> pending;
        ClusterBytes bytes;
        std::int64_t first;
        std::int64_t last;
    };
    std::deque<HeldCluster> held;
    std::vector<ClusterBytes> spareBuffers; // of written held clusters, for the next ones
    std::size_t heldBytes = 0;
    std::int64_t holdSpan = 0;
    std::size_t holdBytes = 0;
    MatroskaChapters ownChapters;
    MatroskaChapters* chapters = &ownChapters;
    std::vector<std::pair<std::string, std::string>> tags;
    std::string title;
};

} // namespace Ravik
