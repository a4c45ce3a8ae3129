#pragma once

#include "util/ByteVector.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {
namespace Test {

// The test's own reading of FLV files, independent of the demuxer.

// Where one complete tag lies in an FLV file.
struct TagSpan {
    std::size_t start = 0;     // the tag header's first byte
    std::size_t bodyStart = 0; // start + 11
    std::size_t end = 0;       // one past the body: its previous-tag-size field follows
    std::uint8_t type = 0;     // 8 audio, 9 video, 18 script data
    std::uint32_t timestamp = 0;
};

// The complete tags of FLV bytes in file order, walked from the header's data offset as
// the demuxer walks them: a tag counts when its header and body are within the bytes.
// Empty for bytes shorter than the 9-byte header.
std::vector<TagSpan> WalkTagSpans(const ByteVector& file);

// One tag of an FLV file with its body.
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

// An FLV file of these tags (FlvBuilder's header), in their order.
ByteVector FlvBytes(const std::vector<FlvTag>& tags);
// The tags with every timestamp moved by delta (wrapping at 32 bits: 0u - 500u moves back).
std::vector<FlvTag> ShiftedTags(std::vector<FlvTag> tags, std::uint32_t delta);

// True when a tag uses the Enhanced FLV layouts: a video tag whose first byte has bit 7
// set, or an audio tag of sound format 9. Debian's ffmpeg 5.1 misreads such files, so
// they are left out of comparisons with it.
bool IsEnhancedTag(const FlvTag& tag);
bool HasEnhancedTags(const std::vector<FlvTag>& tags);

// The pictures' presentation times in ms of the video stream of these tags, as a remuxer
// needs them. Legacy tags: the first routed video tag's codec decides: H.264 (7): tag
// time + signed 24-bit composition time of every NAL-unit packet (packet type 1),
// sorted; other codecs: the time of every routed video tag (a body, frame type not 5),
// in file order. Single-track Enhanced FLV: every CodedFrames(X) message, avc1 and hvc1
// with their composition times, sorted.
std::vector<std::int64_t> PicturePresentationTimes(const std::vector<FlvTag>& tags);
// Whether a video tag body is one the demuxer records in its timecodes: a legacy tag of
// any frame type but 5; an Enhanced FLV tag (bit 7 set) of CodedFrames or CodedFramesX
// that is not a command (ModEx and multitrack tags are not looked into: false).
bool IsTimedVideoTag(const ByteVector& body);

} // namespace Test
} // namespace Ravik
