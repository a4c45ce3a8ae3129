#pragma once

#include "util/ByteVector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {
namespace Test {

// One packet of a media file as ffprobe's demuxer gives it (for MP4 video: length-prefixed
// NAL units, the OBUs of a temporal unit, or a VPx frame), times in milliseconds.
struct MediaPacket {
    std::int64_t dts = 0;
    std::int64_t pts = 0;
    bool key = false;
    ByteVector data;
};

struct MediaStream {
    std::string codec;       // ffprobe's codec_name
    int width = 0;
    int height = 0;
    ByteVector extradata;    // the configuration record (avcC, hvcC, av1C) in MP4
    std::vector<MediaPacket> packets; // in file (decoding) order
};

// One stream of a file (ffprobe's stream specifier: the first video stream by default),
// read by ffprobe. All times are shifted by the same amount so that the first decoding
// time is 0, as an FLV file would start. Throws when ffprobe fails.
MediaStream ProbeMediaPackets(const std::string& path, const std::string& streamSpecifier = "v:0");

// The types of an MP4 file's top-level boxes, in order, up to the first box that does
// not fit in the file.
std::vector<std::string> TopLevelBoxes(const std::string& path);

} // namespace Test
} // namespace Ravik
