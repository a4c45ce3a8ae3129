/*
 * Collects cue points and writes them as one Cues element in two passes over the same points. An
 * element's size stands before its content, so the first pass adds up lengths by arithmetic alone
 * and the second encodes each point. The length helpers must therefore agree to the byte with what
 * WriteTo emits; a field added to one belongs in the other.
 */
#include "container/MatroskaCues.h"

#include "container/EbmlWriter.h"
#include "container/MatroskaIds.h"
#include "util/OutputFile.h"

namespace Ravik {

using namespace MatroskaIds;

namespace {

std::size_t UIntLength(std::uint32_t id, std::uint64_t value)
{
    std::size_t bytes = 1;
    // Zero still takes one byte, and 300 takes two. Stopping at 8 keeps the shift below 64.
    while (bytes < 8 && (value >> (8 * bytes)) != 0) {
        ++bytes;
    }
    return EbmlWriter::ElementLength(id, bytes);
}

std::size_t PositionsLength(const MatroskaCues::Point& point)
{
    return UIntLength(cueTrack, point.track) + UIntLength(cueClusterPosition, point.clusterPosition)
           + UIntLength(cueRelativePosition, point.relativePosition);
}

std::size_t PointDataLength(const MatroskaCues::Point& point)
{
    return UIntLength(cueTime, point.time) + EbmlWriter::ElementLength(cueTrackPositions, PositionsLength(point));
}

} // namespace

void MatroskaCues::Add(const Point& point)
{
    points.push_back(point);
    ++count;
    // Points leave memory only when the write succeeds. After a failure the size goes past
    // blockPoints, so no further spill is tried and later points stay in memory, in order.
    if (points.size() == blockPoints
        && spill.Write(points.data(), points.size() * sizeof(Point), spilledPoints * sizeof(Point))) {
        spilledPoints += points.size();
        points.clear();
    }
}

std::size_t MatroskaCues::PointLength(const Point& point)
{
    return EbmlWriter::ElementLength(cuePoint, PointDataLength(point));
}

template <class Visit>
void MatroskaCues::ForEach(Visit visit) const
{
    std::vector<Point> block(spilledPoints == 0 ? 0 : blockPoints);
    for (std::uint64_t done = 0; done < spilledPoints; done += blockPoints) {
        // Spills happen only at exactly blockPoints points, so each block in the file is full.
        spill.Read(block.data(), block.size() * sizeof(Point), done * sizeof(Point));
        for (const Point& point : block) {
            visit(point);
        }
    }
    for (const Point& point : points) {
        visit(point);
    }
}

void MatroskaCues::WriteTo(OutputFile& output) const
{
    std::uint64_t length = 0;
    ForEach([&length](const Point& point) { length += PointLength(point); });
    EbmlWriter head;
    head.Id(cues);
    head.Size(length);
    output.Write(head.Bytes());
    EbmlWriter element;
    ForEach([&element, &output](const Point& point) {
        EbmlWriter positions;
        positions.UInt(cueTrack, point.track);
        positions.UInt(cueClusterPosition, point.clusterPosition);
        positions.UInt(cueRelativePosition, point.relativePosition);
        element.Clear();
        element.Id(cuePoint);
        element.Size(PointDataLength(point));
        element.UInt(cueTime, point.time);
        element.Master(cueTrackPositions, positions);
        output.Write(element.Bytes());
    });
}

} // namespace Ravik
