// The elementary files: one writer per codec, chosen by the codec row's id, behind the
// track output interface.
#include "demux/ElementarySink.h"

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
#include "video/AV1Writer.h"
#include "video/AVIWriter.h"
#include "video/RawH264Writer.h"
#include "video/RawHEVCWriter.h"
#include "video/VPxWriter.h"
#include "writer/Messages.h"

namespace Ravik {

using namespace FlvFormat;

namespace {

using AudioWriterPtr = std::unique_ptr<IAudioWriter>;
using VideoWriterPtr = std::unique_ptr<IVideoWriter>;

// The channel count comes from the stereo bit of the segment's legacy byte, so it serves only the
// codecs whose writers trust that byte for their layout.
int Channels(const WriterRequest& request)
{
    return IsStereo(request.legacyByte) ? 2 : 1;
}

AudioWriterPtr CreateLinearPcm(const std::string& path, const WriterRequest& request)
{
    if (SoundFormatOf(request.legacyByte) == linearPcmPlatformEndian) {
        // The request is const, but its warnings member refers to a list outside it, so the
        // writers' functions can add to it.
        request.warnings.push_back(Messages::pcmByteOrder);
    }
    // The legacy byte gives the whole WAV format. By the FLV layout 0x3F is format 3, rate index
    // 3, 16 bits and stereo: 2 channels of 16 bits at soundRates[3]. With 0x3C it is 1 channel of
    // 8 bits at the same rate.
    return std::make_unique<WAVWriter>(path, Channels(request), IsSixteenBit(request.legacyByte) ? 16 : 8,
                                       soundRates[SoundRateIndexOf(request.legacyByte)], request.warnings);
}

// G.711 is 8 kHz, 8-bit codes, whatever the rate and size bits say.
AudioWriterPtr CreateALaw(const std::string& path, const WriterRequest& request)
{
    // Of the legacy byte only the stereo bit is used here; the format tag tells a player to expand
    // the 8-bit codes by A-law.
    return std::make_unique<WAVWriter>(path, Channels(request), 8, 8000, request.warnings, WAVFile::aLawFormat);
}

AudioWriterPtr CreateMuLaw(const std::string& path, const WriterRequest& request)
{
    // Differs from A-law only in the format tag; with the wrong one the same bytes would play back
    // distorted.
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
// Nellymoser and ADPCM, decoded (AvDecoder::FormatOf): no container carries them as they
// are. A library without the decoder leaves the stream out.
AudioWriterPtr CreateDecoded(const std::string& path, const WriterRequest& request)
{
    // Codec, sample rate and channel count are all derived from the legacy byte, since these
    // streams are opened without any configuration record here.
    const AvDecoder::Format format = AvDecoder::FormatOf(request.legacyByte);
    const char* name = AvDecoder::NameOf(format.codec);
    try {
        // The writer is built before the warning is added: if the decoder is unavailable, the
        // constructor throws and only the unsupported warning is given. Other exceptions pass
        // through to the caller of OpenTrack.
        auto writer = std::make_unique<DecodedAudioWriter>(path, format.codec, format.sampleRate,
                                                           format.channelCount, request.warnings);
        request.warnings.push_back(Messages::DecodedAudio(name));
        return writer;
    } catch (const AvDecoder::Unavailable&) {
        request.warnings.push_back(Messages::UnsupportedAudio(name));
        // With no writer OpenTrack returns no output, so the segment gets no file from this sink
        // while other sinks may still take it.
        return nullptr;
    }
}
#else
AudioWriterPtr CreateDecoded(const std::string&, const WriterRequest&)
{
    return nullptr; // not extracted: the table has no extension for these without the decoder
}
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
    // The AVI writer takes the codec id in the legacy byte, not the row's id; the same id decides
    // whether an alpha file is needed.
    const int codecId = CodecIdOf(request.legacyByte);
    std::string alphaPath;
    if (codecId == vp6Alpha) {
        // The alpha file gets the stream's name with its own ending: a stream "clip" gives
        // "clip.alpha.avi". It is settled before the AVI writer exists, so returning early leaves
        // no half-made pair of files.
        alphaPath = request.outputs.PathFor(request.stream + ".alpha.avi");
        if (request.outputs.IsSourceFile(alphaPath)) {
            request.warnings.push_back(Messages::SkippedSourceFile(alphaPath));
            return nullptr;
        }
        if (!request.outputs.CanWriteFile(alphaPath)) {
            // An empty path tells the AVI writer that there is no alpha file.
            alphaPath.clear();
        }
    }
    // A file source smaller than one RIFF's limit holds less video than that: its AVI keeps
    // the plain header that files of one RIFF have.
    const bool openDmlRoom = request.sourceGrows || request.sourceSize >= AVIWriter::defaultRiffLimit;
    // The size of a growing source says nothing about its final length, so room for more than one
    // RIFF is kept whatever the size is now. The two default limits are spelled out only because
    // openDmlRoom comes after them in the argument list.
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
    // VP8 and VP9 share one writer class; the codec passed here is what tells them apart.
    return std::make_unique<VPxWriter>(path, VPxWriter::Codec::VP9, request.warnings);
}

VideoWriterPtr CreateVP8(const std::string& path, const WriterRequest& request)
{
    return std::make_unique<VPxWriter>(path, VPxWriter::Codec::VP8, request.warnings);
}

// A track segment's elementary file: the calls of the interface, as its writer takes them.
class VideoFile final : public ITrackOutput {
public:
    explicit VideoFile(VideoWriterPtr writer) : writer(std::move(writer))
    {
        // The parameter hides the member and has just been moved from, so this-> is needed to
        // reach the writer. Only an AVI writer can have an alpha file; for the others the cast
        // gives null and the name stays empty.
        const auto* avi = dynamic_cast<const AVIWriter*>(this->writer.get());
        alphaFile = avi ? avi->AlphaPath() : std::string();
    }
    void WriteConfiguration(ByteSpan record) override { writer->WriteSequenceStart(record); }
    void WriteFrame(const MediaFrame& frame) override
    {
        // Video writers take the presentation time as an offset from the decoding time: decoded at
        // 1000 and shown at 1080 gives 80. The difference is taken in 64 bits and narrowed
        // afterwards, so large times do no harm as long as the offset itself fits 32 bits.
        writer->WriteCodedFrame(frame.data, frame.decodeTime,
                                static_cast<std::int32_t>(frame.presentationTime - frame.decodeTime), frame.frameType);
    }
    void WriteSequenceEnd() override { writer->WriteSequenceEnd(); }
    // The frame rate is known only when the segment ends, which is why it is passed here and not
    // to the constructor.
    void Finish(const TrackEnd& end) override { writer->Finish(end.averageFrameRate); }
    std::string OwnFile() const override { return writer->outputPath; }
    std::string AlphaFile() const override { return alphaFile; }

private:
    VideoWriterPtr writer;
    std::string alphaFile;
};

// Writer: IAudioWriter, or a final writer whose frames are written inline (AACWriter: the
// most and smallest frames).
template <class Writer>
class AudioFile final : public ITrackOutput {
public:
    explicit AudioFile(std::unique_ptr<Writer> writer) : writer(std::move(writer)) {}
    void WriteConfiguration(ByteSpan record) override { writer->WriteSequenceStart(record); }
    void WriteChannelConfig(ByteSpan config) override { writer->WriteChannelConfig(config); }
    // One time is enough for audio, as AudioTrack sets the decoding and presentation times of a
    // frame to the same value.
    void WriteFrame(const MediaFrame& frame) override { writer->WritePacket(frame.data, frame.decodeTime); }
    void Finish(const TrackEnd&) override { writer->Finish(); }
    std::string OwnFile() const override { return writer->outputPath; }
    // The pointer is borrowed from AudioTrack, which owns the timecode log. At a new segment and
    // at the end it finishes the outputs before closing the log, so times reported while finishing
    // still arrive.
    void ReportFrameTimesTo(IAudioFrameTimes* frameTimes) override { writer->ReportFrameTimesTo(frameTimes); }
    // A running total, not the length of one frame: AudioTrack subtracts the value it read after
    // the frame before. A total going from 46000000 to 69000000 means a frame of 23 ms; a negative
    // value means the length is not known.
    std::int64_t NanosecondsTaken() const override { return writer->NanosecondsTaken(); }

private:
    std::unique_ptr<Writer> writer;
};

} // namespace

ElementarySink::ElementarySink(OutputFiles& outputs, std::vector<std::string>& warnings, std::uint64_t sourceSize,
                               bool writesAudio, bool writesVideo, bool sourceGrows)
    : outputs(outputs), warnings(warnings), sourceSize(sourceSize), writesAudio(writesAudio), writesVideo(writesVideo),
      sourceGrows(sourceGrows)
{
}

// Picks the writer by the row's id and returns null for a codec that has no audio writer, as well
// as when the chosen function gives none. Callers must test the result before they wrap it.
std::unique_ptr<IAudioWriter> ElementarySink::CreateAudioWriter(const Codec& codec, const std::string& path,
                                                                const WriterRequest& request)
{
    switch (codec.id) {
    case Codec::Id::linearPcm:
        return CreateLinearPcm(path, request);
    case Codec::Id::adpcm:
    case Codec::Id::nellymoser:
        return CreateDecoded(path, request);
    case Codec::Id::mp3:
        return CreateMP3(path, request);
    case Codec::Id::g711ALaw:
        return CreateALaw(path, request);
    case Codec::Id::g711MuLaw:
        return CreateMuLaw(path, request);
    // OpenTrack handles AAC before it gets here, to keep the concrete writer type; this case
    // serves calls made directly to this function.
    case Codec::Id::aac:
        return CreateAAC(path, request);
    case Codec::Id::speex:
        return CreateSpeex(path, request);
    case Codec::Id::opus:
        return CreateOpus(path, request);
    case Codec::Id::flac:
        return CreateFLAC(path, request);
    case Codec::Id::ac3:
    case Codec::Id::eac3:
        return CreateRawAudio(path, request);
    default:
        return nullptr;
    }
}

// The video counterpart of CreateAudioWriter, with the same null result for an unknown id. Four
// older codecs share the AVI writer, which tells them apart by the legacy byte.
std::unique_ptr<IVideoWriter> ElementarySink::CreateVideoWriter(const Codec& codec, const std::string& path,
                                                                const WriterRequest& request)
{
    switch (codec.id) {
    case Codec::Id::sorensonH263:
    case Codec::Id::screenVideo:
    case Codec::Id::vp6:
    case Codec::Id::vp6Alpha:
        return CreateAVI(path, request);
    case Codec::Id::h264:
        return CreateH264(path, request);
    case Codec::Id::hevc:
        return CreateHEVC(path, request);
    case Codec::Id::av1:
        return CreateAV1(path, request);
    case Codec::Id::vp9:
        return CreateVP9(path, request);
    case Codec::Id::vp8:
        return CreateVP8(path, request);
    default:
        return nullptr;
    }
}

// Opens the file of one track segment, or returns null when this sink has nothing to write for it.
// The kind and codec are checked first, so CanWriteFile is called only for a file that is really
// wanted.
std::unique_ptr<ITrackOutput> ElementarySink::OpenTrack(const TrackStart& start)
{
    const bool video = start.kind == TrackKind::video;
    if (!(video ? writesVideo : writesAudio) || !start.codec.Extracted()) {
        return nullptr;
    }
    // The name is the stream's name plus the codec's extension, so segments of one codec stay
    // apart only through their stream names.
    const std::string path = outputs.PathFor(start.stream + start.codec.extension);
    if (!outputs.CanWriteFile(path)) {
        return nullptr;
    }
    // Filled by position: the order must match the members of WriterRequest, and the neighbouring
    // bools would be swapped without a compiler error. The request lives only until this call
    // returns, so a writer must not keep a reference to the request itself.
    const WriterRequest request{outputs, warnings, sourceSize, start.stream, start.legacyByte,
                                start.enhanced, sourceGrows};
    if (video) {
        VideoWriterPtr writer = CreateVideoWriter(start.codec, path, request);
        // A missing writer must give a null output: a VideoFile around null would fail in its
        // first call.
        return writer ? std::make_unique<VideoFile>(std::move(writer)) : nullptr;
    }
    if (start.codec.id == Codec::Id::aac) {
        // With the concrete type as the template argument, the calls in AudioFile need not go
        // through the IAudioWriter interface, which pays off for AAC's many small frames.
        return std::make_unique<AudioFile<AACWriter>>(std::make_unique<AACWriter>(path, warnings));
    }
    AudioWriterPtr writer = CreateAudioWriter(start.codec, path, request);
    // The other codecs go through the interface, and null again means no output, for example when
    // the library lacks the decoder.
    return writer ? std::make_unique<AudioFile<IAudioWriter>>(std::move(writer)) : nullptr;
}

} // namespace Ravik
