// Tag bodies into packets: the AAC, H.264 and HEVC packet headers of legacy tags and the
// Enhanced FLV headers (layouts in FlvFormat.h) are taken apart, track by track; the
// other legacy layouts pass through whole.
#include "flv/TagParser.h"

#include "flv/FlvFormat.h"
#include "util/ByteOrder.h"

#include <cstring>

namespace Ravik {

using namespace FlvFormat;

// Reads a tag body front to back; a read past its end fails and reads nothing.
class TagParser::Reader {
public:
    // The span is only referenced, so the tag body must outlive the reader and the spans cut from
    // it.
    explicit Reader(ByteSpan bytes) : bytes(bytes) {}

    std::size_t Left() const { return bytes.size() - position; }
    // A big-endian unsigned value of size bytes (1 to 4).
    bool UInt(std::size_t size, std::uint32_t& value)
    {
        if (size > Left()) {
            return false;
        }
        value = ByteOrder::ReadUIntBE(bytes, position, size);
        position += size;
        return true;
    }
    bool Take(std::size_t size, ByteSpan& span)
    {
        if (size > Left()) {
            return false;
        }
        span = bytes.Subspan(position, size);
        position += size;
        return true;
    }
    // How many copies of the size bytes just read follow them, stepped over.
    std::uint64_t SkipRepeats(std::size_t size)
    {
        if (size == 0 || position < size) {
            return 0;
        }
        const std::uint8_t* const data = bytes.data();
        const std::size_t start = position;
        // Bytes that repeat with a period of size equal themselves shifted by size: whole
        // blocks are compared at once, the rest copy by copy.
        const std::size_t block = size * 4096;
        while (Left() >= block && std::memcmp(data + position, data + position - size, block) == 0) {
            position += block;
        }
        while (Left() >= size && std::memcmp(data + position, data + position - size, size) == 0) {
            position += size;
        }
        return (position - start) / size;
    }
    ByteSpan Rest()
    {
        const ByteSpan rest = bytes.Subspan(position);
        position = bytes.size();
        return rest;
    }

private:
    ByteSpan bytes;
    std::size_t position = 0;
};

namespace {

const std::uint32_t nanosecondsPerMillisecond = 1000000;
const std::size_t nanosecondOffsetSize = 3;

enum class PacketTypeUse { usable, reserved, misplaced };

// What a packet type means once the ModEx prefixes and the multitrack header are read.
PacketTypeUse Use(TagPacket::Kind kind, int packetType)
{
    // Misplaced means a header value that the earlier steps have already read once and that may
    // not be nested. It is tested before the range, which alone would not tell it from a reserved
    // value.
    if (kind == TagPacket::Kind::video) {
        if (packetType == videoMultitrack || packetType == videoModEx) {
            return PacketTypeUse::misplaced;
        }
        return packetType <= videoMpeg2TsSequenceStart ? PacketTypeUse::usable : PacketTypeUse::reserved;
    }
    switch (packetType) {
    case audioSequenceStart:
    case audioCodedFrames:
    case audioSequenceEnd:
    case audioMultichannelConfig:
        return PacketTypeUse::usable;
    case audioMultitrack:
    case audioModEx:
        return PacketTypeUse::misplaced;
    default:
        return PacketTypeUse::reserved;
    }
}

std::int32_t SignExtend24(std::uint32_t value)
{
    // Bit 23 is the sign and weighs -0x800000: 0xFFFFFF gives 8388607 - 8388608 = -1, and 0x000028
    // stays 40.
    return static_cast<std::int32_t>(value & 0x7FFFFF) - static_cast<std::int32_t>(value & 0x800000);
}

} // namespace

const std::vector<TagPacket>& TagParser::Parse(std::uint8_t tagType, std::uint8_t firstByte, ByteSpan rest,
                                               std::uint32_t timestamp)
{
    // The vector is reused from call to call, which is why the returned packets last only until
    // the next one.
    packets.clear();
    reserved = false;
    TagPacket legacy;
    legacy.legacyByte = firstByte;
    legacy.timestamp = timestamp;
    legacy.payload = rest;
    if (tagType == audioTag) {
        legacy.kind = TagPacket::Kind::audio;
        legacy.packetType = audioCodedFrames;
        if (SoundFormatOf(firstByte) != exHeader) {
            // An empty AAC body is an empty frame: nothing to write, but the track starts.
            if (SoundFormatOf(firstByte) == aac && !rest.empty()) {
                // rest is known not to be empty here, so its first byte can be read. Any value but
                // the sequence header counts as a frame.
                legacy.packetType = rest[0] == aacSequenceHeader ? audioSequenceStart : audioCodedFrames;
                legacy.payload = rest.Subspan(aacPacketHeaderSize);
            }
            packets.push_back(legacy);
        } else if (!ParseEnhanced(TagPacket::Kind::audio, firstByte, rest, timestamp)) {
            // Tracks read before the damage was met may already be in the list; a damaged tag
            // delivers none of them.
            packets.clear();
            ++tally.damagedAudioTags;
        } else if (reserved) {
            packets.clear();
            ++tally.reservedAudioTags;
        }
    } else if (tagType == videoTag) {
        if (!IsExVideoHeader(firstByte)) {
            legacy.packetType = videoCodedFrames;
            // Frame type 5 is a command or information frame, not a picture.
            legacy.frameType = FrameTypeOf(firstByte);
            // The order matters: a command frame is dropped before its header is looked at, so it
            // never counts as a short one.
            if (legacy.frameType != videoInfoFrame && ParseLegacyVideo(legacy)) {
                packets.push_back(legacy);
            }
        } else if (!ParseEnhanced(TagPacket::Kind::video, firstByte, rest, timestamp)) {
            packets.clear();
            ++tally.damagedVideoTags;
        } else if (reserved) {
            packets.clear();
            ++tally.reservedVideoTags;
        }
    }
    return packets;
}

void TagParser::ParseEach(std::uint8_t tagType, std::uint8_t firstByte, ByteSpan rest, std::uint32_t timestamp,
                          const std::function<void(const TagPacket&)>& sink)
{
    const bool enhanced = !rest.empty()
                          && (tagType == videoTag ? IsExVideoHeader(firstByte)
                                                  : tagType == audioTag && SoundFormatOf(firstByte) == exHeader);
    if (!enhanced) {
        for (const TagPacket& packet : Parse(tagType, firstByte, rest, timestamp)) {
            sink(packet);
        }
        return;
    }
    // Checked whole first: what Parse would count and drop is counted, and nothing goes.
    checking = true;
    packets.clear();
    reserved = false;
    const TagPacket::Kind kind = tagType == videoTag ? TagPacket::Kind::video : TagPacket::Kind::audio;
    const bool whole = ParseEnhanced(kind, firstByte, rest, timestamp);
    checking = false;
    if (!whole || reserved) {
        Parse(tagType, firstByte, rest, timestamp);
        return;
    }
    deliver = &sink;
    ParseEnhanced(kind, firstByte, rest, timestamp);
    deliver = nullptr;
}

bool TagParser::ParseLegacyVideo(TagPacket& packet)
{
    const int codecId = CodecIdOf(packet.legacyByte);
    // Other codecs have no packet header known here; they keep the type set by Parse and their
    // whole payload.
    if (codecId != avc && codecId != hevcLegacy) {
        return true;
    }
    const ByteSpan body = packet.payload;
    // Must come before the switch, which reads the type byte and, for frames, the three bytes of
    // composition time.
    if (body.size() < avcPacketHeaderSize) {
        ++tally.shortAvcPacketHeaders;
        return false;
    }
    // Type 1 is NAL units; any type but the sequence header and its end is read as them.
    switch (body[0]) {
    case avcSequenceHeader:
        packet.packetType = videoSequenceStart;
        break;
    case avcEndOfSequence:
        packet.packetType = videoSequenceEnd;
        break;
    default:
        packet.packetType = videoCodedFrames;
        packet.compositionTime = SignExtend24(ByteOrder::ReadUInt24BE(body.data() + avcCompositionTimeOffset));
        break;
    }
    packet.payload = body.Subspan(avcPacketHeaderSize);
    return true;
}

bool TagParser::ParseEnhanced(TagPacket::Kind kind, std::uint8_t firstByte, ByteSpan rest, std::uint32_t timestamp)
{
    Reader reader(rest);
    TagPacket shared;
    shared.kind = kind;
    shared.enhanced = true;
    const bool video = kind == TagPacket::Kind::video;
    shared.frameType = video ? ExFrameTypeOf(firstByte) : 0;
    int packetType = ExPacketTypeOf(firstByte);
    std::uint32_t nanoseconds = 0;
    // videoModEx and audioModEx are the same value.
    while (packetType == videoModEx) {
        std::uint32_t size = 0;
        std::uint32_t next = 0;
        ByteSpan data;
        if (!reader.UInt(1, size) || (size == modExLongSizeMarker && !reader.UInt(2, size))
            || !reader.Take(std::size_t{size} + 1, data) || !reader.UInt(1, next)) {
            return false;
        }
        // An offset needs its 3 bytes; a shorter one is not used.
        if ((next >> 4) == timestampOffsetNano && data.size() >= nanosecondOffsetSize) {
            nanoseconds = ByteOrder::ReadUInt24BE(data.data());
        }
        packetType = ExPacketTypeOf(static_cast<std::uint8_t>(next));
    }
    shared.nanoOffset = nanoseconds;
    shared.timestamp = timestamp + (nanoseconds + nanosecondsPerMillisecond / 2) / nanosecondsPerMillisecond;
    shared.packetType = packetType;
    if (video && shared.frameType == videoInfoFrame && packetType != videoMetadata) {
        std::uint32_t command = 0;
        return reader.UInt(1, command);
    }
    return ParseTracks(reader, shared);
}

bool TagParser::ParseTracks(Reader& reader, TagPacket& shared)
{
    // videoMultitrack is 6, audioMultitrack 5.
    const int multitrack = shared.kind == TagPacket::Kind::video ? int{videoMultitrack} : int{audioMultitrack};
    if (shared.packetType != multitrack) {
        if (Use(shared.kind, shared.packetType) == PacketTypeUse::reserved) {
            reserved = true;
            return true;
        }
        return reader.UInt(fourCCSize, shared.fourCC) && AddTrack(shared, reader.Rest());
    }
    std::uint32_t types = 0;
    if (!reader.UInt(1, types)) {
        return false;
    }
    const int multitrackType = static_cast<int>(types >> 4);
    shared.packetType = ExPacketTypeOf(static_cast<std::uint8_t>(types));
    const PacketTypeUse use = Use(shared.kind, shared.packetType);
    if (multitrackType > manyTracksManyCodecs || use == PacketTypeUse::reserved) {
        reserved = true;
        return true;
    }
    if (use == PacketTypeUse::misplaced
        || (multitrackType != manyTracksManyCodecs && !reader.UInt(fourCCSize, shared.fourCC))) {
        return false;
    }
    // Every track is read, so that a batch is consumed whole.
    do {
        std::uint32_t trackId = 0;
        std::uint32_t size = 0;
        ByteSpan body;
        if ((multitrackType == manyTracksManyCodecs && !reader.UInt(fourCCSize, shared.fourCC))
            || !reader.UInt(1, trackId)) {
            return false;
        }
        if (multitrackType == oneTrack) {
            body = reader.Rest();
        } else if (!reader.UInt(trackSizeFieldSize, size) || !reader.Take(size, body)) {
            return false;
        }
        shared.trackId = static_cast<std::uint8_t>(trackId);
        // Empty packets of one track in a row: the same bytes again, read as one packet.
        const std::size_t entrySize =
            (multitrackType == manyTracksManyCodecs ? fourCCSize : 0) + 1 + trackSizeFieldSize;
        shared.repeats = multitrackType != oneTrack && size == 0 ? reader.SkipRepeats(entrySize) : 0;
        const bool added = AddTrack(shared, body);
        shared.repeats = 0;
        if (!added) {
            return false;
        }
    } while (reader.Left() > 0);
    return true;
}

bool TagParser::AddTrack(const TagPacket& shared, ByteSpan body)
{
    TagPacket packet = shared;
    packet.payload = body;
    if (packet.kind == TagPacket::Kind::video) {
        switch (packet.packetType) {
        case videoMetadata: // colour information: nothing an elementary stream carries
            return true;
        case videoMpeg2TsSequenceStart:
            tally.mpeg2TsSequenceStarts += checking ? 0 : 1 + packet.repeats;
            return true;
        case videoCodedFrames:
            if (HasCompositionTime(packet.fourCC)) {
                if (body.size() < compositionTimeSize) {
                    return false;
                }
                packet.compositionTime = SignExtend24(ByteOrder::ReadUInt24BE(body.data()));
                packet.payload = body.Subspan(compositionTimeSize);
            }
            break;
        case videoSequenceEnd:
            packet.payload = ByteSpan();
            break;
        default:
            break;
        }
    }
    if (checking) {
        return true;
    }
    if (deliver) {
        (*deliver)(packet);
    } else {
        packets.push_back(packet);
    }
    return true;
}

} // namespace Ravik
