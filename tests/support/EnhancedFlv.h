#pragma once

#include "util/ByteVector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {
namespace Test {
namespace EnhancedFlv {

// Builds the bodies of Enhanced FLV audio and video tags (for FlvBuilder::Tag with type 8
// or 9), field by field, so that tests can make every layout and every damage.

enum VideoPacketType : std::uint8_t {
    SequenceStart = 0,
    CodedFrames = 1,
    SequenceEnd = 2,
    CodedFramesX = 3,
    Metadata = 4,
    MPEG2TSSequenceStart = 5,
    VideoMultitrack = 6,
    ModExPacket = 7,
};

enum AudioPacketType : std::uint8_t {
    AudioSequenceStart = 0,
    AudioCodedFrames = 1,
    AudioSequenceEnd = 2,
    MultichannelConfig = 4,
    AudioMultitrack = 5,
};

enum MultitrackType : std::uint8_t { OneTrack = 0, ManyTracks = 1, ManyTracksManyCodecs = 2 };

enum FrameType : std::uint8_t { KeyFrame = 1, InterFrame = 2, DisposableInterFrame = 3, CommandFrame = 5 };

// One ModEx modifier in front of the packet type: its data (1 to 65536 bytes) and type.
struct ModEx {
    std::uint8_t type = 0; // 0: TimestampOffsetNano
    ByteVector data;
};
// TimestampOffsetNano with its 3-byte (UI24) offset.
ModEx NanosecondOffset(std::uint32_t nanoseconds);

// One track of a multitrack message; fourCC counts only for ManyTracksManyCodecs.
struct Track {
    std::string fourCC;
    std::uint8_t id = 0;
    ByteVector body; // what follows the track header: see CodedFramesBody
};

// SI24 composition time, then the frame data (CodedFrames of avc1, hvc1, vvc1).
ByteVector CodedFramesBody(std::int32_t compositionTime, const ByteVector& data);

// Video: bit 7 set | frame type (bits 6-4) | packet type (bits 3-0), the ModEx prefixes,
// the FourCC, then the body.
ByteVector VideoTag(std::uint8_t frameType, std::uint8_t packetType, const std::string& fourCC,
                    const ByteVector& body, const std::vector<ModEx>& modEx = {});
// A command frame (frame type 5): the header and one command byte, no FourCC.
ByteVector VideoCommandTag(std::uint8_t command, const std::vector<ModEx>& modEx = {});
// Metadata (packet type 4): the FourCC, then an AMF0 "colorInfo" object.
ByteVector VideoMetadataTag(const std::string& fourCC, const std::vector<ModEx>& modEx = {});
// Multitrack (packet type 6): multitrack type | packet type, the FourCC unless every track
// has its own, then per track: [FourCC] track id, [UI24 size unless OneTrack], body.
ByteVector VideoMultitrackTag(std::uint8_t frameType, std::uint8_t multitrackType, std::uint8_t packetType,
                              const std::string& fourCC, const std::vector<Track>& tracks,
                              const std::vector<ModEx>& modEx = {});

// Audio: sound format 9 (bits 7-4) | packet type (bits 3-0), then as for video.
ByteVector AudioTag(std::uint8_t packetType, const std::string& fourCC, const ByteVector& body,
                    const std::vector<ModEx>& modEx = {});
ByteVector AudioMultitrackTag(std::uint8_t multitrackType, std::uint8_t packetType, const std::string& fourCC,
                              const std::vector<Track>& tracks, const std::vector<ModEx>& modEx = {});
// MultichannelConfig body: channel order (0 unspecified, 1 native, 2 custom), channel
// count, then the mapping (custom: one byte per channel) or the UI32 flags (native).
ByteVector MultichannelConfigBody(std::uint8_t order, std::uint8_t channels, const ByteVector& mapping,
                                  std::uint32_t flags = 0);

// Legacy codec-12 HEVC: frame type | 12, packet type (0 hvcC, 1 NAL units, 2 end), SI24
// composition time, data.
ByteVector LegacyHevcTag(std::uint8_t frameType, std::uint8_t packetType, std::int32_t compositionTime,
                         const ByteVector& data);

} // namespace EnhancedFlv
} // namespace Test
} // namespace Ravik
