// Choosing a writer from the first tag of each stream.
#include "demux/WriterSelection.h"

#include "audio/AACWriter.h"
#include "audio/MP3Writer.h"
#include "audio/SpeexWriter.h"
#include "audio/WAVWriter.h"
#include "demux/FlvFormat.h"
#include "video/AVIWriter.h"
#include "video/RawH264Writer.h"
#include "writer/DummyAudioWriter.h"
#include "writer/DummyVideoWriter.h"
#include "writer/Messages.h"

#include <string>

namespace Ravik {

using namespace FlvFormat;

std::unique_ptr<IAudioWriter> CreateAudioWriter(std::uint8_t formatByte, OutputFiles& outputs,
                                                std::vector<std::string>& warnings, std::uint64_t sourceSize)
{
    const int format = SoundFormatOf(formatByte);
    switch (format) {
    case linearPcmPlatformEndian:
    case linearPcmLittleEndian: {
        const std::string path = outputs.PathFor(".wav");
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
        const std::string path = outputs.PathFor(".mp3");
        if (!outputs.CanWriteFile(path)) {
            break;
        }
        return std::make_unique<MP3Writer>(path, warnings);
    }
    case aac: {
        const std::string path = outputs.PathFor(".aac");
        if (!outputs.CanWriteFile(path)) {
            break;
        }
        return std::make_unique<AACWriter>(path, warnings);
    }
    case speex: {
        const std::string path = outputs.PathFor(".spx");
        if (!outputs.CanWriteFile(path)) {
            break;
        }
        return std::make_unique<SpeexWriter>(path, static_cast<std::uint32_t>(sourceSize), warnings);
    }
    case g711ALaw:
    case g711MuLaw: {
        const std::string path = outputs.PathFor(".wav");
        if (!outputs.CanWriteFile(path)) {
            break;
        }
        // G.711 is 8 kHz, 8-bit codes, whatever the rate and size bits say.
        return std::make_unique<WAVWriter>(path, IsStereo(formatByte) ? 2 : 1, 8, 8000, warnings,
                                           format == g711ALaw ? WAVFile::aLawFormat : WAVFile::muLawFormat);
    }
    case adpcm:
        warnings.push_back(Messages::UnsupportedAudio("ADPCM"));
        break;
    case nellymoser16kMono:
    case nellymoser8kMono:
    case nellymoser:
        warnings.push_back(Messages::UnsupportedAudio("Nellymoser"));
        break;
    default:
        warnings.push_back(Messages::UnsupportedAudio("format=" + std::to_string(format)));
        break;
    }
    return std::make_unique<DummyAudioWriter>();
}

std::unique_ptr<IVideoWriter> CreateVideoWriter(std::uint8_t codecByte, OutputFiles& outputs,
                                                std::vector<std::string>& warnings)
{
    const int codecId = CodecIdOf(codecByte);
    switch (codecId) {
    case sorensonH263:
    case vp6:
    case vp6Alpha: {
        const std::string path = outputs.PathFor(".avi");
        if (!outputs.CanWriteFile(path)) {
            break;
        }
        // The alpha file is asked about like the colour file; declined, the colour file
        // is written alone. An alpha path naming the source skips the video as before.
        std::string alphaPath;
        if (codecId == vp6Alpha) {
            alphaPath = outputs.AlphaPath();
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
        const std::string path = outputs.PathFor(".264");
        if (!outputs.CanWriteFile(path)) {
            break;
        }
        return std::make_unique<RawH264Writer>(path);
    }
    case screenVideo:
        warnings.push_back(Messages::UnsupportedVideo("Screen"));
        break;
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
    // The WAV header holds the rate, sample size and channels of the first tag.
    return AudioWriterFamily(first) != linearPcmPlatformEndian || (firstFormatByte & 0x0F) == (formatByte & 0x0F);
}

bool TakesSameVideoWriter(std::uint8_t firstCodecByte, std::uint8_t codecByte)
{
    if (IsExVideoHeader(firstCodecByte) || IsExVideoHeader(codecByte)) {
        return true;
    }
    return CodecIdOf(firstCodecByte) == CodecIdOf(codecByte);
}

} // namespace Ravik
