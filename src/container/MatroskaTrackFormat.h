#pragma once

#include "container/MatroskaFile.h"
#include "util/ByteSpan.h"
#include "util/ByteVector.h"

#include <cstddef>
#include <cstdint>

namespace Ravik {

// The codecs a Matroska track can hold, as the FLV names them.
enum class MatroskaCodec : std::uint8_t {
    none, h264, hevc, av1, vp9, vp8, h263, screenVideo, vp6, vp6Alpha,
    aac, mp3, opus, flac, ac3, eac3, pcm, aLaw, muLaw, speex, decodedPcm,
};
// By legacy code (codec id, sound format; -1 for none) or Enhanced FLV FourCC (0 for none);
// none for a codec no Matroska mapping carries (Screen Video 2, VVC, ...).
MatroskaCodec MatroskaVideoCodec(int legacyCode, std::uint32_t fourCC);
MatroskaCodec MatroskaAudioCodec(int legacyCode, std::uint32_t fourCC);

// One track's codec mapping: its TrackEntry, from the configuration records and the first
// frames, and each frame as the mapping stores it in a block:
//   H.264, HEVC   V_MPEG4/ISO/AVC, V_MPEGH/ISO/HEVC: avcC / hvcC (made from the parameter
//                 sets of Annex B headers or pictures), NAL units behind lengths
//   AV1           V_AV1: av1C; temporal units without temporal delimiters, every OBU sized
//   VP9, VP8      V_VP9, V_VP8: frames as they are
//   H.263, Screen Video, VP6, VP6 alpha  V_MS/VFW/FOURCC: BITMAPINFOHEADER FLV1, FSV1,
//                 VP6F, VP6A; VP6's adjustment byte goes behind the header, as ffmpeg keeps it
//   AAC A_AAC (AudioSpecificConfig), MP3 A_MPEG/L3, Opus A_OPUS (OpusHead, CodecDelay
//   from its pre-skip, SeekPreRoll 80 ms), FLAC A_FLAC, AC-3 A_AC3, E-AC-3 A_EAC3,
//   PCM and decoded audio A_PCM/INT/LIT, G.711 and Speex A_MS/ACM (WAVEFORMATEX 6, 7, 0xA109)
class MatroskaTrackFormat {
public:
    // legacyByte: the first body byte of the track's first legacy tag (audio: rate, size,
    // channels), 0 for Enhanced FLV.
    MatroskaTrackFormat(MatroskaCodec codec, std::uint8_t legacyByte);

    // Decoded audio: the PCM's layout (16-bit samples).
    void SetPcmLayout(int sampleRate, int channels);
    // A configuration record; true when the entry changed. The first record stays; the
    // parameter sets of a later H.264 or HEVC record go in band with the next picture.
    bool Configure(ByteSpan record);
    // The frame as its block holds it (empty: no block), valid until the next call; sets
    // entryChanged when the frame told the entry something new (a size, parameter sets).
    ByteSpan Frame(ByteSpan data, bool& entryChanged);
    // Screen Video: true when the frame states another picture size than the entry, which
    // then takes it (its decoder keeps the first size: the file must end before the frame).
    bool ScreenSizeChanged(ByteSpan data);

    const MatroskaTrack& Entry() const { return entry; }
    MatroskaCodec Codec() const { return codec; }
    // Frames whose NAL units came with start codes, converted.
    std::uint64_t AnnexBFrames() const { return annexBFrames; }

private:
    void SetLegacyAudio();
    bool LearnVideoSize(ByteSpan data);
    bool LearnAudioLayout(ByteSpan data);
    ByteSpan NalFrame(ByteSpan data, bool& entryChanged);
    ByteSpan Av1Frame(ByteSpan data);
    bool SetNalRecord(ByteSpan record);
    bool ConfigureFirst(ByteSpan record);
    // A NAL unit behind a length of lengthSize bytes.
    void AppendUnit(ByteVector& bytes, ByteSpan unit) const;

    MatroskaCodec codec;
    std::uint8_t legacyByte;
    MatroskaTrack entry;
    std::size_t lengthSize = 4; // H.264 and HEVC: of the NAL lengths
    bool sized = false;         // video: the picture size is known; audio: the layout
    ByteVector scratch;
    ByteVector inBandSets; // H.264, HEVC: the sets of a later record, for the next picture
    bool recordGiven = false;
    std::uint64_t annexBFrames = 0;
};

} // namespace Ravik
