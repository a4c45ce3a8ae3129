/*
 * Connects a run's output naming to the Matroska sink and supplies the function that makes PCM
 * decoders for tracks it starts. Both reach the sink as callbacks, so file names and decoders are
 * made on request, not up front. A null decoder is the answer wherever libavcodec cannot serve.
 */
#include "demux/MatroskaOutput.h"

#include "writer/Messages.h"

#ifdef TESSARAVINE_HAVE_LIBAVCODEC
#include "audio/AvDecoder.h"
#endif

namespace Ravik {

namespace {

#ifdef TESSARAVINE_HAVE_LIBAVCODEC
// Nellymoser and ADPCM through libavcodec, in the format the .wav has them.
class AvPcmDecoder : public IPcmDecoder {
public:
    AvPcmDecoder(AvDecoder::Codec codec, int rate, int channels)
        : decoder(codec, rate, channels), rate(rate), channels(channels)
    {
    }
    bool Decode(ByteSpan packet, ByteVector& pcm) override { return decoder.Decode(packet, pcm); }
    int SampleRate() const override { return rate; }
    int Channels() const override { return channels; }

private:
    AvDecoder decoder;
    const int rate;
    const int channels;
};

std::unique_ptr<IPcmDecoder> CreateDecoder(const TrackStart& start)
{
    const AvDecoder::Format format = AvDecoder::FormatOf(start.legacyByte);
    try {
        return std::make_unique<AvPcmDecoder>(format.codec, format.sampleRate, format.channelCount);
    } catch (const AvDecoder::Unavailable&) {
        // Only Unavailable becomes null; any other exception from the decoder's construction
        // passes on to the caller.
        return nullptr;
    }
}
#else
std::unique_ptr<IPcmDecoder> CreateDecoder(const TrackStart&)
{
    return nullptr;
}
#endif

} // namespace

std::unique_ptr<MatroskaSink> CreateMatroskaSink(OutputFiles& outputs, std::vector<std::string>& warnings, bool live)
{
    const std::string path = outputs.PathFor(".mkv");
    if (outputs.IsSourceFile(path)) {
        warnings.push_back(Messages::SkippedSourceFile(path));
        return nullptr;
    }
    // The lambda holds a reference to outputs, not a copy, so each later suffix goes through the
    // same naming object.
    return std::make_unique<MatroskaSink>([&outputs](const std::string& suffix) { return outputs.PathFor(suffix); },
                                          warnings, CreateDecoder, live);
}

} // namespace Ravik
