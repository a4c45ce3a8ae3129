/*
 * Splits FLV bytes into tags and answers questions about them. WalkTagSpans finds the tag borders
 * by the body sizes alone, and both ReadFlvTags overloads copy bodies out along those spans. The
 * picture times are then derived from the copied tags, with IsTimedVideoTag deciding which tags
 * hold a picture, and FlvBytes turns a list of tags back into a file.
 */
#include "support/FlvTags.h"

#include "support/ByteReads.h"
#include "support/FlvBuilder.h"

#include <algorithm>
#include <stdexcept>

namespace Ravik {
namespace Test {

// File header: "FLV" (3) | version (1) | flags (1) | data offset (4), then per tag a
// previous-tag-size (4) before the tag header:
//   type (1) | body size (3) | timestamp low 24 bits (3) | timestamp high 8 bits (1) | stream id (3)
std::vector<TagSpan> WalkTagSpans(const ByteVector& file)
{
    std::vector<TagSpan> tags;
    if (file.size() < 9) {
        return tags;
    }
    // The data offset plus the first PreviousTagSize: an offset of 9 puts the first tag at 13. The
    // 64-bit sum keeps a huge offset from wrapping back into the file.
    std::uint64_t position = std::uint64_t{ReadBE(file, 5, 4)} + 4;
    while (position + 11 <= file.size()) {
        const std::uint64_t size = ReadBE(file, static_cast<std::size_t>(position) + 1, 3);
        // A tag whose body runs past the end is not reported, and the walk ends there.
        if (position + 11 + size > file.size()) {
            break;
        }
        TagSpan tag;
        tag.start = static_cast<std::size_t>(position);
        tag.bodyStart = tag.start + 11;
        tag.end = tag.bodyStart + static_cast<std::size_t>(size);
        tag.type = file[tag.start];
        // The high byte is stored after the low three: 00 00 28 01 reads as 0x01000028.
        tag.timestamp = std::uint32_t{file[tag.start + 7]} << 24 | ReadBE(file, tag.start + 4, 3);
        tags.push_back(tag);
        // The PreviousTagSize is skipped unread, so wrong values in it do not disturb the walk.
        position = tag.end + 4;
    }
    return tags;
}

std::vector<FlvTag> ReadFlvTags(const ByteVector& bytes)
{
    std::vector<FlvTag> tags;
    for (const TagSpan& span : WalkTagSpans(bytes)) {
        FlvTag tag;
        tag.type = span.type;
        tag.timestamp = span.timestamp;
        tag.body.assign(bytes.begin() + static_cast<std::ptrdiff_t>(span.bodyStart),
                        bytes.begin() + static_cast<std::ptrdiff_t>(span.end));
        tags.push_back(std::move(tag));
    }
    return tags;
}

std::vector<FlvTag> ReadFlvTags(const std::string& path)
{
    const ByteVector bytes = ReadFile(path);
    // The signature is checked for files only; the overload for bytes in memory walks whatever it
    // is given.
    if (bytes.size() < 9 || bytes[0] != 'F' || bytes[1] != 'L' || bytes[2] != 'V') {
        throw std::runtime_error(path + " is not an FLV file");
    }
    return ReadFlvTags(bytes);
}

bool IsEnhancedTag(const FlvTag& tag)
{
    if (tag.body.empty()) {
        return false;
    }
    return (tag.type == 9 && (tag.body[0] & 0x80) != 0) || (tag.type == 8 && (tag.body[0] >> 4) == 9);
}

bool HasEnhancedTags(const std::vector<FlvTag>& tags)
{
    return std::any_of(tags.begin(), tags.end(), IsEnhancedTag);
}

namespace {

std::int32_t CompositionTime(const ByteVector& body, std::size_t at)
{
    std::int32_t cts = (body[at] << 16) | (body[at + 1] << 8) | body[at + 2];
    // Sign-extends 24 bits: 0xFFFFD8 becomes -40.
    return cts >= 0x800000 ? cts - 0x1000000 : cts;
}

} // namespace

std::vector<std::int64_t> PicturePresentationTimes(const std::vector<FlvTag>& tags)
{
    std::vector<std::int64_t> times;
    int codec = -1;
    bool reorders = false;
    for (const FlvTag& tag : tags) {
        if (tag.type != 9 || !IsTimedVideoTag(tag.body)) {
            continue;
        }
        if (tag.body[0] & 0x80) {
            // Enhanced FLV, one track: CodedFrames of avc1 / hvc1 carry a composition time
            // after the FourCC; CodedFramesX and the other codecs do not.
            const std::string fourCC(tag.body.begin() + 1, tag.body.begin() + std::min<std::size_t>(5, tag.body.size()));
            const bool withTime = (tag.body[0] & 0x0F) == 1 && (fourCC == "avc1" || fourCC == "hvc1");
            reorders = reorders || fourCC == "avc1" || fourCC == "hvc1";
            // The composition time needs 8 bytes: one header byte, four of FourCC and three of
            // time. A shorter body counts as offset 0.
            times.push_back(std::int64_t{tag.timestamp} + (withTime && tag.body.size() >= 8 ? CompositionTime(tag.body, 5) : 0));
            continue;
        }
        // The first legacy picture sets the codec for all later legacy ones.
        if (codec < 0) {
            codec = tag.body[0] & 0x0F;
        }
        if (codec != 7) {
            // For AVC only packet type 1 holds pictures; the sequence header (0) and the end of
            // sequence (2) add no time.
            times.push_back(tag.timestamp);
        } else if (tag.body.size() >= 5 && tag.body[1] == 1) {
            times.push_back(std::int64_t{tag.timestamp} + CompositionTime(tag.body, 2));
        }
    }
    // Only these codecs are put in presentation order. The times of others stay in file order, so
    // stamps that step back remain visible.
    if (codec == 7 || reorders) {
        std::sort(times.begin(), times.end());
    }
    return times;
}

bool IsTimedVideoTag(const ByteVector& body)
{
    if (body.empty()) {
        return false;
    }
    const int first = body[0];
    if ((first & 0x80) == 0) {
        // Frame type 5 is a command frame, which holds no picture.
        return (first >> 4) != 5;
    }
    const int frameType = (first >> 4) & 7;
    const int packetType = first & 0x0F;
    // Only CodedFrames (1) and CodedFramesX (3) count; sequence starts, metadata and multitrack
    // packets do not.
    return frameType != 5 && (packetType == 1 || packetType == 3);
}

ByteVector FlvBytes(const std::vector<FlvTag>& tags)
{
    FlvBuilder flv;
    for (const FlvTag& tag : tags) {
        // Only type, timestamp and body are carried over; the file header and the size fields are
        // made anew by FlvBuilder.
        flv.Tag(tag.type, tag.timestamp, tag.body);
    }
    return flv.Bytes();
}

std::vector<FlvTag> ShiftedTags(std::vector<FlvTag> tags, std::uint32_t delta)
{
    for (FlvTag& tag : tags) {
        // Unsigned and modulo 2^32, so a delta of 0xFFFFFFD8 moves a tag back by 40 ms.
        tag.timestamp += delta;
    }
    return tags;
}

} // namespace Test
} // namespace Ravik
