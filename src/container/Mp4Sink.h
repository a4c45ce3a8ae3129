#pragma once

#include "container/Mp4File.h"
#include "container/Mp4Writer.h"
#include "script/ChapterList.h"
#include "script/SubtitleList.h"
#include "writer/ContainerFile.h"
#include "writer/ITrackOutput.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ravik {

// --mp4: every track the MP4 can carry, into <stem>.mp4, with the chapters, subtitles and
// tags of the script data. From a file the index goes to the front; from a pipe or a
// followed file it is fragmented as it is written. A track of a codec MP4 cannot carry is
// left out with a warning that names it; a track's later segments (another codec) too.
class Mp4Sink : public IOutputSink {
public:
    // warnings must outlive the sink. Throws OutputError.
    // sourceSize: the FLV's size (0 when unknown), for the room of the index.
    Mp4Sink(const std::string& path, Mp4Writer::Layout layout, std::vector<std::string>& warnings,
            std::uint64_t sourceSize = 0);
    ~Mp4Sink() override;

    std::unique_ptr<ITrackOutput> OpenTrack(const TrackStart& start) override;
    void WriteScriptTag(const ScriptTag& tag, std::int64_t time) override;
    void Finish() override;

    const std::string& Path() const { return file.Path(); }
    // After Finish: the file and its tracks, for the report; none when no file was made.
    std::vector<ContainerFile> Files() const;

private:
    class TrackOutput;
    class LeftOutTrack;
    void Seen(std::int64_t time) { lastTime = std::max(lastTime, time); }
    void AddScriptTexts();

    std::vector<std::string>& warnings;
    Mp4File file;
    ChapterList chapters;
    SubtitleList subtitles;
    bool metadataSeen = false;
    std::int64_t lastTime = 0;
    bool made = false;
};

} // namespace Ravik
