// Frame rates derived from the video tags' millisecond timestamps.
#include "demux/FrameRate.h"

#include <map>

namespace Ravik {

URational CalculateAverageFrameRate(const std::vector<std::uint32_t>& timestamps)
{
    if (timestamps.size() < 2) {
        return URational::Undetermined;
    }
    // N timestamps span N - 1 intervals, and the 1000 turns milliseconds into seconds: 0, 40, 80
    // gives 2000 over 80, or 25 frames a second.
    const std::uint32_t frames = static_cast<std::uint32_t>(timestamps.size() - 1) * 1000u;
    const std::uint32_t span = timestamps.back() - timestamps.front();
    return ReduceFraction(frames, span);
}

URational CalculateTrueFrameRate(const std::vector<std::uint32_t>& timestamps)
{
    std::map<std::uint32_t, std::uint32_t> histogram;
    for (std::size_t i = 1; i < timestamps.size(); ++i) {
        const std::uint32_t delta = timestamps[i] - timestamps[i - 1];
        // Read as signed, the wrapped difference drops repeated and backward stamps, while a step
        // across the 32-bit wrap still counts as a small positive one.
        if (static_cast<std::int32_t>(delta) > 0) {
            ++histogram[delta];
        }
    }
    const std::uint32_t threshold = static_cast<std::uint32_t>(timestamps.size() / 10);
    auto count = [&histogram](std::uint32_t delta) {
        const auto found = histogram.find(delta);
        return found == histogram.end() ? 0u : found->second;
    };
    // The map runs in ascending order, so the first interval to reach the threshold is the
    // shortest. Stamps 0, 33, 67, 100 give 33 twice and 34 once: 3 frames over 100 ms, or 30 a
    // second.
    for (const auto& entry : histogram) {
        const std::uint32_t d = entry.first;
        const std::uint32_t frames = entry.second + count(d + 1);
        if (frames < threshold) {
            continue;
        }
        const std::uint32_t duration = d * entry.second + (d + 1) * count(d + 1);
        if (duration == 0) {
            return URational::Undetermined;
        }
        return ReduceFraction(frames * 1000u, duration);
    }
    return URational::Undetermined;
}

} // namespace Ravik
