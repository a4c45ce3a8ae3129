/*
 * Translates a track's format into the AVCodecParameters that libavformat's muxer reads.
 * FillCodecParameters sets the codec id, then takes one of three paths: video, timed text or
 * audio. The first two return early, so the audio fields at the end are reached by the remaining
 * codecs only. VP9 has its record unpacked into separate fields; the other paths hand their setup
 * bytes to SetExtradata, which copies them into memory from the library's own allocator.
 */
#include "container/Mp4CodecParameters.h"

#include "container/Mp4FormatDetails.h"
#include "util/ByteSpan.h"

#include <cstring>
#include <new>

namespace Ravik {

namespace {

AVCodecID CodecIdOf(Mp4Codec codec)
{
    switch (codec) {
    case Mp4Codec::h264: return AV_CODEC_ID_H264;
    case Mp4Codec::hevc: return AV_CODEC_ID_HEVC;
    case Mp4Codec::av1: return AV_CODEC_ID_AV1;
    case Mp4Codec::vp9: return AV_CODEC_ID_VP9;
    case Mp4Codec::aac: return AV_CODEC_ID_AAC;
    case Mp4Codec::mp3: return AV_CODEC_ID_MP3;
    case Mp4Codec::opus: return AV_CODEC_ID_OPUS;
    case Mp4Codec::flac: return AV_CODEC_ID_FLAC;
    case Mp4Codec::ac3: return AV_CODEC_ID_AC3;
    case Mp4Codec::eac3: return AV_CODEC_ID_EAC3;
    case Mp4Codec::pcmS16LE: return AV_CODEC_ID_PCM_S16LE;
    case Mp4Codec::pcmS16BE: return AV_CODEC_ID_PCM_S16BE;
    case Mp4Codec::pcmU8: return AV_CODEC_ID_PCM_U8;
    case Mp4Codec::alaw: return AV_CODEC_ID_PCM_ALAW;
    case Mp4Codec::mulaw: return AV_CODEC_ID_PCM_MULAW;
    case Mp4Codec::timedText: return AV_CODEC_ID_MOV_TEXT;
    }
    return AV_CODEC_ID_NONE;
}

// 0 marks a codec whose packets are not plain samples; FillCodecParameters then leaves
// bits_per_coded_sample and block_align alone.
int BitsPerSample(Mp4Codec codec)
{
    switch (codec) {
    case Mp4Codec::pcmS16LE:
    case Mp4Codec::pcmS16BE: return 16;
    case Mp4Codec::pcmU8:
    case Mp4Codec::alaw:
    case Mp4Codec::mulaw: return 8;
    default: return 0;
    }
}

// The text sample entry (tx3g) after its generic fields: no scrolling, centred at the
// bottom, transparent background, one style of the font below in white at 16 (the default
// of subtitle renderers, so that decoders add no style of their own), one font.
//   displayFlags 4 | horizontal 1 | vertical 1 | background RGBA 4 | box top/left/bottom/right 2 each
//   style: startChar 2 | endChar 2 | font id 2 | face 1 | size 1 | RGBA 4
//   ftab box: size 4 | 'ftab' | count 2 | font id 2 | name length 1 | name
const std::uint8_t textSampleEntry[] = {
    0, 0, 0, 0, 0x01, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 1, 0, 0x10, 0xFF, 0xFF, 0xFF, 0xFF,
    0, 0, 0, 0x12, 'f', 't', 'a', 'b', 0, 1, 0, 1, 5, 'A', 'r', 'i', 'a', 'l',
};

// VPCodecConfigurationRecord: profile 1 | level 1 | bit depth 4, chroma subsampling 3,
// full range 1 | primaries 1 | transfer 1 | matrix 1 | init data size 2 | init data. Some
// writers keep the vpcC box's version 1 and flags 3 in front of it.
void FillVp9(const ByteVector& stored, AVCodecParameters& parameters)
{
    ByteSpan record(stored);
    // Tests whether the init data size in bytes 6 and 7 accounts for the whole record: with 0
    // there, exactly 8 bytes fit.
    const auto sized = [](ByteSpan bytes) {
        return bytes.size() >= 8 && 8u + ((std::size_t{bytes[6]} << 8) | bytes[7]) == bytes.size();
    };
    // Four bytes are dropped only when the record does not fit as it stands and does fit without
    // them. Take 12 stored bytes, 1, 0, 0, 0 and then an 8-byte record: bytes 6 and 7 are now its
    // depth byte and primaries, such as 0x82 and 1, far too large a size, so the last 8 bytes are
    // tried and match.
    if (!sized(record) && record.size() >= 12 && record[0] == 1 && sized(record.Subspan(4))) {
        record = record.Subspan(4);
    }
    // Too short for the fixed fields: profile, colour and pixel format keep what the caller had.
    if (record.size() < 8) {
        return;
    }
    parameters.profile = record[0];
    parameters.level = record[1];
    // Byte 2 packs three fields: 0xA2 gives depth 10, chroma 1 and range bit 0, so formats[1][0],
    // YUV420P10, is chosen below.
    const int bitDepth = record[2] >> 4;
    const int chroma = (record[2] >> 1) & 7;
    parameters.color_range = (record[2] & 1) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    parameters.color_primaries = static_cast<AVColorPrimaries>(record[3]);
    parameters.color_trc = static_cast<AVColorTransferCharacteristic>(record[4]);
    parameters.color_space = static_cast<AVColorSpace>(record[5]);
    static const AVPixelFormat formats[3][3] = {
        {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV444P},
        {AV_PIX_FMT_YUV420P10, AV_PIX_FMT_YUV422P10, AV_PIX_FMT_YUV444P10},
        {AV_PIX_FMT_YUV420P12, AV_PIX_FMT_YUV422P12, AV_PIX_FMT_YUV444P12},
    };
    // Depths other than 10 and 12 take the 8-bit row. Chroma values 0 and 1 are both 4:2:0 and
    // differ only in where the chroma samples sit.
    const int depth = bitDepth == 10 ? 1 : bitDepth == 12 ? 2 : 0;
    const int sampling = chroma <= 1 ? 0 : chroma == 2 ? 1 : 2;
    parameters.format = formats[depth][sampling];
}

void SetExtradata(const AvFormatLibrary& av, ByteSpan bytes, AVCodecParameters& parameters)
{
    if (bytes.empty()) {
        return;
    }
    // FFmpeg expects extradata from its own allocator, because freeing the parameters frees it,
    // and zeroed padding behind it, because its bitstream readers may read past the end.
    // extradata_size leaves the padding out.
    auto* data = static_cast<std::uint8_t*>(av.mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!data) {
        throw std::bad_alloc();
    }
    std::memcpy(data, bytes.data(), bytes.size());
    parameters.extradata = data;
    parameters.extradata_size = static_cast<int>(bytes.size());
}

} // namespace

void FillCodecParameters(const AvFormatLibrary& av, const Mp4TrackFormat& format, AVCodecParameters& parameters)
{
    parameters.codec_id = CodecIdOf(format.codec);
    if (IsVideo(format.codec)) {
        parameters.codec_type = AVMEDIA_TYPE_VIDEO;
        parameters.width = format.width;
        parameters.height = format.height;
        if (format.codec == Mp4Codec::vp9) {
            FillVp9(format.config, parameters);
        } else {
            SetExtradata(av, ByteSpan(format.config), parameters);
        }
        return;
    }
    if (format.codec == Mp4Codec::timedText) {
        parameters.codec_type = AVMEDIA_TYPE_SUBTITLE;
        SetExtradata(av, ByteSpan(textSampleEntry, sizeof textSampleEntry), parameters);
        return;
    }
    parameters.codec_type = AVMEDIA_TYPE_AUDIO;
    parameters.sample_rate = format.sampleRate;
    // Must come before block_align, which reads nb_channels from this layout. A channel count of 0
    // becomes mono.
    av.defaultLayout(&parameters.ch_layout, format.channels > 0 ? format.channels : 1);
    const int bits = BitsPerSample(format.codec);
    if (bits != 0) {
        parameters.bits_per_coded_sample = bits;
        // Bytes of one sample of every channel: 16-bit stereo gives 16 / 8 * 2 = 4.
        parameters.block_align = bits / 8 * parameters.ch_layout.nb_channels;
    }
    // The FLAC extradata is the bare 34-byte STREAMINFO. When none is found in the record the span
    // is empty, and SetExtradata sets nothing.
    if (format.codec == Mp4Codec::flac) {
        SetExtradata(av, Mp4FormatDetails::FlacStreamInfo(ByteSpan(format.config)), parameters);
    } else {
        SetExtradata(av, ByteSpan(format.config), parameters);
    }
    if (format.codec == Mp4Codec::mp3 || format.codec == Mp4Codec::ac3 || format.codec == Mp4Codec::eac3) {
        parameters.frame_size = format.codec == Mp4Codec::mp3 ? 1152 : 1536;
    }
}

} // namespace Ravik
