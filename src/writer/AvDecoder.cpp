// Decoding through libavcodec: one packet in, every frame it gives out as 16-bit samples.
// The library is loaded when the first such stream appears, not linked: linked, its
// hundred dependencies cost every run about 20 ms and 16 MB before main.
#include "writer/AvDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace Ravik {

namespace {

// The functions used, from the libraries of the major versions the headers describe.
struct AvLibrary {
    // True once every pointer below has been found; if it is false, some may be null and none may
    // be called.
    bool loaded = false;
    decltype(&::avcodec_find_decoder) findDecoder = nullptr;
    decltype(&::avcodec_alloc_context3) allocContext = nullptr;
    decltype(&::avcodec_free_context) freeContext = nullptr;
    decltype(&::avcodec_open2) open = nullptr;
    decltype(&::avcodec_send_packet) sendPacket = nullptr;
    decltype(&::avcodec_receive_frame) receiveFrame = nullptr;
    decltype(&::av_packet_alloc) packetAlloc = nullptr;
    decltype(&::av_packet_free) packetFree = nullptr;
    decltype(&::av_packet_unref) packetUnref = nullptr;
    decltype(&::av_frame_alloc) frameAlloc = nullptr;
    decltype(&::av_frame_free) frameFree = nullptr;
    decltype(&::av_frame_unref) frameUnref = nullptr;
    decltype(&::av_get_packed_sample_fmt) packedSampleFormat = nullptr;
    decltype(&::av_sample_fmt_is_planar) isPlanar = nullptr;
    decltype(&::av_log_set_level) setLogLevel = nullptr;
    decltype(&::av_channel_layout_default) defaultLayout = nullptr;
};

// F is deduced from the struct member, so the cast always gives the signature in the headers. A
// library that failed to open gives a null function and false, which spares Load a check of its
// own.
template <class F>
bool Bind(void* library, const char* name, F& function)
{
    function = library ? reinterpret_cast<F>(::dlsym(library, name)) : nullptr;
    return function != nullptr;
}

AvLibrary Load()
{
    AvLibrary av;
    // The major version is part of the file name because this code reads and sets libav structs
    // directly, and their layout may change from one major version to the next.
    const std::string codecName = "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR);
    const std::string utilName = "libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR);
    // Never closed: decoders may run until the end of the process.
    void* util = ::dlopen(utilName.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* codec = ::dlopen(codecName.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The chain stops at the first function not found and leaves the later pointers null. Packet
    // functions come from libavcodec, frame and sample format functions from libavutil.
    av.loaded = Bind(codec, "avcodec_find_decoder", av.findDecoder)
                && Bind(codec, "avcodec_alloc_context3", av.allocContext)
                && Bind(codec, "avcodec_free_context", av.freeContext) && Bind(codec, "avcodec_open2", av.open)
                && Bind(codec, "avcodec_send_packet", av.sendPacket)
                && Bind(codec, "avcodec_receive_frame", av.receiveFrame)
                && Bind(codec, "av_packet_alloc", av.packetAlloc) && Bind(codec, "av_packet_free", av.packetFree)
                && Bind(codec, "av_packet_unref", av.packetUnref) && Bind(util, "av_frame_alloc", av.frameAlloc)
                && Bind(util, "av_frame_free", av.frameFree) && Bind(util, "av_frame_unref", av.frameUnref)
                && Bind(util, "av_get_packed_sample_fmt", av.packedSampleFormat)
                && Bind(util, "av_sample_fmt_is_planar", av.isPlanar)
                && Bind(util, "av_log_set_level", av.setLogLevel)
                && Bind(util, "av_channel_layout_default", av.defaultLayout);
    return av;
}

const AvLibrary& Library()
{
    // Loaded on the first call and kept, also when loading failed, so later decoders do not search
    // for the libraries again. The language makes this initialization run once even with several
    // threads.
    static const AvLibrary library = Load();
    return library;
}

} // namespace

// Owns the codec context, packet and frame of one decoder. The pointers start as null, so whatever
// the AvDecoder constructor had allocated before it threw is released here.
struct AvDecoder::Context {
    const AvLibrary& av = Library();
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;

    ~Context()
    {
        // If loading failed, the free functions may be null, and nothing was allocated either.
        // Otherwise each of them accepts a pointer that is still null.
        if (av.loaded) {
            av.frameFree(&frame);
            av.packetFree(&packet);
            av.freeContext(&codec);
        }
    }
};

namespace {

// As ffmpeg converts a float sample: scaled by 2^15, rounded to nearest, clipped.
std::int16_t FloatToInt16(float sample)
{
    // 0.5 gives 16384 and -1.0 gives -32768, but 1.0 gives 32768, one more than 16 bits hold, and
    // becomes 32767.
    const long value = std::lrintf(sample * 32768.0f);
    return static_cast<std::int16_t>(std::min(32767L, std::max(-32768L, value)));
}

// Appends the frame's samples, interleaved, as 16-bit little-endian values. False for a
// sample format that neither decoder gives.
bool AppendFrame(const AvLibrary& av, const AVFrame& frame, int channels, ByteVector& pcm)
{
    const auto format = static_cast<AVSampleFormat>(frame.format);
    // Planar formats are mapped to their packed counterpart, so two comparisons cover all four
    // accepted formats.
    const AVSampleFormat packed = av.packedSampleFormat(format);
    if (packed != AV_SAMPLE_FMT_S16 && packed != AV_SAMPLE_FMT_FLT) {
        return false;
    }
    const bool planar = av.isPlanar(format) != 0;
    const std::size_t count = static_cast<std::size_t>(frame.nb_samples);
    const std::size_t width = static_cast<std::size_t>(channels);
    // The samples go behind what pcm already holds, two bytes each. The pointer is taken after the
    // resize, which may move the buffer.
    const std::size_t first = pcm.size();
    pcm.resize(first + 2 * count * width);
    std::uint8_t* out = pcm.data() + first;
    for (std::size_t channel = 0; channel < width; ++channel) {
        // Planar audio has one plane per channel, packed audio has everything in plane 0. In
        // packed stereo, sample 3 of channel 1 is value 3 * 2 + 1 = 7; its output starts at byte
        // 14 in either case.
        const std::uint8_t* plane = frame.extended_data[planar ? channel : 0];
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = planar ? i : i * width + channel;
            const std::int16_t value = packed == AV_SAMPLE_FMT_S16
                                           ? reinterpret_cast<const std::int16_t*>(plane)[at]
                                           : FloatToInt16(reinterpret_cast<const float*>(plane)[at]);
            std::uint8_t* sample = out + 2 * (i * width + channel);
            // Low byte first whatever the byte order of the machine: -2 is 0xFFFE and is stored as
            // FE FF.
            sample[0] = static_cast<std::uint8_t>(value);
            sample[1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) >> 8);
        }
    }
    return true;
}

} // namespace

// Throws Unavailable when the library or the decoder cannot be used. The context member is
// complete before the body runs, so each throw below still frees what was allocated.
AvDecoder::AvDecoder(Codec codec, int sampleRate, int channelCount)
    : context(std::make_unique<Context>()), channelCount(channelCount)
{
    const AvLibrary& av = context->av;
    if (!av.loaded) {
        throw Unavailable("libavcodec cannot be loaded.");
    }
    // This level holds for the whole process, not just for this decoder.
    av.setLogLevel(AV_LOG_QUIET);
    const AVCodec* decoder =
        av.findDecoder(codec == Codec::Nellymoser ? AV_CODEC_ID_NELLYMOSER : AV_CODEC_ID_ADPCM_SWF);
    if (!decoder) {
        throw Unavailable("libavcodec has no decoder for this audio.");
    }
    context->codec = av.allocContext(decoder);
    context->packet = av.packetAlloc();
    context->frame = av.frameAlloc();
    if (!context->codec || !context->packet || !context->frame) {
        throw std::bad_alloc();
    }
    // Rate and channel layout must be set before the open call, since the decoder sets itself up
    // from them there.
    context->codec->sample_rate = sampleRate;
    av.defaultLayout(&context->codec->ch_layout, channelCount);
    if (av.open(context->codec, decoder, nullptr) < 0) {
        throw Unavailable("libavcodec cannot open the audio decoder.");
    }
}

// Defined here because destroying the context needs the full definition of Context.
AvDecoder::~AvDecoder() = default;

// False if the decoder refuses the packet or a frame has another channel count or sample format.
// Frames that fit are appended even then, so pcm may have grown.
bool AvDecoder::Decode(ByteSpan packet, ByteVector& pcm)
{
    // An empty packet would tell the decoder that the stream has ended.
    if (packet.empty()) {
        return true;
    }
    const AvLibrary& av = context->av;
    AVPacket* avPacket = context->packet;
    // The decoder only reads the bytes: the payload is lent, not copied.
    avPacket->data = const_cast<std::uint8_t*>(packet.data());
    avPacket->size = static_cast<int>(packet.size());
    const int sent = av.sendPacket(context->codec, avPacket);
    // Clears the borrowed pointer whether or not the packet was taken. The packet holds no buffer
    // reference, so the caller's bytes are not freed.
    av.packetUnref(avPacket);
    if (sent < 0) {
        return false;
    }
    bool accepted = true;
    // One packet may give no frame or several. Reading until the decoder has no more to give
    // leaves it ready for the next packet.
    while (av.receiveFrame(context->codec, context->frame) == 0) {
        // The channel count is compared first because AppendFrame indexes planes and samples by
        // it. A frame that does not fit is skipped without leaving the loop, so the frames behind
        // it are still fetched.
        if (context->frame->ch_layout.nb_channels != channelCount
            || !AppendFrame(av, *context->frame, channelCount, pcm)) {
            accepted = false;
        }
        av.frameUnref(context->frame);
    }
    return accepted;
}

} // namespace Ravik
