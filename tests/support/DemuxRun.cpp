/*
 * Runs the demuxer once over a file and copies its warnings and frame rates out before it is
 * destroyed, so that a test can check them after the call.
 */
#include "support/DemuxRun.h"

#include "demux/FLVDemuxer.h"

namespace Ravik {
namespace Test {

DemuxRun Demux(const std::string& path, bool audio, bool video, bool timecodes, const DemuxOptions& options)
{
    DemuxRun run;
    FLVDemuxer demuxer(path);
    if (!options.outputDirectory.empty()) {
        demuxer.outputDirectory = options.outputDirectory;
    }
    if (options.beforeWalk) {
        options.beforeWalk();
    }
    const bool allow = options.allowOverwrite;
    // The path is recorded before the answer, so refused overwrites are listed too.
    demuxer.Demux(audio, video, timecodes, [&run, allow](const std::string& asked) {
        run.asked.push_back(asked);
        return allow;
    });
    run.warnings = demuxer.warnings;
    run.trueRate = demuxer.trueFrameRate;
    run.averageRate = demuxer.averageFrameRate;
    return run;
}

} // namespace Test
} // namespace Ravik
