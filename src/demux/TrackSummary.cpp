#include "demux/TrackSummary.h"

namespace Ravik {

// The run's frames, as Count and AudioPacket would have counted them one by one: each
// a message and a frame; no step of more than a second, so no gap; the latest time only
// grows; and no silence, as no step reaches twice the length.
void TrackSummary::EndRun()
{
    run.active = false;
    if (run.frames == 0) {
        return;
    }
    messages += run.frames;
    frames += run.frames;
    lastTime = run.last > lastTime ? run.last : lastTime;
    lastDecodeTime = run.last;
    if (run.length > 0) {
        audioGaps.end = run.last * 1000000 + run.length;
        audioGaps.lastLength = run.length;
    }
    run.frames = 0;
}

// The frame the long way, then the run after it. A step counts as a silence once the
// frame before ends a packet's length before it: step * 1e6 - length >= length.
void TrackSummary::StartRun(std::int64_t timeMs, std::int64_t nanoseconds)
{
    Count(true, timeMs, timeMs);
    audioGaps.Packet(timeMs, nanoseconds);
    run.active = true;
    run.last = timeMs;
    run.length = nanoseconds;
    const std::int64_t shortOfGap = nanoseconds > 0 ? (2 * nanoseconds - 1) / 1000000 : gapThreshold;
    run.maxStep = shortOfGap < gapThreshold ? shortOfGap : gapThreshold;
    run.frames = 0;
}

} // namespace Ravik
