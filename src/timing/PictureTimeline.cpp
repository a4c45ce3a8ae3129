#include "timing/PictureTimeline.h"

#include <algorithm>
#include <queue>

#include <unistd.h>

namespace Ravik {

namespace {

// Times read from a chunk of the temporary file at once, when merging.
const std::size_t readTimes = 4096;

// One chunk of the temporary file read front to back.
class ChunkReader {
public:
    ChunkReader(int fd, std::uint64_t begin, std::uint64_t end) : fd(fd), next(begin), end(end) { Fill(); }
    bool Done() const { return at == held.size(); }
    std::int64_t Front() const { return held[at]; }
    void Pop()
    {
        if (++at == held.size()) {
            Fill();
        }
    }

private:
    void Fill()
    {
        held.clear();
        at = 0;
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(readTimes, end - next));
        held.resize(wanted);
        std::size_t got = 0;
        while (got < wanted * sizeof(std::int64_t)) {
            const ssize_t piece =
                pread(fd, reinterpret_cast<char*>(held.data()) + got, wanted * sizeof(std::int64_t) - got,
                      static_cast<off_t>(next * sizeof(std::int64_t) + got));
            if (piece <= 0) {
                break; // the temporary file cannot fail to hold what was written, short of a disk fault
            }
            got += static_cast<std::size_t>(piece);
        }
        held.resize(got / sizeof(std::int64_t));
        next += held.size();
        if (held.size() < wanted) {
            next = end;
        }
    }

    int fd;
    std::uint64_t next;
    std::uint64_t end;
    std::vector<std::int64_t> held;
    std::size_t at = 0;
};

} // namespace

PictureTimeline::~PictureTimeline()
{
    if (spill != nullptr) {
        std::fclose(spill);
    }
}

void PictureTimeline::Spill()
{
    if (spill == nullptr) {
        spill = std::tmpfile(); // unnamed: gone with the process, however it ends
    }
    if (order == Order::presentation) {
        std::sort(times.begin(), times.end());
    }
    const std::uint64_t before = chunkEnds.empty() ? 0 : chunkEnds.back();
    if (spill == nullptr || std::fwrite(times.data(), sizeof(std::int64_t), times.size(), spill) != times.size()
        || std::fflush(spill) != 0) {
        // No room for the chunk: the file keeps the chunks before it (what follows them is
        // never read), memory the rest.
        spillFailed = true;
        return;
    }
    chunkEnds.push_back(before + times.size());
    times.clear();
}

void PictureTimeline::ForEachTime(const std::function<void(std::int64_t)>& visit)
{
    if (order == Order::presentation) {
        std::sort(times.begin(), times.end());
    }
    const int fd = spill != nullptr ? fileno(spill) : -1;
    if (order == Order::file || chunkEnds.empty()) {
        std::uint64_t begin = 0;
        for (const std::uint64_t end : chunkEnds) {
            for (ChunkReader chunk(fd, begin, end); !chunk.Done(); chunk.Pop()) {
                visit(chunk.Front());
            }
            begin = end;
        }
        for (const std::int64_t time : times) {
            visit(time);
        }
        return;
    }
    // Every chunk and the times in memory are sorted: merged, smallest first.
    std::vector<ChunkReader> chunks;
    chunks.reserve(chunkEnds.size());
    std::uint64_t begin = 0;
    for (const std::uint64_t end : chunkEnds) {
        chunks.emplace_back(fd, begin, end);
        begin = end;
    }
    using Head = std::pair<std::int64_t, std::size_t>; // a time and its chunk (chunks.size(): memory)
    std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        if (!chunks[i].Done()) {
            heads.push({chunks[i].Front(), i});
        }
    }
    std::size_t inMemory = 0;
    if (!times.empty()) {
        heads.push({times[0], chunks.size()});
    }
    while (!heads.empty()) {
        const Head head = heads.top();
        heads.pop();
        visit(head.first);
        if (head.second == chunks.size()) {
            if (++inMemory < times.size()) {
                heads.push({times[inMemory], chunks.size()});
            }
        } else {
            ChunkReader& chunk = chunks[head.second];
            chunk.Pop();
            if (!chunk.Done()) {
                heads.push({chunk.Front(), head.second});
            }
        }
    }
}

URational PictureTimeline::AverageFrameRate() const
{
    return CalculateAverageFrameRate(count, first, last);
}

URational PictureTimeline::TrueFrameRate()
{
    if (!keepTimes) {
        return URational::Undetermined;
    }
    return CalculateTrueFrameRate([this](const std::function<void(std::int64_t)>& visit) { ForEachTime(visit); },
                                  count);
}

} // namespace Ravik
