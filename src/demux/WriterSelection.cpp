// Choosing a writer from the first tag of each stream: legacy tags by their first byte,
// Enhanced FLV tags by their FourCC.
#include "demux/WriterSelection.h"

#include "audio/AACWriter.h"
#ifdef TESSARAVINE_HAVE_LIBAVCODEC
#include "audio/DecodedAudioWriter.h"
#endif
#include "audio/FLACWriter.h"
#include "audio/MP3Writer.h"
#include "audio/OpusWriter.h"
#include "audio/RawAudioWriter.h"
#include "audio/SpeexWriter.h"
#include "audio/WAVWriter.h"
#include "flv/FlvFormat.h"
#include "video/AVIWriter.h"
#include "video/AV1Writer.h"
#include "video/RawH264Writer.h"
#include "video/RawHEVCWriter.h"
#include "video/VPxWriter.h"
#include "writer/DummyAudioWriter.h"
#include "writer/DummyVideoWriter.h"
#include "writer/Messages.h"

#include <string>

namespace Ravik {

using namespace FlvFormat;

std::unique_ptr<IAudioWriter> CreateAudioWriter(std::uint8_t formatByte, OutputFiles& outputs,
                                                std::vector<std::string>& warnings, std::uint64_t sourceSize,
                                                const std::string& stream)
{
    const int format = SoundFormatOf(formatByte);
    switch (format) {
    case linearPcmPlatformEndian:
    case linearPcmLittleEndian: {
        const std::string path = outputs.PathFor(stream + ".wav");
        if (!outputs.CanWriteFile(path)) {
            break;
        }
        if (format == linearPcmPlatformEndian) {
            warnings.push_back(Messages::pcmByteOrder);
        }
        return std::make_unique<WAVWriter>(path, IsStereo(formatByte) ? 2 : 1, IsSixteenBit(formatByte) ? 16 : 8,
                                           soundRates[SoundRateIndexOf(formatByte)], warnings);
    }
    case mp3:
    case mp3At8k: {
        const std::string path = outputs.PathFor(stream + ".mp3");
        if (!outputs.CanWriteFile(path)) {
            break;
        }
        return std::make_unique<MP3Writer>(path, warnings);
    }
    case aac: {
        const std::string path = outputs.PathFor(stream + ".aac");
        if (!outputs.CanWriteFile(path)) {
            break;
        }
        return std::make_unique<AACWriter>(path, warnings);
    }
    case speex: {
        const std::string path = outputs.PathFor(stream + ".spx");
        if (!outputs.CanWriteFile(path)) {
            break;
        }
        return std::make_unique<SpeexWriter>(path, static_cast<std::uint32_t>(sourceSize), warnings);
    }
    case g711ALaw:
    case g711MuLaw: {
        const std::string path = outputs.PathFor(stream + ".wav");
        if (!outputs.CanWriteFile(path)) {
            break;
        }
        // G.711 is 8 kHz, 8-bit codes, whatever the rate and size bits say.
        return std::make_unique<WAVWriter>(path, IsStereo(formatByte) ? 2 : 1, 8, 8000, warnings,
                                           format == g711ALaw ? WAVFile::aLawFormat : WAVFile::muLawFormat);
    }
    case adpcm:
    case nellymoser16kMono:
    case nellymoser8kMono:
    case nellymoser: {
        const char* name = format == adpcm ? "ADPCM" : "Nellymoser";
#ifdef TESSARAVINE_HAVE_LIBAVCODEC
        const std::string path = outputs.PathFor(stream + ".wav");
        if (!outputs.CanWriteFile(path)) {
            break;
        }
        // Nellymoser is mono; formats 4 and 5 have a fixed rate.
        const int rate = format == nellymoser16kMono ? 16000
                         : format == nellymoser8kMono ? 8000
                                                      : soundRates[SoundRateIndexOf(formatByte)];
        const int channels = format == adpcm && IsStereo(formatByte) ? 2 : 1;
        warnings.push_back(Messages::DecodedAudio(name));
        return std::make_unique<DecodedAudioWriter>(
            path, format == adpcm ? AvDecoder::Codec::SwfAdpcm : AvDecoder::Codec::Nellymoser, rate, channels,
            warnings);
#else
        warnings.push_back(Messages::UnsupportedAudio(name));
        break;
#endif
    }
    default:
        warnings.push_back(Messages::UnsupportedAudio("format=" + std::to_string(format)));
        break;
    }
    return std::make_unique<DummyAudioWriter>();
}

std::unique_ptr<IVideoWriter> CreateVideoWriter(std::uint8_t codecByte, OutputFiles& outputs,
                                                std::vector<std::string>& warnings, const std::string& stream)
{
    const int codecId = CodecIdOf(codecByte);
    switch (codecId) {
    case sorensonH263:
    case screenVideo:
    case vp6:
    case vp6Alpha: {
        const std::string path = outputs.PathFor(stream + ".avi");
        if (!outputs.CanWriteFile(path)) {
            break;
        }
        // The alpha file is asked about like the colour file; declined, the colour file
        // is written alone. An alpha path naming the source skips the video as before.
        std::string alphaPath;
        if (codecId == vp6Alpha) {
            alphaPath = outputs.PathFor(stream + ".alpha.avi");
            if (outputs.IsSourceFile(alphaPath)) {
                warnings.push_back(Messages::SkippedSourceFile(alphaPath));
                break;
            }
            if (!outputs.CanWriteFile(alphaPath)) {
                alphaPath.clear();
            }
        }
        return std::make_unique<AVIWriter>(path, codecId, warnings, false, alphaPath);
    }
    case avc: {
        const std::string path = outputs.PathFor(stream + ".264");
        if (!outputs.CanWriteFile(path)) {
            break;
        }
        return std::make_unique<RawH264Writer>(path);
    }
    case hevcLegacy: {
        const std::string path = outputs.PathFor(stream + ".265");
        if (!outputs.CanWriteFile(path)) {
            break;
        }
        return std::make_unique<RawHEVCWriter>(path, warnings);
    }
    case screenVideo2:
        warnings.push_back(Messages::UnsupportedVideo("Screen2"));
        break;
    default:
        warnings.push_back(Messages::UnsupportedVideo("codecID=" + std::to_string(codecId)));
        break;
    }
    return std::make_unique<DummyVideoWriter>();
}

namespace {

// Formats that share a writer count as one.
int AudioWriterFamily(int format)
{
    switch (format) {
    case linearPcmLittleEndian:
        return linearPcmPlatformEndian;
    case mp3At8k:
        return mp3;
    default:
        return format;
    }
}

// The Enhanced FLV codecs this program writes, and the extension of each one's output.
struct EnhancedCodec {
    std::uint32_t fourCC;
    const char* extension;
};
const EnhancedCodec videoCodecs[] = {
    {fourCCAvc, ".264"}, {fourCCHevc, ".265"}, {fourCCAv1, ".ivf"}, {fourCCVp9, ".ivf"}, {fourCCVp8, ".ivf"},
};
const EnhancedCodec audioCodecs[] = {
    {fourCCAac, ".aac"},  {fourCCMp3, ".mp3"}, {fourCCOpus, ".opus"},
    {fourCCFlac, ".flac"}, {fourCCAc3, ".ac3"}, {fourCCEac3, ".eac3"},
};

template <std::size_t n>
const char* ExtensionOf(const EnhancedCodec (&codecs)[n], std::uint32_t fourCC)
{
    for (const EnhancedCodec& codec : codecs) {
        if (codec.fourCC == fourCC) {
            return codec.extension;
        }
    }
    return nullptr;
}

} // namespace

bool TakesSameAudioWriter(std::uint8_t firstFormatByte, std::uint8_t formatByte)
{
    const int first = SoundFormatOf(firstFormatByte);
    const int format = SoundFormatOf(formatByte);
    if (first == exHeader || format == exHeader) {
        return true;
    }
    if (AudioWriterFamily(first) != AudioWriterFamily(format)) {
        return false;
    }
    // The WAV header holds the rate, sample size and channels of the first tag; a decoder
    // the rate and channels (Nellymoser: the rate; mono, and fixed for formats 4 and 5).
    switch (AudioWriterFamily(first)) {
    case linearPcmPlatformEndian:
        return (firstFormatByte & 0x0F) == (formatByte & 0x0F);
    case adpcm:
        return (firstFormatByte & 0x0D) == (formatByte & 0x0D);
    case nellymoser:
        return (firstFormatByte & 0x0C) == (formatByte & 0x0C);
    default:
        return true;
    }
}

bool TakesSameVideoWriter(std::uint8_t firstCodecByte, std::uint8_t codecByte)
{
    if (IsExVideoHeader(firstCodecByte) || IsExVideoHeader(codecByte)) {
        return true;
    }
    return CodecIdOf(firstCodecByte) == CodecIdOf(codecByte);
}

bool IsSupportedVideoFourCC(std::uint32_t fourCC)
{
    return ExtensionOf(videoCodecs, fourCC) != nullptr;
}

bool IsSupportedAudioFourCC(std::uint32_t fourCC)
{
    return ExtensionOf(audioCodecs, fourCC) != nullptr;
}

std::unique_ptr<IVideoWriter> CreateEnhancedVideoWriter(std::uint32_t fourCC, OutputFiles& outputs,
                                                        std::vector<std::string>& warnings, const std::string& stream)
{
    const char* extension = ExtensionOf(videoCodecs, fourCC);
    const std::string path = extension ? outputs.PathFor(stream + extension) : std::string();
    if (!extension || !outputs.CanWriteFile(path)) {
        return std::make_unique<DummyVideoWriter>();
    }
    switch (fourCC) {
    case fourCCAvc:
        return std::make_unique<RawH264Writer>(path);
    case fourCCHevc:
        return std::make_unique<RawHEVCWriter>(path, warnings);
    case fourCCAv1:
        return std::make_unique<AV1Writer>(path, warnings);
    default:
        return std::make_unique<VPxWriter>(path, fourCC == fourCCVp9 ? VPxWriter::Codec::VP9 : VPxWriter::Codec::VP8,
                                           warnings);
    }
}

std::unique_ptr<IAudioWriter> CreateEnhancedAudioWriter(std::uint32_t fourCC, OutputFiles& outputs,
                                                        std::vector<std::string>& warnings, std::uint64_t sourceSize,
                                                        const std::string& stream)
{
    const char* extension = ExtensionOf(audioCodecs, fourCC);
    const std::string path = extension ? outputs.PathFor(stream + extension) : std::string();
    if (!extension || !outputs.CanWriteFile(path)) {
        return std::make_unique<DummyAudioWriter>();
    }
    switch (fourCC) {
    case fourCCAac:
        return std::make_unique<AACWriter>(path, warnings, AACWriter::Framing::Enhanced);
    case fourCCMp3:
        return std::make_unique<MP3Writer>(path, warnings);
    case fourCCOpus:
        return std::make_unique<OpusWriter>(path, static_cast<std::uint32_t>(sourceSize), warnings);
    case fourCCFlac:
        return std::make_unique<FLACWriter>(path, warnings);
    default: // AC-3 and E-AC-3: the syncframes as they come
        return std::make_unique<RawAudioWriter>(path);
    }
}

} // namespace Ravik
