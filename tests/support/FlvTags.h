#pragma once

#include "util/ByteVector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {
namespace Test {

// One tag of an FLV file: its type (8 audio, 9 video, 18 script data), its full
// timestamp and its body.
struct FlvTag {
    std::uint8_t type = 0;
    std::uint32_t timestamp = 0;
    ByteVector body;
};

// The tags of an FLV file in file order, up to the first incomplete one; throws
// when the file has no FLV header.
std::vector<FlvTag> ReadFlvTags(const std::string& path);
// The same for FLV bytes in memory; no header check.
std::vector<FlvTag> ReadFlvTags(const ByteVector& file);

// Whether a video tag body is one the demuxer records in its timecodes: a legacy tag of
// any frame type but 5; an Enhanced FLV tag (bit 7 set) of CodedFrames or CodedFramesX
// that is not a command (ModEx and multitrack tags are not looked into: false).
bool IsTimedVideoTag(const ByteVector& body);

// The per-picture md5 hashes ffmpeg computes over the decoded video of a file, in
// output order, every decoded picture kept (no frame-rate conversion, no scaling
// on a size change). Empty when ffmpeg fails.
std::vector<std::string> DecodedPictureHashes(const std::string& path);

} // namespace Test
} // namespace Ravik
