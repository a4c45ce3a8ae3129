/*
 * Judges a finished run by its warnings first, then by which of its tracks have an output path.
 */
#include "app/RunVerdict.h"

#include "demux/FLVDemuxer.h"

namespace Ravik {
namespace RunVerdict {

bool IsDegraded(const FLVDemuxer& demuxer, Switches switches)
{
    for (const std::string& text : demuxer.warnings) {
        if (ClassifyWarning(text).degrades) {
            return true;
        }
    }
    bool wroteAny = false;
    for (const TrackSummary& track : demuxer.TrackSummaries()) {
        const bool asked = track.video ? switches.video : switches.audio;
        if (asked && track.outputPath.empty()) {
            return true; // not supported, or an overwrite declined
        }
        wroteAny |= !track.outputPath.empty();
    }
    // Audio alone asked of a source with only a video track passes the loop and is degraded here.
    return (switches.audio || switches.video) && !wroteAny;
}

} // namespace RunVerdict
} // namespace Ravik
