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
    std::map<std::uint64_t, std::uint64_t> histogram;
    for (std::size_t i = 1; i < times.size(); ++i) {
        if (times[i] > times[i - 1]) {
            ++histogram[static_cast<std::uint64_t>(times[i] - times[i - 1])];
        }
    }
    const std::uint64_t threshold = times.size() / 10;
    auto count = [&histogram](std::uint64_t delta) {
        const auto found = histogram.find(delta);
        return found == histogram.end() ? std::uint64_t{0} : found->second;
    };
    for (const auto& entry : histogram) {
        const std::uint64_t d = entry.first;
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
