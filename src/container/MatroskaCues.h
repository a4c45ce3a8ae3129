#pragma once

#include "util/UnnamedFile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Ravik {

class OutputFile;

// The seek index of a Matroska file: one point per key frame (per cluster where a file has
// no video), gathered while the clusters are written and written whole at the end. Past
// about 64 K points they move to an unnamed temporary file in blocks, so memory does not
// grow with the length of the recording.
class MatroskaCues {
public:
    struct Point {
        std::uint64_t time;            // in the file's ticks
        std::uint64_t clusterPosition; // from the segment's data
        std::uint32_t relativePosition; // of the block, from the cluster's data
        std::uint32_t track;
    };

    void Add(const Point& point);
    bool Empty() const { return count == 0; }
    std::uint64_t Count() const { return count; }
    // The whole Cues element:
    //   Cues { CuePoint { CueTime, CueTrackPositions { CueTrack, CueClusterPosition,
    //                                                   CueRelativePosition } } ... }
    // REQUIRES: !Empty(). Throws OutputError.
    void WriteTo(OutputFile& output) const;

private:
    static const std::size_t blockPoints = 65536;

    static std::size_t PointLength(const Point& point);
    // Calls visit for every point in order, spilled ones first.
    template <class Visit>
    void ForEach(Visit visit) const;

    std::vector<Point> points; // the newest, not spilled yet
    UnnamedFile spill;
    std::uint64_t spilledPoints = 0;
    std::uint64_t count = 0;
};

} // namespace Ravik
