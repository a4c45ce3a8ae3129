#pragma once

#include <string>
#include <vector>

namespace Ravik {
namespace Test {

// What ffprobe says about the first video stream of a file.
struct VideoStreamInfo {
    std::string codec;
    int width = 0;
    int height = 0;
    std::string headerFrames;  // nb_frames: the count the container states ("N/A" without one)
    int packets = 0;           // packets read
    std::string averageRate;   // avg_frame_rate, e.g. "30000/1001"
};
VideoStreamInfo ProbeVideo(const std::string& path);

struct VideoPacket {
    bool key = false;
    int size = 0;
};
// The first video stream's packets in file order, as ffprobe's demuxer reads them.
std::vector<VideoPacket> ProbeVideoPackets(const std::string& path);

// The md5 of every picture ffmpeg decodes from the first video stream, in output order, one
// per decoded frame (no frames dropped or repeated, no scaling on a size change); filters
// go to -vf when not empty. Throws when ffmpeg fails.
std::vector<std::string> DecodedFrameMd5s(const std::string& path, const std::string& filters = "");

} // namespace Test
} // namespace Ravik
