#pragma once

#include <string>
#include <vector>

namespace Ravik {

// What one container file of the run (--mkv, --mp4) holds, for the report.
struct ContainerFile {
    struct Track {
        std::string kind; // "video", "audio", "subtitles"
        int trackId;      // Enhanced FLV track id, 0 for legacy tracks and subtitles
        std::string codec; // ffprobe's name, as the report's tracks give it
        std::string name = std::string(); // a subtitle track's, "" for none ("CC1": closed captions)
    };
    std::string format; // "matroska", "mp4"
    std::string path;
    std::vector<Track> tracks;
};

} // namespace Ravik
