// The outputs of a run beside the elementary files: the container sinks the switches ask
// for, the clock's chart and the clock's verdicts.
#include "demux/FLVDemuxer.h"
#include "container/Mp4Sink.h"
#include "demux/MatroskaOutput.h"
#include "timing/ClockPlot.h"
#include "util/OutputFile.h"
#include "writer/Messages.h"

#include <boost/filesystem.hpp>

#include <cmath>
#include <cstdlib>

namespace Ravik {

// --mp4: one more sink, whose tracks share <stem>.mp4; fragmented as it is written from a
// pipe or a followed file, whose end is not known.
void FLVDemuxer::AddContainerSinks(std::vector<IOutputSink*>& sinks)
{
    containers.clear();
    if (!writeMp4) {
        return;
    }
    const std::string path = outputs->PathFor(".mp4");
    if (!outputs->CanWriteFile(path)) {
        return;
    }
    const Mp4Writer::Layout layout =
        live.standardInput || live.follow ? Mp4Writer::Layout::fragmented : Mp4Writer::Layout::indexAtFront;
    containers.push_back(std::make_unique<Mp4Sink>(path, layout, warnings, live.follow ? 0 : fileLength));
    sinks.push_back(containers.back().get());
}

std::vector<ContainerFile> FLVDemuxer::ContainerFiles() const
{
    std::vector<ContainerFile> files = matroska ? matroska->Files() : std::vector<ContainerFile>();
    for (const auto& container : containers) {
        if (const auto* mp4 = dynamic_cast<const Mp4Sink*>(container.get())) {
            const std::vector<ContainerFile> made = mp4->Files();
            files.insert(files.end(), made.begin(), made.end());
        }
    }
    return files;
}

void FLVDemuxer::WritePlot()
{
    const std::string path = outputs->PathFor(".timing.svg");
    if (!outputs->CanWriteFile(path)) {
        return;
    }
    const std::string svg = ClockPlotSvg(clockHealth, boost::filesystem::path(sourcePath).filename().string());
    OutputFile file(path);
    file.Write(svg.data(), svg.size());
    file.Close();
}

void FLVDemuxer::AddClockWarnings()
{
    bool firstAudio = true;
    for (const ClockHealth::Track& track : clockHealth.Tracks()) {
        if (track.video) {
            continue;
        }
        if (track.Suspicious()) {
            const double ratio = track.stampMilliseconds / track.sampleMilliseconds;
            const std::string name = firstAudio ? "audio" : "audio track " + std::to_string(track.id);
            warnings.push_back(Messages::AudioStampsAgainstSamples(name, std::lround(std::fabs(1 - ratio) * 100),
                                                                   ratio < 1));
        }
        firstAudio = false;
    }
    // The A/V offset is a figure of the report, no verdict: a track that stops early (a
    // camera or microphone dropped) moves the end as much as a drift does.
}

} // namespace Ravik
