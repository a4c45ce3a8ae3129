#pragma once

#include "util/URational.h"

#include <functional>
#include <string>
#include <vector>

namespace Ravik {
namespace Test {

// What a run of the demuxer in this process left behind besides its files.
struct DemuxRun {
    std::vector<std::string> warnings;
    URational trueRate;
    URational averageRate;
    std::vector<std::string> asked; // the paths the overwrite question was asked about, in order
};

struct DemuxOptions {
    bool allowOverwrite = true;  // the answer to every overwrite question
    std::string outputDirectory; // empty: the source's directory
    std::function<void()> beforeWalk; // runs after the demuxer took the source's size, before the walk
};

// Runs FLVDemuxer on path in this process; its errors propagate.
DemuxRun Demux(const std::string& path, bool audio, bool video, bool timecodes, const DemuxOptions& options = {});

} // namespace Test
} // namespace Ravik
