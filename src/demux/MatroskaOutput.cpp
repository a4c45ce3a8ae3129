#include "demux/MatroskaOutput.h"

#include "flv/FlvFormat.h"
#include "writer/Messages.h"

#ifdef TESSARAVINE_HAVE_LIBAVCODEC
#include "audio/AvDecoder.h"
#endif

namespace Ravik {

namespace {

#ifdef TESSARAVINE_HAVE_LIBAVCODEC
// Nellymoser (mono; formats 4 and 5 at a fixed rate) and ADPCM through libavcodec, as the
// .wav has them.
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
    using namespace FlvFormat;
    const int format = SoundFormatOf(start.legacyByte);
    const bool isAdpcm = format == adpcm;
    const int rate = format == nellymoser16kMono ? 16000
                     : format == nellymoser8kMono ? 8000
                                                  : soundRates[SoundRateIndexOf(start.legacyByte)];
    try {
        return std::make_unique<AvPcmDecoder>(isAdpcm ? AvDecoder::Codec::SwfAdpcm : AvDecoder::Codec::Nellymoser, rate,
                                              isAdpcm && IsStereo(start.legacyByte) ? 2 : 1);
    } catch (const AvDecoder::Unavailable&) {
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
    return std::make_unique<MatroskaSink>([&outputs](const std::string& suffix) { return outputs.PathFor(suffix); },
                                          warnings, CreateDecoder, live);
}

} // namespace Ravik
