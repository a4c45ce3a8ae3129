// Choosing a writer from the first tag of each stream, and asking before replacing files.
#include "demux/FLVDemuxer.h"

#include "audio/AACWriter.h"
#include "audio/MP3Writer.h"
#include "audio/SpeexWriter.h"
#include "audio/WAVWriter.h"
#include "video/AVIWriter.h"
#include "video/RawH264Writer.h"

#include <boost/filesystem.hpp>
#include <boost/lexical_cast.hpp>

namespace fs = boost::filesystem;

namespace Ravik {

namespace {

std::string UnsupportedAudio(const std::string& name)
{
    return "Unable to extract audio (" + name + " is unsupported).";
}

std::string UnsupportedVideo(const std::string& name)
{
    return "Unable to extract video (" + name + " is unsupported).";
}

} // namespace

// True when the path names the source file itself, by whatever spelling or link.
bool FLVDemuxer::IsSourceFile(const std::string& path) const
{
    boost::system::error_code error;
    return fs::equivalent(fs::path(path), fs::path(sourcePath), error) && !error;
}

bool FLVDemuxer::CanWriteFile(const std::string& path)
{
    if (!fs::exists(fs::status(path))) {
        return true;
    }
    // Never open the file being read for writing, not even with -o.
    if (IsSourceFile(path)) {
        warnings.push_back("Skipped " + path + " because it would replace the source file.");
        return false;
    }
    return overwriteQuery(path);
}

std::unique_ptr<IAudioWriter> FLVDemuxer::CreateAudioWriter(std::uint8_t formatByte)
{
    const int format = formatByte >> 4;
    const int rateIndex = (formatByte >> 2) & 3;
    const int channelCount = (formatByte & 1) ? 2 : 1;
    const int bitsPerSample = (formatByte & 2) ? 16 : 8;
    static const int sampleRates[4] = {5512, 11025, 22050, 44100};

    switch (format) {
    case 0:
    case 3: {
        const std::string path = outputBasePath + ".wav";
        if (!CanWriteFile(path)) {
            break;
        }
        if (format == 0) {
            warnings.push_back("PCM byte order unspecified, assuming little endian.");
        }
        return std::make_unique<WAVWriter>(path, channelCount, bitsPerSample, sampleRates[rateIndex]);
    }
    case 2:
    case 14: {
        const std::string path = outputBasePath + ".mp3";
        if (!CanWriteFile(path)) {
            break;
        }
        return std::make_unique<MP3Writer>(path, warnings);
    }
    case 10: {
        const std::string path = outputBasePath + ".aac";
        if (!CanWriteFile(path)) {
            break;
        }
        return std::make_unique<AACWriter>(path, warnings);
    }
    case 11: {
        const std::string path = outputBasePath + ".spx";
        if (!CanWriteFile(path)) {
            break;
        }
        // The Ogg serial number: the source's size, modulo 2^32.
        return std::make_unique<SpeexWriter>(path, static_cast<std::uint32_t>(fileLength));
    }
    case 7:
    case 8: {
        const std::string path = outputBasePath + ".wav";
        if (!CanWriteFile(path)) {
            break;
        }
        // G.711 is 8 kHz, 8-bit codes, whatever the rate and size bits say.
        return std::make_unique<WAVWriter>(path, channelCount, 8, 8000,
                                           format == 7 ? WAVFile::aLawFormat : WAVFile::muLawFormat);
    }
    case 1:
        warnings.push_back(UnsupportedAudio("ADPCM"));
        break;
    case 4:
    case 5:
    case 6:
        warnings.push_back(UnsupportedAudio("Nellymoser"));
        break;
    default:
        warnings.push_back(UnsupportedAudio("format=" + boost::lexical_cast<std::string>(format)));
        break;
    }
    return std::make_unique<DummyAudioWriter>();
}

std::unique_ptr<IVideoWriter> FLVDemuxer::CreateVideoWriter(std::uint8_t codecByte)
{
    const int codecId = codecByte & 0x0F;
    switch (codecId) {
    case 2:
    case 4:
    case 5: {
        const std::string path = outputBasePath + ".avi";
        if (!CanWriteFile(path)) {
            break;
        }
        // The AVI writer makes the alpha file without asking; it must not be the source either.
        const std::string alphaPath = outputBasePath + ".alpha.avi";
        if (codecId == 5 && IsSourceFile(alphaPath)) {
            warnings.push_back("Skipped " + alphaPath + " because it would replace the source file.");
            break;
        }
        return std::make_unique<AVIWriter>(path, codecId, warnings, false);
    }
    case 7: {
        const std::string path = outputBasePath + ".264";
        if (!CanWriteFile(path)) {
            break;
        }
        return std::make_unique<RawH264Writer>(path);
    }
    case 3:
        warnings.push_back(UnsupportedVideo("Screen"));
        break;
    case 6:
        warnings.push_back(UnsupportedVideo("Screen2"));
        break;
    default:
        warnings.push_back(UnsupportedVideo("codecID=" + boost::lexical_cast<std::string>(codecId)));
        break;
    }
    return std::make_unique<DummyVideoWriter>();
}

} // namespace Ravik
