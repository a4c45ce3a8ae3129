/*
 * Collects chapter points in whatever order they come and writes them, sorted by time, as one
 * chapters element with a single edition. Points gather in memory and, past a threshold, go to a
 * temporary file as sorted runs, which are merged with the points still in memory when they are
 * visited. Navigation points, once there are any, replace the ordinary ones. Writing visits the
 * points twice, first to add up the lengths that the headers need, then to output the same bytes,
 * so that the whole element is never held in memory.
 */
#include "container/MatroskaChapters.h"

#include "container/EbmlWriter.h"
#include "container/MatroskaIds.h"
#include "util/OutputFile.h"

#include <algorithm>
#include <cstring>
#include <queue>

namespace Ravik {

using namespace MatroskaIds;

namespace {

// A spilled point: time 8 (little-endian as in memory) | name length 4 | name.
const std::size_t pointHead = 12;

// Reads one sorted run back through a small buffer.
class RunReader {
public:
    RunReader(const UnnamedFile& file, std::uint64_t begin, std::uint64_t end)
        : file(file), next(begin), end(end), buffer(16384)
    {
    }
    // The run is used up only when the file range is read and the buffer is drained; either may
    // happen first.
    bool Done() const { return next == end && at == filled; }
    // REQUIRES: !Done().
    void Read(std::int64_t& time, std::string& name)
    {
        Need(pointHead);
        std::uint32_t length = 0;
        std::memcpy(&time, buffer.data() + at, 8);
        std::memcpy(&length, buffer.data() + at + 8, 4);
        at += pointHead;
        // Need may move the buffered bytes and reset at, so the name's address is taken only after
        // this call.
        Need(length);
        name.assign(reinterpret_cast<const char*>(buffer.data() + at), length);
        at += length;
    }

private:
    // Makes the next bytes of the run available contiguously from at. The unread rest moves to the
    // front, and the buffer grows only for a name longer than it.
    void Need(std::size_t bytes)
    {
        if (filled - at >= bytes) {
            return;
        }
        std::memmove(buffer.data(), buffer.data() + at, filled - at);
        filled -= at;
        at = 0;
        if (buffer.size() < bytes) {
            buffer.resize(bytes);
        }
        // Bounded by the run's end as well, since the next run follows directly in the same file.
        const std::size_t more = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size() - filled, end - next));
        file.Read(buffer.data() + filled, more, next);
        next += more;
        filled += more;
    }

    const UnnamedFile& file;
    std::uint64_t next;
    std::uint64_t end;
    std::vector<std::uint8_t> buffer;
    std::size_t at = 0;
    std::size_t filled = 0;
};

bool Earlier(const MatroskaChapters::Points::Point& a, const MatroskaChapters::Points::Point& b)
{
    return a.time < b.time;
}

} // namespace

void MatroskaChapters::Points::Add(std::int64_t time, const std::string& name)
{
    newest.push_back(Point{time, name});
    newestBytes += sizeof(Point) + name.size();
    ++count;
    if (newestBytes >= spillAt) {
        Spill();
    }
}

void MatroskaChapters::Points::Clear()
{
    // Assigning a new vector gives the memory back, which clear() would not do.
    newest = std::vector<Point>();
    newestBytes = 0;
    spillAt = spillBytes;
    runs.clear();
    // Later runs start again at the beginning of the temporary file; this is sound only because
    // the runs pointing into it are dropped too.
    spilledBytes = 0;
    count = 0;
}

// The newest points, sorted, become a run of the temporary file; where it cannot be
// written they stay in memory.
void MatroskaChapters::Points::Spill()
{
    // Stable, so points of equal time keep the order in which they were added.
    std::stable_sort(newest.begin(), newest.end(), Earlier);
    std::vector<std::uint8_t> bytes;
    bytes.reserve(newestBytes);
    for (const Point& point : newest) {
        const auto length = static_cast<std::uint32_t>(point.name.size());
        std::uint8_t head[pointHead];
        std::memcpy(head, &point.time, 8);
        std::memcpy(head + 8, &length, 4);
        bytes.insert(bytes.end(), head, head + pointHead);
        bytes.insert(bytes.end(), point.name.begin(), point.name.end());
    }
    // On failure neither runs nor spilledBytes changes, so the next attempt writes at the same
    // offset and the points in memory stay the only copy.
    if (!spill.Write(bytes.data(), bytes.size(), spilledBytes)) {
        spillAt = newestBytes * 2; // not again at every point
        return;
    }
    runs.push_back(Run{spilledBytes, spilledBytes + bytes.size()});
    spilledBytes += bytes.size();
    newest = std::vector<Point>();
    newestBytes = 0;
    spillAt = spillBytes;
}

// A merge of the runs and the newest points: of equal times, the earlier run first.
template <class Visit>
void MatroskaChapters::Points::ForEach(Visit visit)
{
    // Only the order of newest changes and nothing is consumed, so the points can be visited again
    // with the same result.
    std::stable_sort(newest.begin(), newest.end(), Earlier);
    if (runs.empty()) {
        for (const Point& point : newest) {
            visit(point.time, point.name);
        }
        return;
    }
    std::vector<RunReader> readers;
    readers.reserve(runs.size());
    std::vector<Point> heads(runs.size() + 1);
    std::size_t newestAt = 0;
    // (time, source): the newest points are the last source.
    using Key = std::pair<std::int64_t, std::size_t>;
    std::priority_queue<Key, std::vector<Key>, std::greater<Key>> queue;
    // Queues the next point of a source, if it has one. The queue thus holds at most one entry per
    // source, and its top is the earliest point left. With runs (5, 9) and (5) and 7 in memory,
    // the visits are 5 of the first run, 5 of the second, 7, 9.
    const auto advance = [&](std::size_t source) {
        if (source == runs.size()) {
            if (newestAt < newest.size()) {
                queue.emplace(newest[newestAt].time, source);
            }
            return;
        }
        if (!readers[source].Done()) {
            readers[source].Read(heads[source].time, heads[source].name);
            queue.emplace(heads[source].time, source);
        }
    };
    for (const Run& run : runs) {
        readers.emplace_back(spill, run.begin, run.end);
    }
    for (std::size_t source = 0; source <= runs.size(); ++source) {
        advance(source);
    }
    while (!queue.empty()) {
        const std::size_t source = queue.top().second;
        queue.pop();
        if (source == runs.size()) {
            visit(newest[newestAt].time, newest[newestAt].name);
            ++newestAt;
        } else {
            visit(heads[source].time, heads[source].name);
        }
        // Must follow the visit: for a run it overwrites the head just passed on.
        advance(source);
    }
}

void MatroskaChapters::Add(std::int64_t nanoseconds, const std::string& name, bool isNavigation)
{
    if (isNavigation) {
        navigation.Add(nanoseconds, name);
        // The first navigation point discards the ordinary points gathered so far; later ones are
        // ignored.
        if (!anyNavigation) {
            anyNavigation = true;
            all.Clear();
        }
    } else if (!anyNavigation) {
        all.Add(nanoseconds, name);
    }
}

bool MatroskaChapters::Empty() const
{
    return anyNavigation ? navigation.Empty() : all.Empty();
}

void MatroskaChapters::WriteTo(OutputFile& output, std::int64_t shift)
{
    Points& chosen = anyNavigation ? navigation : all;
    EbmlWriter atom;
    std::uint64_t number = 0;
    // Leaves one chapter's complete element in atom. Numbers follow time order from 1 and count
    // named chapters too, so an unnamed third one becomes "Chapter 3".
    const auto build = [&atom, &number, shift](std::int64_t time, const std::string& name) {
        ++number;
        EbmlWriter display;
        display.String(chapString, name.empty() ? "Chapter " + std::to_string(number) : name);
        display.String(chapLanguage, "und");
        EbmlWriter body;
        body.UInt(chapterUid, number);
        const std::int64_t start = time + shift;
        // The field is unsigned, so a start that the shift takes below zero becomes 0.
        body.UInt(chapterTimeStart, start < 0 ? 0 : static_cast<std::uint64_t>(start));
        body.Master(chapterDisplay, display);
        atom.Clear();
        atom.Master(chapterAtom, body);
    };
    EbmlWriter uid;
    uid.UInt(editionUid, 1);
    // The edition's data begins with its UID, so the sum starts with that length.
    std::uint64_t editionLength = uid.Bytes().size();
    chosen.ForEach([&](std::int64_t time, const std::string& name) {
        build(time, name);
        editionLength += atom.Bytes().size();
    });
    EbmlWriter head;
    head.Id(MatroskaIds::chapters);
    // The outer size covers the edition's ID and size field as well as its data.
    head.Size(EbmlWriter::ElementLength(editionEntry, editionLength));
    head.Id(editionEntry);
    head.Size(editionLength);
    head.Raw(ByteSpan(uid.Bytes()));
    output.Write(head.Bytes());
    // The second pass must number as the first did, or the lengths already written would be wrong:
    // with 200 chapters, carrying on from 201 would pass 255 and give UIDs of two bytes instead of
    // one.
    number = 0;
    chosen.ForEach([&](std::int64_t time, const std::string& name) {
        build(time, name);
        output.Write(atom.Bytes());
    });
}

} // namespace Ravik
