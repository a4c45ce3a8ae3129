/*
 * Builds the whole text in memory in one pass, in the order the cues come: nothing is sorted,
 * merged or dropped.
 */
#include "script/CaptionSrt.h"

#include "script/TextTime.h"

namespace Ravik {

std::string CaptionSrt(const std::vector<CaptionCue>& cues)
{
    const auto time = [](std::int64_t ms) { return ClockTime(ms < 0 ? 0 : static_cast<std::uint64_t>(ms), ','); };
    std::string srt;
    unsigned number = 0;
    for (const CaptionCue& cue : cues) {
        srt += std::to_string(++number) + "\n" + time(cue.start) + " --> " + time(cue.end) + "\n" + cue.text + "\n\n";
    }
    return srt;
}

} // namespace Ravik
