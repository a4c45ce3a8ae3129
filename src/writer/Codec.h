#pragma once

#include "flv/TagParser.h"
#include "util/ByteSpan.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {

enum class TrackKind : std::uint8_t { audio, video };

// One codec of a kind, by its legacy code (sound format, codec id) or its Enhanced FLV
// FourCC: everything the run needs to know about it, looked up once where a track (or a
// segment) starts. A row with both codes takes either layout into one track (H.264, HEVC,
// AAC, MP3). A row without an extension names a codec that is recognized but not extracted.
struct Codec {
    // Which writer of the elementary files takes the codec (the table of factories is indexed by it).
    // clang-format off
    enum class Id : std::uint8_t {
        linearPcm, adpcm, mp3, nellymoser, g711ALaw, g711MuLaw, aac, speex, opus, flac, ac3, eac3,
        sorensonH263, screenVideo, vp6, vp6Alpha, screenVideo2, h264, hevc, vvc, av1, vp9, vp8
    };
    // clang-format on
    // What a key frame's header tells of the picture size (AVI 1.0 has one frame size).
    enum class FrameSize : std::uint8_t { none, h263, screenVideo, vp6, vp6Alpha };
    // Pictures that are NAL units with length prefixes: the track waits for a random-access point.
    enum class NalUnits : std::uint8_t { none, h264, hevc };

    TrackKind kind;
    Id id;
    int legacyCode;         // -1: Enhanced FLV only
    std::uint32_t fourCC;   // 0: legacy only
    const char* extension;  // of the elementary file, with its dot; null: not extracted
    const char* name;       // in warnings: "H.264", "Nellymoser"
    const char* reportName; // ffprobe's name of the codec ("h264", "pcm_s16le"): see ReportName
    bool reordered;         // video: pictures carry composition times
    bool timeable;          // audio: a remuxer reads the file frame by frame with a timecode file
    bool decoded;           // audio: written as the PCM a decoder makes of it (Nellymoser, ADPCM)
    FrameSize frameSize;
    NalUnits nalUnits;

    bool Extracted() const { return extension != nullptr; }
    // What a track records as its codec: the FourCC, else the legacy code.
    std::uint32_t Identity() const { return fourCC != 0 ? fourCC : static_cast<std::uint32_t>(legacyCode); }
    // ffprobe's name; legacyByte: the first legacy tag's first byte (PCM names its sample size).
    std::string ReportName(std::uint8_t legacyByte) const;
    // Whether a later legacy tag's first byte takes the same writer, with the same settings,
    // as the segment's first legacy byte (a WAV header holds rate, size and channels).
    bool TakesSameWriter(std::uint8_t firstByte, std::uint8_t byte) const;
    // The size a key frame states; false when the codec states none or the header is cut short.
    bool KeyFrameSize(ByteSpan picture, std::uint32_t& width, std::uint32_t& height) const;
    // H.264 and HEVC: whether a key frame's NAL units (prefixes of nalLengthSize bytes) make
    // a picture a decoder can start with; the prefix size a configuration record states.
    bool IsRandomAccess(ByteSpan picture, std::size_t nalLengthSize) const;
    std::size_t NalLengthSize(ByteSpan record) const;
    // For the metadata check: whether the pictures' headers state the size a player shows
    // (Sorenson H.263, VP6; Screen Video's is left to its AVI), and that size: any H.263
    // picture, a VP6 key frame cropped by its adjustment byte; false for a header cut short.
    bool PicturesShowSize() const;
    bool ShownSize(ByteSpan picture, int frameType, std::uint32_t& width, std::uint32_t& height) const;
    // H.264 and HEVC: the picture size of a configuration record's first sequence parameter
    // set, cropping applied (a sequence header stored as Annex B units too); false for
    // another codec or a record without a readable one.
    bool RecordSize(ByteSpan record, std::uint32_t& width, std::uint32_t& height) const;
    // H.264 and HEVC: the same from the first sequence parameter set a picture carries
    // among its units (prefixes of nalLengthSize bytes, or Annex B).
    bool PictureSize(ByteSpan picture, std::size_t nalLengthSize, std::uint32_t& width, std::uint32_t& height) const;
    // The number a writer of metadata gives the codec (videocodecid, audiocodecid): the
    // legacy code where it has one, else the FourCC.
    std::uint32_t MetadataCode() const { return legacyCode >= 0 ? static_cast<std::uint32_t>(legacyCode) : fourCC; }
};

// Whether a later legacy tag's first byte takes the same writer as the first one did, for
// a code the table may lack too (Codec::TakesSameWriter for a row).
bool TakesSameWriter(TrackKind kind, std::uint8_t firstByte, std::uint8_t byte);
// Every row of a kind, in the table's order.
const std::vector<Codec>& Codecs(TrackKind kind);
// The row of a legacy code or FourCC; null for one the program does not know.
const Codec* FindLegacyCodec(TrackKind kind, int code);
const Codec* FindCodec(TrackKind kind, std::uint32_t fourCC);
// The row of a packet's codec, by its legacy byte or FourCC; null for one the program does not know.
const Codec* CodecOf(const TagPacket& packet);
// What a track records as a packet's codec: the row's identity, so that H.264, HEVC, AAC
// and MP3 may follow in either layout; a code or FourCC the table lacks as itself.
std::uint32_t CodecIdentity(const TagPacket& packet, const Codec* codec);
// ffprobe-style name of a track's codec: the row's, else the FourCC's text for an Enhanced
// FLV track, "codec N" or "sound format N" for a legacy one. code: the track's codec identity.
std::string ReportName(TrackKind kind, const Codec* codec, bool enhanced, std::uint8_t legacyByte, std::uint32_t code);

} // namespace Ravik
