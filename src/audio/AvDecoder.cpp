// Decoding through libavcodec: one packet in, every frame it gives out as 16-bit samples.
#include "audio/AvDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Ravik {

// The constructor finds and opens one decoder. Decode then hands it a packet, drains the frames
// that come back and has AppendFrame convert each one onto the end of the caller's buffer. The
// codec context, packet and frame objects live here as long as the decoder does and are reused
// from call to call.
struct AvDecoder::Context {
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;

    // Each of these accepts a null pointer, so a constructor that throws halfway still releases
    // what it had allocated.
    ~Context()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
    }
};

namespace {

// As ffmpeg converts a float sample: scaled by 2^15, rounded to nearest, clipped.
std::int16_t FloatToInt16(float sample)
{
    // 0.5 becomes 16384 and -1.0 becomes -32768, but 1.0 gives 32768, one too many for 16 bits,
    // and is clipped to 32767.
    const long value = std::lrintf(sample * 32768.0f);
    return static_cast<std::int16_t>(std::min(32767L, std::max(-32768L, value)));
}

// Appends the frame's samples, interleaved, as 16-bit little-endian values. False for a
// sample format that neither decoder gives.
bool AppendFrame(const AVFrame& frame, int channels, ByteVector& pcm)
{
    const auto format = static_cast<AVSampleFormat>(frame.format);
    // Mapping planar formats to their packed twin lets one test accept both layouts.
    const AVSampleFormat packed = av_get_packed_sample_fmt(format);
    if (packed != AV_SAMPLE_FMT_S16 && packed != AV_SAMPLE_FMT_FLT) {
        return false;
    }
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const std::size_t count = static_cast<std::size_t>(frame.nb_samples);
    const std::size_t width = static_cast<std::size_t>(channels);
    const std::size_t first = pcm.size();
    pcm.resize(first + 2 * count * width);
    // Taken after the resize, which may move the buffer.
    std::uint8_t* out = pcm.data() + first;
    for (std::size_t channel = 0; channel < width; ++channel) {
        const std::uint8_t* plane = frame.extended_data[planar ? channel : 0];
        for (std::size_t i = 0; i < count; ++i) {
            // For stereo, sample 3 of channel 1 is read at 3 in its own plane or at 7 in a packed
            // one; either way it goes to bytes 14 and 15.
            const std::size_t at = planar ? i : i * width + channel;
            const std::int16_t value = packed == AV_SAMPLE_FMT_S16
                                           ? reinterpret_cast<const std::int16_t*>(plane)[at]
                                           : FloatToInt16(reinterpret_cast<const float*>(plane)[at]);
            std::uint8_t* sample = out + 2 * (i * width + channel);
            sample[0] = static_cast<std::uint8_t>(value);
            sample[1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) >> 8);
        }
    }
    return true;
}

} // namespace

AvDecoder::AvDecoder(Codec codec, int sampleRate, int channelCount)
    : context(std::make_unique<Context>()), channelCount(channelCount)
{
    // This level holds for the whole process, not just this decoder.
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* decoder =
        avcodec_find_decoder(codec == Codec::Nellymoser ? AV_CODEC_ID_NELLYMOSER : AV_CODEC_ID_ADPCM_SWF);
    if (!decoder) {
        throw Unavailable("libavcodec has no decoder for this audio.");
    }
    context->codec = avcodec_alloc_context3(decoder);
    context->packet = av_packet_alloc();
    context->frame = av_frame_alloc();
    if (!context->codec || !context->packet || !context->frame) {
        throw std::bad_alloc();
    }
    // Rate and layout must be set before the open, when the decoder initialises itself from them.
    context->codec->sample_rate = sampleRate;
    av_channel_layout_default(&context->codec->ch_layout, channelCount);
    if (avcodec_open2(context->codec, decoder, nullptr) < 0) {
        throw Unavailable("libavcodec cannot open the audio decoder.");
    }
}

// Defaulted here because unique_ptr needs the complete Context to delete it.
AvDecoder::~AvDecoder() = default;

bool AvDecoder::Decode(ByteSpan packet, ByteVector& pcm)
{
    // An empty packet would tell the decoder that the stream has ended.
    if (packet.empty()) {
        return true;
    }
    AVPacket* avPacket = context->packet;
    // The decoder only reads the bytes: the payload is lent, not copied.
    avPacket->data = const_cast<std::uint8_t*>(packet.data());
    avPacket->size = static_cast<int>(packet.size());
    const int sent = avcodec_send_packet(context->codec, avPacket);
    // The packet owns no buffer, so this only resets its fields and leaves the caller's bytes
    // alone.
    av_packet_unref(avPacket);
    if (sent < 0) {
        return false;
    }
    bool accepted = true;
    while (avcodec_receive_frame(context->codec, context->frame) == 0) {
        // The count is checked first because AppendFrame indexes planes and samples by
        // channelCount. A rejected frame doesn't end the loop, so pcm can gain samples even when
        // the result is false.
        if (context->frame->ch_layout.nb_channels != channelCount
            || !AppendFrame(*context->frame, channelCount, pcm)) {
            accepted = false;
        }
        av_frame_unref(context->frame);
    }
    return accepted;
}

} // namespace Ravik
