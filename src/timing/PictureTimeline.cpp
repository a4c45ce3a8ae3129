/*
 * Holds the times of pictures in memory and, once a budget that several timelines can share is
 * used up, moves them in chunks to a temporary file. Spill writes the chunks, chunkEnds remembers
 * where each ends, and VisitStored gives the stored values back in order, those still in memory
 * included. PrepareHeld decides whether presentation or decoding times count, so it has to run
 * before the times are read. The rate and earliest-time queries use the held times while they are
 * all in memory, else the count and extremes, or passes through VisitStored.
 */
#include "timing/PictureTimeline.h"

#include <queue>

namespace Ravik {

namespace {

// Times read back from the temporary file at once, all chunks together, and at least
// per chunk.
const std::size_t mergeTimes = 1 << 19;
const std::size_t leastChunkTimes = 512;

// One run of sorted (or file-order) times in the temporary file, read front to back.
class RunReader {
public:
    // begin and end count times, not bytes. Filling at once makes Front valid right after
    // construction unless the run is empty. The file is kept by reference and must outlive the
    // reader.
    RunReader(const UnnamedFile& file, std::uint64_t begin, std::uint64_t end, std::size_t bufferTimes)
        : file(file), next(begin), end(end), bufferTimes(bufferTimes)
    {
        Fill();
    }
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
        at = 0;
        // A run of 1200 times with a buffer of 512 is read as 512, 512 and 176, then as nothing,
        // which is what Done looks for.
        held.resize(static_cast<std::size_t>(std::min<std::uint64_t>(bufferTimes, end - next)));
        file.Read(held.data(), held.size() * sizeof(std::int64_t), next * sizeof(std::int64_t));
        next += held.size();
    }

    const UnnamedFile& file;
    std::uint64_t next;
    std::uint64_t end;
    std::size_t bufferTimes;
    std::vector<std::int64_t> held;
    std::size_t at = 0;
};

} // namespace

// this->budget is the member, already set to a real budget, while the parameter may be null. The
// step is a sixteenth of the budget, held between 1 and 4096: 16000 pictures give 1000.
PictureTimeline::PictureTimeline(Order order, bool keepTimes, PictureBudget* budget)
    : order(order), keepTimes(keepTimes), budget(budget != nullptr ? budget : &ownBudget),
      checkStep(std::max<std::size_t>(1, std::min<std::size_t>(4096, this->budget->pictures / 16))),
      checkAt(checkStep)
{
}

PictureTimeline::~PictureTimeline()
{
    budget->held -= reported;
}

void PictureTimeline::CheckBudget()
{
    // reported is this timeline's part of the shared sum, so only the growth since the last check
    // is added. A full budget spills this timeline's own times, even when others hold most of it.
    budget->held += times.size() - reported;
    reported = times.size();
    checkAt = times.size() + checkStep;
    if (budget->held >= budget->pictures && !spillFailed) {
        Spill();
    }
}

void PictureTimeline::Spill()
{
    const std::uint64_t begin = chunkEnds.empty() ? 0 : chunkEnds.back();
    // In presentation order a chunk is two runs of equal length, sorted presentation times and
    // then sorted decoding times: 1000 pictures from 0 fill places 0 to 1999, and the chunk ends
    // at 2000.
    std::uint64_t end = begin + times.size();
    bool written = false;
    if (order == Order::presentation) {
        // Sorted copies: the held times stay as they were when the chunk cannot be written.
        std::vector<std::int64_t> run(times);
        std::sort(run.begin(), run.end());
        written = spill.Write(run.data(), run.size() * sizeof(std::int64_t), begin * sizeof(std::int64_t));
        for (std::size_t i = 0; i < times.size(); ++i) {
            // Computed from times because run is sorted by now and its places no longer match
            // compositionTimes.
            run[i] = times[i] - compositionTimes[i];
        }
        std::sort(run.begin(), run.end());
        written = written && spill.Write(run.data(), run.size() * sizeof(std::int64_t), end * sizeof(std::int64_t));
        end += run.size();
    } else {
        written = spill.Write(times.data(), times.size() * sizeof(std::int64_t), begin * sizeof(std::int64_t));
    }
    if (!written) {
        // No room: the file keeps the chunks before this one (what follows them is never
        // read), memory every time from here on.
        spillFailed = true;
        return;
    }
    chunkEnds.push_back(end);
    budget->held -= reported;
    reported = 0;
    checkAt = checkStep;
    times.clear();
    compositionTimes.clear();
}

void PictureTimeline::PrepareHeld()
{
    if (order != Order::presentation) {
        return;
    }
    // The flag lets the switch to decoding times happen once, since a second subtraction would
    // spoil them. It comes before the sort, which moves times away from the matching places in
    // compositionTimes.
    if (!decodingTimesTaken && CompositionTimesImplausible()) {
        decodingTimesTaken = true;
        for (std::size_t i = 0; i < times.size(); ++i) {
            times[i] -= compositionTimes[i];
        }
        std::vector<std::int32_t>().swap(compositionTimes);
        sorted = false;
    }
    if (!sorted) {
        std::sort(times.begin(), times.end());
        sorted = true;
    }
}

const std::vector<std::int64_t>* PictureTimeline::Times()
{
    if (!keepTimes || Spilled() || repeatsHeld) {
        return nullptr;
    }
    PrepareHeld();
    return &times;
}

void PictureTimeline::ForEachTime(const std::function<void(std::int64_t)>& visit)
{
    if (!repeatsHeld) {
        VisitStored(visit);
        return;
    }
    std::int64_t last = 0;
    VisitStored([&visit, &last](std::int64_t time) {
        if (time >= markLimit) {
            last = time;
            visit(time);
            return;
        }
        // A mark of repeatMark + n repeats the time before it n more times: 40, repeatMark + 3, 80
        // is visited as 40 four times, then 80.
        for (std::int64_t more = time - repeatMark; more > 0; --more) {
            visit(last);
        }
    });
}

void PictureTimeline::VisitStored(const std::function<void(std::int64_t)>& visit)
{
    if (!keepTimes) {
        return;
    }
    // Settles decodingTimesTaken, which picks the half of each chunk below, and sorts the held
    // times for the merge.
    PrepareHeld();
    const bool presentation = order == Order::presentation;
    // Each chunk's run of the times wanted: in file order, all; else its presentation or
    // its decoding times.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
    std::uint64_t begin = 0;
    for (const std::uint64_t end : chunkEnds) {
        if (!presentation) {
            runs.emplace_back(begin, end);
        } else {
            const std::uint64_t middle = begin + (end - begin) / 2;
            runs.push_back(decodingTimesTaken ? std::make_pair(middle, end) : std::make_pair(begin, middle));
        }
        begin = end;
    }
    // The buffers share 524288 times: 8 runs get 65536 each, and from 1024 runs on each gets the
    // least, 512.
    const std::size_t bufferTimes = std::max(leastChunkTimes, mergeTimes / std::max<std::size_t>(runs.size(), 1));
    if (!presentation || runs.empty()) {
        for (const auto& run : runs) {
            for (RunReader reader(spill, run.first, run.second, bufferTimes); !reader.Done(); reader.Pop()) {
                visit(reader.Front());
            }
        }
        for (const std::int64_t time : times) {
            visit(time);
        }
        return;
    }
    // Every run and the times held are sorted: merged, smallest first.
    std::vector<RunReader> readers;
    readers.reserve(runs.size());
    for (const auto& run : runs) {
        readers.emplace_back(spill, run.first, run.second, bufferTimes);
    }
    using Head = std::pair<std::int64_t, std::size_t>; // a time and its run (readers.size(): memory)
    // Holds at most one time per run and one from memory, the smallest on top. Equal times come
    // out in run order, memory last.
    std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
    for (std::size_t i = 0; i < readers.size(); ++i) {
        if (!readers[i].Done()) {
            heads.push({readers[i].Front(), i});
        }
    }
    std::size_t inMemory = 0;
    if (!times.empty()) {
        heads.push({times[0], readers.size()});
    }
    while (!heads.empty()) {
        const Head head = heads.top();
        heads.pop();
        visit(head.first);
        if (head.second == readers.size()) {
            if (++inMemory < times.size()) {
                heads.push({times[inMemory], readers.size()});
            }
        } else {
            RunReader& reader = readers[head.second];
            reader.Pop();
            if (!reader.Done()) {
                heads.push({reader.Front(), head.second});
            }
        }
    }
}

URational PictureTimeline::AverageFrameRate()
{
    if (const std::vector<std::int64_t>* held = Times()) {
        return CalculateAverageFrameRate(*held);
    }
    if (order == Order::file) {
        return CalculateAverageFrameRate(count, firstDecode, lastDecode);
    }
    // The same test as in PrepareHeld, applied to the extremes alone because the times are not all
    // in memory.
    return CompositionTimesImplausible() || decodingTimesTaken
               ? CalculateAverageFrameRate(count, minDecode, maxDecode)
               : CalculateAverageFrameRate(count, minPresentation, maxPresentation);
}

URational PictureTimeline::TrueFrameRate()
{
    if (const std::vector<std::int64_t>* held = Times()) {
        return CalculateTrueFrameRate(*held);
    }
    // The true rate needs the intervals themselves, which the count and extremes cannot give.
    if (!keepTimes) {
        return URational::Undetermined;
    }
    // A repeated time adds no interval between pictures: the marks are passed over.
    return CalculateTrueFrameRate(
        [this](const std::function<void(std::int64_t)>& visit) {
            VisitStored([&visit](std::int64_t time) {
                if (time >= markLimit) {
                    visit(time);
                }
            });
        },
        count);
}

std::int64_t PictureTimeline::EarliestTime()
{
    if (const std::vector<std::int64_t>* held = Times()) {
        // Times in file order need not be sorted, so the smallest is searched for.
        return held->empty() ? 0 : *std::min_element(held->begin(), held->end());
    }
    if (count == 0) {
        return 0;
    }
    if (order == Order::file) {
        return firstDecode;
    }
    return CompositionTimesImplausible() || decodingTimesTaken ? minDecode : minPresentation;
}

} // namespace Ravik
