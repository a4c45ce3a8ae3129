#pragma once

#include "util/ByteSpan.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Ravik {

// One message of one track, as a tag body carries it. Legacy tags give one packet of
// track 0; an Enhanced FLV tag gives one per track it batches (none for commands,
// metadata and skipped tags).
struct TagPacket {
    enum class Kind : std::uint8_t { audio, video };

    Kind kind = Kind::video;
    bool enhanced = false;
    std::uint8_t trackId = 0;
    // Legacy: the body's first byte (sound format and layout, or frame type and codec id).
    std::uint8_t legacyByte = 0;
    // Enhanced: the codec's FourCC.
    std::uint32_t fourCC = 0;
    // FlvFormat::VideoPacketType or AudioPacketType: never ModEx, Multitrack, Metadata or a
    // reserved value. Legacy AAC, H.264 and HEVC: SequenceStart, CodedFrames (or
    // SequenceEnd) from their packet header; every other legacy tag is CodedFrames.
    int packetType = 0;
    int frameType = 0; // video: 1 key frame, 2 inter frame, ...
    // Milliseconds: the tag's time, plus a ModEx nanosecond offset rounded to the nearest.
    std::uint32_t timestamp = 0;
    // Enhanced FLV: the ModEx nanosecond offset as read (included above, to the nearest ms), else 0.
    std::uint32_t nanoOffset = 0;
    // Video CodedFrames of H.264 and HEVC (either layout) and of vvc1.
    std::int32_t compositionTime = 0;
    // The message's data after the headers read: the legacy body after its first byte (and
    // the AAC, H.264 or HEVC packet header), the Enhanced one after the FourCC (and
    // composition time). Points into the tag body.
    ByteSpan payload;
    // Enhanced multitrack tags: this many more packets exactly like this one, empty and of
    // the same track, follow it in the tag (they are read as one: a tag of millions of
    // empty packets costs what a few do). 0 for any other packet.
    std::uint64_t repeats = 0;
};

// Turns tag bodies into packets; counts what it had to skip, for the warnings at the end.
class TagParser {
public:
    struct Counts {
        std::uint64_t damagedVideoTags = 0; // header cut short or inconsistent
        std::uint64_t damagedAudioTags = 0;
        std::uint64_t reservedVideoTags = 0; // a reserved packet or multitrack type
        std::uint64_t reservedAudioTags = 0;
        std::uint64_t mpeg2TsSequenceStarts = 0;
        std::uint64_t shortAvcPacketHeaders = 0; // legacy H.264 or HEVC tags under 4 bytes
    };

    // firstByte and rest: the tag body of an audio or video tag (other tags give nothing).
    // The packets are valid until the next call, their payloads as long as rest is.
    const std::vector<TagPacket>& Parse(std::uint8_t tagType, std::uint8_t firstByte, ByteSpan rest,
                                        std::uint32_t timestamp);
    // The same packets, each handed to deliver as it is read, none kept: a tag of millions
    // of tracks costs no memory. A multitrack tag is read twice, checked whole first, so
    // that a damaged or reserved one still delivers nothing.
    void ParseEach(std::uint8_t tagType, std::uint8_t firstByte, ByteSpan rest, std::uint32_t timestamp,
                   const std::function<void(const TagPacket&)>& deliver);
    const Counts& counts() const { return tally; }

private:
    class Reader;
    // Reads the packet header of legacy H.264 and HEVC tags; false when it is cut short.
    bool ParseLegacyVideo(TagPacket& packet);
    // Both return false for a header that is cut short or inconsistent.
    bool ParseEnhanced(TagPacket::Kind kind, std::uint8_t firstByte, ByteSpan rest, std::uint32_t timestamp);
    bool ParseTracks(Reader& reader, TagPacket& shared);
    bool AddTrack(const TagPacket& shared, ByteSpan body);

    std::vector<TagPacket> packets;
    const std::function<void(const TagPacket&)>* deliver = nullptr; // ParseEach: packets go there
    bool checking = false; // ParseEach's first reading: nothing is kept, delivered or counted
    Counts tally;
    bool reserved = false; // set by the current parse: a reserved value skips the tag
};

} // namespace Ravik
