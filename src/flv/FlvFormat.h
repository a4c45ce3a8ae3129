#pragma once

// The FLV file layout as the reader sees it: field offsets and the codes it routes on.
// All multi-byte fields are big-endian.

#include <cstddef>
#include <cstdint>

namespace Ravik {
namespace FlvFormat {

// File header:
//   offset size
//     0    3   "FLV"
//     3    1   version (1)
//     4    1   type flags (bit 2 audio, bit 0 video; not relied on: the tags tell)
//     5    4   data offset: where the first PreviousTagSize field starts (9)
// then, from the data offset: PreviousTagSize0 (4, zero), tag, PreviousTagSize (4), tag, ...
constexpr std::uint8_t signature[4] = {'F', 'L', 'V', 1};
constexpr std::uint8_t mp4Signature[4] = {'f', 't', 'y', 'p'}; // at offset 4 of an MP4 file
constexpr std::size_t headerSize = 9;
constexpr std::size_t flagsOffset = 4;
constexpr std::size_t dataOffsetOffset = 5;
constexpr std::size_t previousTagSizeSize = 4;

// Tag header:
//   offset size
//     0    1   tag type (bits 0-4), filter bit 0x20, reserved
//     1    3   data size: the body's length
//     4    3   timestamp, milliseconds, bits 0-23
//     7    1   timestamp extension: bits 24-31
//     8    3   stream id (0)
// then the body, then PreviousTagSize (4) = 11 + data size.
constexpr std::size_t tagHeaderSize = 11;
constexpr std::size_t dataSizeOffset = 1;
constexpr std::size_t timestampOffset = 4;
constexpr std::size_t timestampExtensionOffset = 7;
constexpr std::size_t streamIdOffset = 8;
constexpr std::uint8_t filterBit = 0x20; // set on encrypted tags; the type is in the other bits

enum TagType : std::uint8_t {
    audioTag = 8,
    videoTag = 9,
    scriptDataTag = 18,
};

// Audio tag body, byte 0:
//   bits 7-4 sound format | bits 3-2 rate (5.5, 11, 22, 44 kHz) | bit 1 16-bit | bit 0 stereo
enum SoundFormat : int {
    linearPcmPlatformEndian = 0,
    adpcm = 1,
    mp3 = 2,
    linearPcmLittleEndian = 3,
    nellymoser16kMono = 4,
    nellymoser8kMono = 5,
    nellymoser = 6,
    g711ALaw = 7,
    g711MuLaw = 8,
    exHeader = 9, // Enhanced FLV audio: the low 4 bits are the packet type
    aac = 10,
    speex = 11,
    mp3At8k = 14,
    deviceSpecific = 15,
};
constexpr int SoundFormatOf(std::uint8_t byte) { return byte >> 4; }
// AAC audio tag body after byte 0: AAC packet type (0 sequence header, any other value a
// raw frame), then the AudioSpecificConfig or the raw frame.
constexpr std::uint8_t aacSequenceHeader = 0;
constexpr std::size_t aacPacketHeaderSize = 1;
constexpr int SoundRateIndexOf(std::uint8_t byte) { return (byte >> 2) & 3; }
constexpr bool IsSixteenBit(std::uint8_t byte) { return (byte & 2) != 0; }
constexpr bool IsStereo(std::uint8_t byte) { return (byte & 1) != 0; }
constexpr int soundRates[4] = {5512, 11025, 22050, 44100};

// Video tag body, byte 0 (legacy): bits 7-4 frame type | bits 3-0 codec id.
// Enhanced FLV sets bit 7: then bits 6-4 are the frame type and bits 3-0 the packet type.
enum FrameType : int {
    keyFrame = 1,
    interFrame = 2,
    disposableInterFrame = 3,
    generatedKeyFrame = 4,
    videoInfoFrame = 5, // a command or information frame, not a picture
};
enum CodecId : int {
    sorensonH263 = 2,
    screenVideo = 3,
    vp6 = 4,
    vp6Alpha = 5,
    screenVideo2 = 6,
    avc = 7,
    hevcLegacy = 12, // HEVC in the codec-7 layout, as many CDNs write it
};
constexpr int FrameTypeOf(std::uint8_t byte) { return byte >> 4; }

// AVC video tag body after byte 0:
//   offset size
//     0    1   AVC packet type (0 sequence header, 1 NAL units = one picture, 2 end of sequence)
//     1    3   composition time, signed (SI24), ms: presentation time = tag time + this
//     4    ... configuration record or NAL units
enum AvcPacketType : std::uint8_t {
    avcSequenceHeader = 0,
    avcNalUnits = 1,
    avcEndOfSequence = 2,
};
constexpr std::size_t avcCompositionTimeOffset = 1;
constexpr std::size_t avcPacketHeaderSize = 4;
constexpr int CodecIdOf(std::uint8_t byte) { return byte & 0x0F; }
constexpr bool IsExVideoHeader(std::uint8_t byte) { return (byte & 0x80) != 0; }

// Enhanced FLV, video: byte 0 = 1 (bit 7) | frame type (bits 6-4) | packet type (bits 3-0).
// Audio: byte 0 = sound format 9 (bits 7-4) | packet type (bits 3-0). Then, for either:
//   while packet type is ModEx:
//     data size minus 1 (UI8); 255 means the size minus 1 follows as UI16
//     data (that size)
//     ModEx type (bits 7-4) | next packet type (bits 3-0)
//   video command (frame type 5, packet type not Metadata): UI8 command, nothing else
//   Multitrack packet type:
//     multitrack type (bits 7-4) | packet type of every track (bits 3-0)
//     FourCC (UI32), unless ManyTracksManyCodecs
//     per track: [FourCC if ManyTracksManyCodecs] track id (UI8)
//                [UI24 size of what follows, unless OneTrack] body
//   otherwise: FourCC (UI32), body
// CodedFrames bodies of avc1, hvc1 and vvc1 begin with an SI24 composition time.
enum VideoPacketType : int {
    videoSequenceStart = 0,
    videoCodedFrames = 1,
    videoSequenceEnd = 2,
    videoCodedFramesX = 3, // composition time 0, not stored
    videoMetadata = 4,     // AMF0 "colorInfo"; the frame type does not count
    videoMpeg2TsSequenceStart = 5,
    videoMultitrack = 6,
    videoModEx = 7,
    // 8-15 reserved
};
enum AudioPacketType : int {
    audioSequenceStart = 0,
    audioCodedFrames = 1,
    audioSequenceEnd = 2,
    // 3 reserved
    audioMultichannelConfig = 4,
    audioMultitrack = 5,
    // 6 reserved
    audioModEx = 7,
    // 8-15 reserved
};
enum MultitrackType : int {
    oneTrack = 0,            // one track, no size field
    manyTracks = 1,          // one FourCC for every track
    manyTracksManyCodecs = 2, // a FourCC per track
};
enum ModExType : int {
    timestampOffsetNano = 0, // UI24 nanoseconds added to this message's time
};
constexpr int ExPacketTypeOf(std::uint8_t byte) { return byte & 0x0F; }
constexpr int ExFrameTypeOf(std::uint8_t byte) { return (byte >> 4) & 7; }
constexpr std::size_t modExLongSizeMarker = 255;
constexpr std::size_t fourCCSize = 4;
constexpr std::size_t trackSizeFieldSize = 3;
constexpr std::size_t compositionTimeSize = 3;

constexpr std::uint32_t MakeFourCC(const char (&text)[5])
{
    return (std::uint32_t{static_cast<std::uint8_t>(text[0])} << 24)
           | (std::uint32_t{static_cast<std::uint8_t>(text[1])} << 16)
           | (std::uint32_t{static_cast<std::uint8_t>(text[2])} << 8) | static_cast<std::uint8_t>(text[3]);
}
constexpr std::uint32_t fourCCAvc = MakeFourCC("avc1");
constexpr std::uint32_t fourCCHevc = MakeFourCC("hvc1");
constexpr std::uint32_t fourCCVvc = MakeFourCC("vvc1");
constexpr std::uint32_t fourCCAv1 = MakeFourCC("av01");
constexpr std::uint32_t fourCCVp9 = MakeFourCC("vp09");
constexpr std::uint32_t fourCCVp8 = MakeFourCC("vp08");
constexpr std::uint32_t fourCCAac = MakeFourCC("mp4a");
constexpr std::uint32_t fourCCMp3 = MakeFourCC(".mp3");
constexpr std::uint32_t fourCCOpus = MakeFourCC("Opus");
constexpr std::uint32_t fourCCFlac = MakeFourCC("fLaC");
constexpr std::uint32_t fourCCAc3 = MakeFourCC("ac-3");
constexpr std::uint32_t fourCCEac3 = MakeFourCC("ec-3");
// The video FourCCs whose CodedFrames carry a composition time.
constexpr bool HasCompositionTime(std::uint32_t fourCC)
{
    return fourCC == fourCCAvc || fourCC == fourCCHevc || fourCC == fourCCVvc;
}

} // namespace FlvFormat
} // namespace Ravik
