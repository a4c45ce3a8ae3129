// Frame rates derived from the pictures' millisecond times.
#include "timing/FrameRate.h"

#include <map>

namespace Ravik {

URational CalculateAverageFrameRate(const std::vector<std::int64_t>& times)
{
    return times.empty() ? URational::Undetermined : CalculateAverageFrameRate(times.size(), times.front(), times.back());
}

URational CalculateAverageFrameRate(std::uint64_t pictures, std::int64_t first, std::int64_t last)
{
    if (pictures < 2 || last <= first) {
        return URational::Undetermined;
    }
    const std::uint64_t frames = (pictures - 1) * 1000u;
    const std::uint64_t span = static_cast<std::uint64_t>(last - first);
    return ClosestFraction(frames, span);
}

URational CalculateTrueFrameRate(const std::vector<std::int64_t>& times)
{
    return CalculateTrueFrameRate(
        [&times](const std::function<void(std::int64_t)>& visit) {
            for (const std::int64_t time : times) {
                visit(time);
            }
        },
        times.size());
}

namespace {

// Intervals up to this many milliseconds are counted one by one; longer ones are found
// by a frequent-items summary and then counted exactly.
const std::uint64_t countedIntervals = 4096;
// Summary counters: an interval that, with its neighbour, a tenth of the frames show
// is more frequent than 1/64 of the intervals, so the summary holds it or its neighbour.
const std::size_t summarySize = 63;

// Calls visit with each interval of consecutive increasing times.
void ForEachInterval(const TimeSource& source, const std::function<void(std::uint64_t)>& visit)
{
    bool started = false;
    std::int64_t previous = 0;
    source([&](std::int64_t time) {
        if (started && time > previous) {
            visit(static_cast<std::uint64_t>(time - previous));
        }
        previous = time;
        started = true;
    });
}

} // namespace

URational CalculateTrueFrameRate(const TimeSource& source, std::uint64_t pictures)
{
    // The first pass: short intervals counted, long ones summarised (Misra-Gries), the
    // shortest long one kept.
    std::vector<std::uint64_t> shortCounts(countedIntervals + 1, 0);
    std::map<std::uint64_t, std::uint64_t> summary;
    std::uint64_t shortestLong = 0;
    ForEachInterval(source, [&](std::uint64_t d) {
        if (d <= countedIntervals) {
            ++shortCounts[d];
            return;
        }
        if (shortestLong == 0 || d < shortestLong) {
            shortestLong = d;
        }
        const auto found = summary.find(d);
        if (found != summary.end()) {
            ++found->second;
        } else if (summary.size() < summarySize) {
            summary[d] = 1;
        } else {
            for (auto entry = summary.begin(); entry != summary.end();) {
                entry = --entry->second == 0 ? summary.erase(entry) : std::next(entry);
            }
        }
    });
    // The second pass counts exactly the long intervals that may be the answer, their
    // neighbours, and the neighbour of the longest short one.
    std::map<std::uint64_t, std::uint64_t> histogram;
    for (const auto& entry : summary) {
        for (std::uint64_t d = entry.first - 1; d <= entry.first + 1; ++d) {
            if (d > countedIntervals) {
                histogram[d] = 0;
            }
        }
    }
    if (shortestLong != 0) {
        histogram[shortestLong] = 0;
        histogram[shortestLong + 1] = 0;
    }
    histogram[countedIntervals + 1] = 0;
    ForEachInterval(source, [&](std::uint64_t d) {
        if (d > countedIntervals) {
            const auto found = histogram.find(d);
            if (found != histogram.end()) {
                ++found->second;
            }
        }
    });
    for (std::uint64_t d = 1; d <= countedIntervals; ++d) {
        if (shortCounts[d] != 0) {
            histogram[d] = shortCounts[d];
        }
    }

    const std::uint64_t threshold = pictures / 10;
    auto count = [&histogram](std::uint64_t delta) {
        const auto found = histogram.find(delta);
        return found == histogram.end() ? std::uint64_t{0} : found->second;
    };
    for (const auto& entry : histogram) {
        const std::uint64_t d = entry.first;
        if (entry.second == 0) {
            continue; // a candidate that no interval has
        }
        const std::uint64_t frames = entry.second + count(d + 1);
        if (frames < threshold) {
            continue;
        }
        // d >= 1, so the duration is positive; d < 2^34 and the counts < 2^40: no overflow.
        const std::uint64_t duration = d * entry.second + (d + 1) * count(d + 1);
        return ClosestFraction(frames * 1000u, duration);
    }
    return URational::Undetermined;
}

} // namespace Ravik
