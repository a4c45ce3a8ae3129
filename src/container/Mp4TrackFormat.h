#pragma once

#include "util/ByteVector.h"

#include <string>

namespace Ravik {

// The codecs an MP4 file of this program carries.
enum class Mp4Codec {
    h264,
    hevc,
    av1,
    vp9,
    aac,
    mp3,
    opus,
    flac,
    ac3,
    eac3,
    pcmS16LE, // also the decoded Nellymoser and ADPCM
    pcmS16BE,
    pcmU8,
    alaw,
    mulaw,
    timedText,
};

// PCM and G.711 have no sample entry in the ISO file format that players read: a file
// that holds them is written in the QuickTime flavour (sowt, twos, raw, alaw, ulaw), which
// ffmpeg, mpv, VLC and GStreamer play.
constexpr bool NeedsQuickTime(Mp4Codec codec)
{
    return codec == Mp4Codec::pcmS16LE || codec == Mp4Codec::pcmS16BE || codec == Mp4Codec::pcmU8
           || codec == Mp4Codec::alaw || codec == Mp4Codec::mulaw;
}

constexpr bool IsVideo(Mp4Codec codec)
{
    return codec == Mp4Codec::h264 || codec == Mp4Codec::hevc || codec == Mp4Codec::av1 || codec == Mp4Codec::vp9;
}

// What a track of an MP4 file is, as known when its file's index is begun.
struct Mp4TrackFormat {
    Mp4Codec codec = Mp4Codec::aac;
    // The configuration record: avcC, hvcC, av1C, vpcC, AudioSpecificConfig, OpusHead,
    // FLAC's STREAMINFO block; empty where the codec has none (MP3, AC-3, PCM...).
    ByteVector config;
    // AC-3 and E-AC-3: the start of the first frame, whose header the sample entry repeats.
    ByteVector firstFrame;
    int sampleRate = 0; // audio
    int channels = 0;
    int width = 0; // video, 0 where unknown
    int height = 0;
    std::string name;     // the track's name, "" for none
    std::string language; // ISO 639-2, "" for none
};

} // namespace Ravik
