/*
 * Turns a finished demuxer's results into text lines in a fixed order, without printing them. Each
 * group is decided first and added after, so that an empty line follows a group only when the
 * group has something in it.
 */
#include "app/ConsoleReport.h"

#include "demux/FLVDemuxer.h"
#include "writer/Messages.h"

namespace Ravik {

std::vector<std::string> ConsoleReportLines(const FLVDemuxer& demuxer)
{
    std::vector<std::string> lines;
    const bool hasTrueRate = !IsUndetermined(demuxer.trueFrameRate);
    const bool hasAverageRate = !IsUndetermined(demuxer.averageFrameRate);
    if (hasTrueRate) {
        lines.push_back(Messages::trueFrameRatePrefix + RationalToString(demuxer.trueFrameRate));
    }
    if (hasAverageRate) {
        lines.push_back(Messages::averageFrameRatePrefix + RationalToString(demuxer.averageFrameRate));
    }
    // Only where a remux would need them: not when everything starts at 0, and only for an
    // audio file that was written (a declined overwrite writes none).
    const TrackRouter::StartTimes& starts = demuxer.starts;
    bool untimedWritten = false;
    for (const TrackSummary& track : demuxer.TrackSummaries()) {
        // An empty untimedAudio would also match a track whose outputPath is empty, so it is ruled
        // out before the comparison.
        untimedWritten |= !track.video && !starts.untimedAudio.empty() && track.outputPath == starts.untimedAudio;
    }
    // A negative video start gets no line and does not count as a late start: audio 0 with video
    // 40 prints both times, audio 0 with video -1 prints none.
    const bool hasStarts = untimedWritten && (starts.audio != 0 || starts.video > 0);
    if (hasStarts) {
        lines.push_back(Messages::FirstAudioTime(starts.audio));
        if (starts.video >= 0) {
            lines.push_back(Messages::FirstVideoTime(starts.video));
        }
    }
    if (hasTrueRate || hasAverageRate || hasStarts) {
        lines.push_back("");
    }
    if (!demuxer.warnings.empty()) {
        for (const std::string& warning : demuxer.warnings) {
            lines.push_back(Messages::warningPrefix + warning);
        }
        lines.push_back("");
    }
    return lines;
}

} // namespace Ravik
