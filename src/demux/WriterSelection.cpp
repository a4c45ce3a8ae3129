// Choosing a writer from the first tag of each stream: legacy tags by their first byte,
// Enhanced FLV tags by their FourCC, both through one table of codecs per kind.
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

namespace {

using AudioWriterPtr = std::unique_ptr<IAudioWriter>;
using VideoWriterPtr = std::unique_ptr<IVideoWriter>;

// A factory may call this only for a row picked by a legacy code. An Enhanced FLV request carries
// 0 as its legacyByte, which states no channel count.
int Channels(const WriterRequest& request)
{
    return IsStereo(request.legacyByte) ? 2 : 1;
}

// Both linear PCM rows come here. Channels, sample size and rate are taken from the first tag's
// byte and fixed for the whole file, which is why TakesSameAudioWriter compares those same bits of
// later tags.
AudioWriterPtr CreateLinearPcm(const std::string& path, const WriterRequest& request)
{
    // Only the platform-endian format leaves the byte order open, so the little-endian one gets no
    // warning.
    if (SoundFormatOf(request.legacyByte) == linearPcmPlatformEndian) {
        request.warnings.push_back(Messages::pcmByteOrder);
    }
    return std::make_unique<WAVWriter>(path, Channels(request), IsSixteenBit(request.legacyByte) ? 16 : 8,
                                       soundRates[SoundRateIndexOf(request.legacyByte)], request.warnings);
}

// G.711 is 8 kHz, 8-bit codes, whatever the rate and size bits say.
AudioWriterPtr CreateALaw(const std::string& path, const WriterRequest& request)
{
    return std::make_unique<WAVWriter>(path, Channels(request), 8, 8000, request.warnings, WAVFile::aLawFormat);
}

// As for A-law, only the channel count comes from the tag's byte; the two factories differ in the
// format code handed to the WAV writer.
AudioWriterPtr CreateMuLaw(const std::string& path, const WriterRequest& request)
{
    return std::make_unique<WAVWriter>(path, Channels(request), 8, 8000, request.warnings, WAVFile::muLawFormat);
}

AudioWriterPtr CreateMP3(const std::string& path, const WriterRequest& request)
{
    return std::make_unique<MP3Writer>(path, request.warnings);
}

AudioWriterPtr CreateAAC(const std::string& path, const WriterRequest& request)
{
    return std::make_unique<AACWriter>(path, request.warnings);
}

AudioWriterPtr CreateSpeex(const std::string& path, const WriterRequest& request)
{
    // The cast keeps the low 32 bits of the size: a source of 5000000000 bytes gives the serial
    // number 705032704.
    return std::make_unique<SpeexWriter>(path, static_cast<std::uint32_t>(request.sourceSize), request.warnings);
}

AudioWriterPtr CreateOpus(const std::string& path, const WriterRequest& request)
{
    return std::make_unique<OpusWriter>(path, static_cast<std::uint32_t>(request.sourceSize), request.warnings);
}

AudioWriterPtr CreateFLAC(const std::string& path, const WriterRequest& request)
{
    return std::make_unique<FLACWriter>(path, request.warnings);
}

#ifdef TESSARAVINE_HAVE_LIBAVCODEC
// Nellymoser (mono; formats 4 and 5 at a fixed rate) and ADPCM, decoded: no container
// carries them as they are. A library without the decoder leaves the stream out.
AudioWriterPtr CreateDecoded(const std::string& path, const WriterRequest& request)
{
    // The two fixed-rate Nellymoser formats ignore the rate bits, and no Nellymoser format reads
    // the stereo bit. ADPCM takes both its rate and its channels from the byte.
    // TakesSameAudioWriter has to follow the same choice, or a change of settings would reach a
    // decoder opened for the old ones.
    const int format = SoundFormatOf(request.legacyByte);
    const bool isAdpcm = format == adpcm;
    const char* name = isAdpcm ? "ADPCM" : "Nellymoser";
    const int rate = format == nellymoser16kMono ? 16000
                     : format == nellymoser8kMono ? 8000
                                                  : soundRates[SoundRateIndexOf(request.legacyByte)];
    try {
        // The writer is built before the warning about decoding is added. If the constructor
        // throws Unavailable, the list gets only the warning about an unsupported codec, not both.
        auto writer = std::make_unique<DecodedAudioWriter>(
            path, isAdpcm ? AvDecoder::Codec::SwfAdpcm : AvDecoder::Codec::Nellymoser, rate,
            isAdpcm ? Channels(request) : 1, request.warnings);
        request.warnings.push_back(Messages::DecodedAudio(name));
        return writer;
    } catch (const AvDecoder::Unavailable&) {
        request.warnings.push_back(Messages::UnsupportedAudio(name));
        // Null makes Create put a placeholder in this writer's place, so the track's callers still
        // get an object to write to.
        return nullptr;
    }
}
const char* const decodedExtension = ".wav";
#else
// Without libavcodec the table's rows still need a CreateDecoded to name, so it becomes a null
// function pointer. It is never called, because the null extension next to it makes the callers of
// Create turn the codec away first.
constexpr AudioWriterPtr (*CreateDecoded)(const std::string&, const WriterRequest&) = nullptr;
const char* const decodedExtension = nullptr;
#endif

// AC-3 and E-AC-3: the syncframes as they come.
AudioWriterPtr CreateRawAudio(const std::string& path, const WriterRequest&)
{
    return std::make_unique<RawAudioWriter>(path);
}

// Sorenson H.263, Screen Video, VP6 and VP6 with alpha. The alpha file is asked about
// like the colour file; declined, the colour file is written alone. An alpha path naming
// the source skips the video.
VideoWriterPtr CreateAVI(const std::string& path, const WriterRequest& request)
{
    const int codecId = CodecIdOf(request.legacyByte);
    std::string alphaPath;
    if (codecId == vp6Alpha) {
        // Create has already asked about the colour file when this runs. For the stream ".track2"
        // the suffix handed to PathFor is ".track2.alpha.avi".
        alphaPath = request.outputs.PathFor(request.stream + ".alpha.avi");
        // This test comes before CanWriteFile because the two have different outcomes: a path that
        // names the source gives up the colour file as well, while a declined one costs only the
        // alpha file.
        if (request.outputs.IsSourceFile(alphaPath)) {
            request.warnings.push_back(Messages::SkippedSourceFile(alphaPath));
            return nullptr;
        }
        if (!request.outputs.CanWriteFile(alphaPath)) {
            alphaPath.clear();
        }
    }
    // A file source smaller than one RIFF's limit holds less video than that: its AVI keeps
    // the plain header that files of one RIFF have.
    const bool openDmlRoom = request.sourceGrows || request.sourceSize >= AVIWriter::defaultRiffLimit;
    // The RIFF limit passed here must be the one openDmlRoom was worked out from. With a larger
    // source-size threshold than the writer's limit, a file could outgrow one RIFF without the
    // room for it.
    return std::make_unique<AVIWriter>(path, codecId, request.warnings, false, alphaPath, AVIWriter::defaultRiffLimit,
                                       AVIWriter::defaultHeldIndexEntries, openDmlRoom);
}

VideoWriterPtr CreateH264(const std::string& path, const WriterRequest& request)
{
    return std::make_unique<RawH264Writer>(path, request.warnings);
}

VideoWriterPtr CreateHEVC(const std::string& path, const WriterRequest& request)
{
    return std::make_unique<RawHEVCWriter>(path, request.warnings);
}

VideoWriterPtr CreateAV1(const std::string& path, const WriterRequest& request)
{
    return std::make_unique<AV1Writer>(path, request.warnings);
}

VideoWriterPtr CreateVP9(const std::string& path, const WriterRequest& request)
{
    return std::make_unique<VPxWriter>(path, VPxWriter::Codec::VP9, request.warnings);
}

VideoWriterPtr CreateVP8(const std::string& path, const WriterRequest& request)
{
    return std::make_unique<VPxWriter>(path, VPxWriter::Codec::VP8, request.warnings);
}

// The columns follow the member order of AudioCodec. Both searches return the first row that
// matches, so an Enhanced FLV MP3 stream gets the mp3 row and never the mp3At8k one. That does no
// harm as long as the two rows agree in all but the legacy code. Their shared FourCC also gives
// them one Identity, whereas the Nellymoser rows, without a FourCC, differ by legacy code.
const std::vector<AudioCodec> audioCodecs = {
    // legacy code              FourCC      extension name          factory          frame times
    {linearPcmPlatformEndian, 0, ".wav", "linear PCM", CreateLinearPcm, false},
    {linearPcmLittleEndian, 0, ".wav", "linear PCM", CreateLinearPcm, false},
    {adpcm, 0, decodedExtension, "ADPCM", CreateDecoded, false},
    {mp3, fourCCMp3, ".mp3", "MP3", CreateMP3, true},
    {mp3At8k, fourCCMp3, ".mp3", "MP3", CreateMP3, true},
    {nellymoser16kMono, 0, decodedExtension, "Nellymoser", CreateDecoded, false},
    {nellymoser8kMono, 0, decodedExtension, "Nellymoser", CreateDecoded, false},
    {nellymoser, 0, decodedExtension, "Nellymoser", CreateDecoded, false},
    {g711ALaw, 0, ".wav", "G.711 A-law", CreateALaw, false},
    {g711MuLaw, 0, ".wav", "G.711 mu-law", CreateMuLaw, false},
    {aac, fourCCAac, ".aac", "AAC", CreateAAC, true},
    {speex, 0, ".spx", "Speex", CreateSpeex, false},
    {-1, fourCCOpus, ".opus", "Opus", CreateOpus, true},
    {-1, fourCCFlac, ".flac", "FLAC", CreateFLAC, true},
    {-1, fourCCAc3, ".ac3", "AC-3", CreateRawAudio, true},
    {-1, fourCCEac3, ".eac3", "E-AC-3", CreateRawAudio, true},
};

// A row with a null factory must have a null extension too, as for Screen2: callers test only the
// extension before Create calls the factory. The rows that use CreateAVI have no FourCC, because
// that factory reads the codec id from the legacy byte.
const std::vector<VideoCodec> videoCodecs = {
    // legacy code  FourCC      extension name        factory     composition times
    {sorensonH263, 0, ".avi", "Sorenson H.263", CreateAVI, false},
    {screenVideo, 0, ".avi", "Screen", CreateAVI, false},
    {vp6, 0, ".avi", "VP6", CreateAVI, false},
    {vp6Alpha, 0, ".avi", "VP6 with alpha", CreateAVI, false},
    {screenVideo2, 0, nullptr, "Screen2", nullptr, false},
    {avc, fourCCAvc, ".264", "H.264", CreateH264, true},
    {hevcLegacy, fourCCHevc, ".265", "HEVC", CreateHEVC, true},
    {-1, fourCCAv1, ".ivf", "AV1", CreateAV1, false},
    {-1, fourCCVp9, ".ivf", "VP9", CreateVP9, false},
    {-1, fourCCVp8, ".ivf", "VP8", CreateVP8, false},
};

// The result points into the table itself, so callers neither own nor free it. A code without a
// row gives null.
template <class Codec>
const Codec* FindLegacy(const std::vector<Codec>& codecs, int code)
{
    for (const Codec& codec : codecs) {
        if (codec.legacyCode == code) {
            return &codec;
        }
    }
    return nullptr;
}

template <class Codec>
const Codec* FindFourCC(const std::vector<Codec>& codecs, std::uint32_t fourCC)
{
    for (const Codec& codec : codecs) {
        // 0 marks a legacy-only row and is not a code to search for. Without this test, looking up
        // 0 would return the first such row: linear PCM for audio, Sorenson H.263 for video.
        if (fourCC != 0 && codec.fourCC == fourCC) {
            return &codec;
        }
    }
    return nullptr;
}

// The writer of a row that has an extension; a placeholder for an output that may not
// be written.
template <class Dummy, class Codec>
auto Create(const Codec& codec, const WriterRequest& request) -> decltype(codec.create(std::string(), request))
{
    // The row's extension must not be null here, since it is appended to a std::string. Each
    // caller checks that before the call.
    const std::string path = request.outputs.PathFor(request.stream + codec.extension);
    // The factory runs only once the path is approved, so a refused output is never opened.
    auto writer = request.outputs.CanWriteFile(path) ? codec.create(path, request) : nullptr;
    // A null writer means either a refused path or a factory that backed out, such as CreateAVI
    // for an alpha path naming the source. Both end in a placeholder, so no caller has to handle
    // null.
    if (!writer) {
        return std::make_unique<Dummy>();
    }
    return writer;
}

} // namespace

const std::vector<AudioCodec>& AudioCodecs()
{
    return audioCodecs;
}

const std::vector<VideoCodec>& VideoCodecs()
{
    return videoCodecs;
}

const AudioCodec* FindLegacyAudioCodec(int soundFormat)
{
    return FindLegacy(audioCodecs, soundFormat);
}

const VideoCodec* FindLegacyVideoCodec(int codecId)
{
    return FindLegacy(videoCodecs, codecId);
}

const AudioCodec* FindAudioCodec(std::uint32_t fourCC)
{
    return FindFourCC(audioCodecs, fourCC);
}

const VideoCodec* FindVideoCodec(std::uint32_t fourCC)
{
    return FindFourCC(videoCodecs, fourCC);
}

std::unique_ptr<IAudioWriter> CreateAudioWriter(std::uint8_t formatByte, OutputFiles& outputs,
                                                std::vector<std::string>& warnings, std::uint64_t sourceSize,
                                                const std::string& stream)
{
    const int format = SoundFormatOf(formatByte);
    const AudioCodec* codec = FindLegacyAudioCodec(format);
    if (codec == nullptr || codec->extension == nullptr) {
        // A recognized codec is reported by its name, and a code with no row by its number: sound
        // format 12 would read "format=12".
        warnings.push_back(Messages::UnsupportedAudio(codec ? codec->name : "format=" + std::to_string(format)));
        return std::make_unique<DummyAudioWriter>();
    }
    // The request is a temporary that holds references and ends with this statement. A factory may
    // read it while it runs, but must not let the writer keep a reference to the request itself.
    return Create<DummyAudioWriter>(*codec, WriterRequest{outputs, warnings, sourceSize, stream, formatByte, false});
}

std::unique_ptr<IVideoWriter> CreateVideoWriter(std::uint8_t codecByte, OutputFiles& outputs,
                                                std::vector<std::string>& warnings, const std::string& stream,
                                                std::uint64_t sourceSize, bool sourceGrows)
{
    const int codecId = CodecIdOf(codecByte);
    const VideoCodec* codec = FindLegacyVideoCodec(codecId);
    if (codec == nullptr || codec->extension == nullptr) {
        warnings.push_back(Messages::UnsupportedVideo(codec ? codec->name : "codecID=" + std::to_string(codecId)));
        return std::make_unique<DummyVideoWriter>();
    }
    // The source's size and whether it grows are passed on for CreateAVI, which decides from them
    // whether to leave room for OpenDML.
    return Create<DummyVideoWriter>(*codec,
                                    WriterRequest{outputs, warnings, sourceSize, stream, codecByte, false, sourceGrows});
}

bool IsSupportedVideoFourCC(std::uint32_t fourCC)
{
    const VideoCodec* codec = FindVideoCodec(fourCC);
    return codec != nullptr && codec->extension != nullptr;
}

bool IsSupportedAudioFourCC(std::uint32_t fourCC)
{
    const AudioCodec* codec = FindAudioCodec(fourCC);
    return codec != nullptr && codec->extension != nullptr;
}

std::unique_ptr<IVideoWriter> CreateEnhancedVideoWriter(std::uint32_t fourCC, OutputFiles& outputs,
                                                        std::vector<std::string>& warnings, const std::string& stream)
{
    // No warning is added here, as the caller gives it. The check also guarantees that the lookup
    // below finds a row with an extension, so its result is dereferenced without another test.
    if (!IsSupportedVideoFourCC(fourCC)) {
        return std::make_unique<DummyVideoWriter>();
    }
    // The size and the legacy byte are both 0, which holds only while no factory in a row with a
    // FourCC reads them. Giving a CreateAVI row a FourCC would break that.
    return Create<DummyVideoWriter>(*FindVideoCodec(fourCC), WriterRequest{outputs, warnings, 0, stream, 0, true});
}

std::unique_ptr<IAudioWriter> CreateEnhancedAudioWriter(std::uint32_t fourCC, OutputFiles& outputs,
                                                        std::vector<std::string>& warnings, std::uint64_t sourceSize,
                                                        const std::string& stream)
{
    if (!IsSupportedAudioFourCC(fourCC)) {
        return std::make_unique<DummyAudioWriter>();
    }
    // Unlike video, audio needs the real source size here, because Opus derives its Ogg serial
    // number from it.
    return Create<DummyAudioWriter>(*FindAudioCodec(fourCC),
                                    WriterRequest{outputs, warnings, sourceSize, stream, 0, true});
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
    // The Nellymoser formats are not merged, although they share a factory: going from
    // nellymoser16kMono to nellymoser8kMono changes the decoder's rate from 16000 to 8000, so it
    // must count as a different writer.
    default:
        return format;
    }
}

} // namespace

bool TakesSameAudioWriter(std::uint8_t firstFormatByte, std::uint8_t formatByte)
{
    const int first = SoundFormatOf(firstFormatByte);
    const int format = SoundFormatOf(formatByte);
    // This has to come before the families are compared, since exHeader is a family of its own and
    // would look like a change of codec. True here means only that the bytes show no change; the
    // caller has to compare the FourCCs itself.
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
        // All four low bits count: rate, sample size and channels. 0x3F and 0x3E differ in the
        // stereo bit, so the second does not fit the header written for the first.
        return (firstFormatByte & 0x0F) == (formatByte & 0x0F);
    case adpcm:
        // The mask leaves out the sample size bit, which CreateDecoded does not read: 0x1F and
        // 0x1D both give 0x0D and share a writer.
        return (firstFormatByte & 0x0D) == (formatByte & 0x0D);
    case nellymoser:
        // Only the two rate bits are left: 0x6F and 0x6C both give 0x0C and match, while 0x62
        // gives 0 and does not.
        return (firstFormatByte & 0x0C) == (formatByte & 0x0C);
    // The fixed-rate Nellymoser formats end here as well, since nothing in their low bits reaches
    // the decoder.
    default:
        return true;
    }
}

// Only the codec ids are compared, because the frame type in the upper bits changes from tag to
// tag: 0x17 (key frame) and 0x27 (inter frame) both have codec id 7 and give true.
bool TakesSameVideoWriter(std::uint8_t firstCodecByte, std::uint8_t codecByte)
{
    if (IsExVideoHeader(firstCodecByte) || IsExVideoHeader(codecByte)) {
        return true;
    }
    return CodecIdOf(firstCodecByte) == CodecIdOf(codecByte);
}

} // namespace Ravik
