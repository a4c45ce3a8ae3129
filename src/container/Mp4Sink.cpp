/*
 * Turns the tracks and script tags of a recording into one MP4 file, by way of an Mp4File that
 * does the writing. OpenTrack decides whether a track gets a real output, an output that only
 * counts bytes, or none; the outputs refer back to the sink or its file, so the sink must outlive
 * them. Frames are brought into the form of MP4 samples, with times in microseconds, before they
 * are passed on. Cue points and texts are collected as their tags arrive and reach the file only
 * in Finish, which also turns what the file reports into warnings.
 */
#include "container/Mp4Sink.h"

#ifdef TESSARAVINE_HAVE_LIBAVCODEC
#include "writer/AvDecoder.h"
#endif
#include "codec/RandomAccess.h"
#include "container/MatroskaCodecPrivate.h"
#include "container/Mp4FormatDetails.h"
#include "flv/Amf0Reader.h"
#include "flv/FlvFormat.h"
#include "writer/Messages.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace Ravik {

namespace {

// The MP4 codec of a track's codec row; false for one an MP4 cannot carry. Legacy PCM and
// G.711 take their layout from the first tag's byte.
bool Mp4FormatOf(const TrackStart& start, Mp4TrackFormat& format)
{
    // The byte is taken apart before the switch, but only the cases that take their layout from it
    // use the results; the others leave the format's rate and channels as they came.
    const std::uint8_t byte = start.legacyByte;
    const int rate = FlvFormat::soundRates[FlvFormat::SoundRateIndexOf(byte)];
    const int channels = FlvFormat::IsStereo(byte) ? 2 : 1;
    switch (start.codec.id) {
    case Codec::Id::h264: format.codec = Mp4Codec::h264; return true;
    case Codec::Id::hevc: format.codec = Mp4Codec::hevc; return true;
    case Codec::Id::av1: format.codec = Mp4Codec::av1; return true;
    case Codec::Id::vp9: format.codec = Mp4Codec::vp9; return true;
    case Codec::Id::aac: format.codec = Mp4Codec::aac; return true;
    case Codec::Id::mp3: format.codec = Mp4Codec::mp3; return true;
    case Codec::Id::opus: format.codec = Mp4Codec::opus; return true;
    case Codec::Id::flac: format.codec = Mp4Codec::flac; return true;
    case Codec::Id::ac3: format.codec = Mp4Codec::ac3; return true;
    case Codec::Id::eac3: format.codec = Mp4Codec::eac3; return true;
    case Codec::Id::linearPcm:
        format.codec = FlvFormat::IsSixteenBit(byte) ? Mp4Codec::pcmS16LE : Mp4Codec::pcmU8;
        format.sampleRate = rate;
        format.channels = channels;
        return true;
    case Codec::Id::nellymoser:
    case Codec::Id::adpcm: {
#ifdef TESSARAVINE_HAVE_LIBAVCODEC
        // Decoded to 16-bit PCM, as the elementary files have it.
        const AvDecoder::Format decoded = AvDecoder::FormatOf(byte);
        format.codec = Mp4Codec::pcmS16LE;
        format.sampleRate = decoded.sampleRate;
        format.channels = decoded.channelCount;
        return true;
#else
        // Without the decoder there is no PCM to store, so OpenTrack leaves the track out with a
        // warning.
        return false;
#endif
    }
    case Codec::Id::g711ALaw:
    case Codec::Id::g711MuLaw:
        format.codec = start.codec.id == Codec::Id::g711ALaw ? Mp4Codec::alaw : Mp4Codec::mulaw;
        // The rate is 8000 whatever the byte's rate bits say; only the channel count comes from
        // the byte.
        format.sampleRate = 8000;
        format.channels = channels;
        return true;
    default: return false;
    }
}

// ms on the file's clock, with the ModEx nanoseconds, to microseconds.
std::int64_t Microseconds(std::int64_t milliseconds, std::int32_t nanoOffset)
{
    if (nanoOffset == 0) {
        return milliseconds * 1000;
    }
    // The milliseconds already contain the offset rounded to a whole millisecond, so that part is
    // taken off before the finer value is added. With 101 ms and 600000 ns, rounded is 1 and the
    // result is 100 * 1000 + 600 = 100600; with 400000 ns it is 0 and the result is 101400.
    const std::int64_t rounded = (std::int64_t{nanoOffset} + 500000) / 1000000;
    return (milliseconds - rounded) * 1000 + nanoOffset / 1000;
}

// ffprobe's name of a codec in the file.
const char* ProbeName(Mp4Codec codec)
{
    // There is no default label, so a compiler can warn of an enumerator without a name; the
    // return after the switch serves only values outside the enumeration.
    switch (codec) {
    case Mp4Codec::h264: return "h264";
    case Mp4Codec::hevc: return "hevc";
    case Mp4Codec::av1: return "av1";
    case Mp4Codec::vp9: return "vp9";
    case Mp4Codec::aac: return "aac";
    case Mp4Codec::mp3: return "mp3";
    case Mp4Codec::opus: return "opus";
    case Mp4Codec::flac: return "flac";
    case Mp4Codec::ac3: return "ac3";
    case Mp4Codec::eac3: return "eac3";
    case Mp4Codec::pcmS16LE: return "pcm_s16le";
    case Mp4Codec::pcmS16BE: return "pcm_s16be";
    case Mp4Codec::pcmU8: return "pcm_u8";
    case Mp4Codec::alaw: return "pcm_alaw";
    case Mp4Codec::mulaw: return "pcm_mulaw";
    case Mp4Codec::timedText: return "mov_text";
    }
    return "";
}

// onMetaData's text fields that name the recording, as MP4 tags.
const struct {
    // Looked up in the script object; its text goes to the file under tag. creator and author both
    // map to artist, in this order.
    const char* property;
    const char* tag;
} metadataTags[] = {
    {"title", "title"},         {"creator", "artist"},   {"author", "artist"},      {"description", "description"},
    {"copyright", "copyright"}, {"comment", "comment"},  {"keywords", "keywords"},
};

} // namespace

// One track of the file: it converts each frame and passes it on under its track number. The
// buffers are members so that their memory is reused; the spans handed to the file point into them
// and hold only until the next frame changes them.
class Mp4Sink::TrackOutput : public ITrackOutput {
public:
    TrackOutput(Mp4Sink& sink, int track, Mp4Codec codec)
        : sink(sink), track(track), codec(codec), nal(codec == Mp4Codec::h264 || codec == Mp4Codec::hevc)
    {
    }

    // The first record that is not empty fixes the track's length size; a different later one only
    // queues its parameter sets for the next picture. The file is given every record all the same.
    // WriteFrame calls this too, with a record it has built itself.
    void WriteConfiguration(ByteSpan record) override
    {
        // A sequence header of Annex B units where the record belongs: the record is built
        // from its parameter sets (none without an SPS and a PPS).
        if (nal && IsAnnexBRecord(record)) {
            // record is only a view, so the new bytes live in a member that stays valid up to the
            // Configure call below.
            built = NalRecord(MatroskaCodecPrivate::SplitAnnexB(record));
            record = ByteSpan(built);
        }
        if (nal && !configured && !record.empty()) {
            configured = true;
            // Later pictures and in-band sets must use this same number of length bytes, since the
            // track keeps a single record that states it.
            lengthSize = NalLengthSizeOf(record, codec == Mp4Codec::h264 ? NalCodec::h264 : NalCodec::hevc);
            firstRecord = record.ToVector();
        } else if (nal && !record.empty() && record.ToVector() != firstRecord) {
            // A track has one record (the first): the sets of a new one, a new picture size
            // say, go in band with the next picture.
            inBandSets.clear();
            for (const ByteSpan& set : MatroskaCodecPrivate::ParameterSetsOf(record, codec == Mp4Codec::hevc)) {
                // The set's size goes in front, highest byte first: 300 with a lengthSize of 4
                // becomes 00 00 01 2C.
                for (std::size_t i = lengthSize; i-- > 0;) {
                    inBandSets.push_back(static_cast<std::uint8_t>(set.size() >> (8 * i)));
                }
                inBandSets.insert(inBandSets.end(), set.begin(), set.end());
            }
        }
        sink.file.Configure(track, record);
    }
    void WriteFrame(const MediaFrame& frame) override
    {
        // The latest presentation time is what AddScriptTexts later gives the subtitle list as the
        // end.
        sink.Seen(frame.presentationTime);
        ByteSpan data = frame.data;
        // This must come before the conversion below, which needs the length size that
        // WriteConfiguration reads from the new record.
        if (nal && !configured && MatroskaCodecPrivate::StartsWithStartCode(data)) {
            // No record yet: the parameter sets of an Annex B picture make one.
            const ByteVector record = NalRecord(MatroskaCodecPrivate::SplitAnnexB(data));
            // When no record comes of it, the track stays unconfigured and the next Annex B
            // picture is tried.
            if (!record.empty()) {
                WriteConfiguration(ByteSpan(record));
            }
        }
        if (nal && Mp4FormatDetails::AnnexBToLengths(data, lengthSize, units)) {
            data = ByteSpan(units);
        } else if (codec == Mp4Codec::av1) {
            data = Mp4FormatDetails::Av1Sample(data, units);
        }
        // A picture without data leaves the sets waiting for the next one that has some.
        if (!inBandSets.empty() && !data.empty()) {
            // data may point into units, so the picture is appended to the sets before the swap.
            // Afterwards units holds sets and picture together, and inBandSets keeps the old
            // buffer, emptied for reuse.
            inBandSets.insert(inBandSets.end(), data.begin(), data.end());
            units.swap(inBandSets);
            inBandSets.clear();
            data = ByteSpan(units);
        }
#ifdef TESSARAVINE_HAVE_LIBAVCODEC
        if (decoder) {
            // Emptied first, so that a refused packet does not pass on the samples of the one
            // before.
            pcm.clear();
            decoder->Decode(frame.data, pcm); // a refused packet gives nothing
            data = ByteSpan(pcm);
        }
#endif
        // Both times get the same offset, so the distance between decoding and presentation stays
        // a whole number of milliseconds.
        sink.file.WriteFrame(track, data, Microseconds(frame.decodeTime, frame.nanoOffset),
                             Microseconds(frame.presentationTime, frame.nanoOffset), frame.key);
    }
    void Finish(const TrackEnd&) override {}

#ifdef TESSARAVINE_HAVE_LIBAVCODEC
    // Nellymoser and ADPCM: the frames go in as the PCM the decoder makes of them.
    std::unique_ptr<AvDecoder> decoder;
    ByteVector pcm;
#endif

private:
    ByteVector NalRecord(const std::vector<ByteSpan>& parameterSets) const
    {
        return codec == Mp4Codec::h264 ? MatroskaCodecPrivate::AvcRecord(parameterSets)
                                       : MatroskaCodecPrivate::HevcRecord(parameterSets);
    }

    Mp4Sink& sink;
    int track;
    Mp4Codec codec;
    bool nal; // H.264, HEVC: pictures stored as Annex B get their lengths
    bool configured = false;
    // Used as it stands for pictures that are converted before a record has come.
    std::size_t lengthSize = 4;
    ByteVector units;
    ByteVector built;
    ByteVector firstRecord; // H.264, HEVC
    ByteVector inBandSets;  // of a later record, behind their lengths, for the next picture
};

// A track the file leaves out: its bytes still tell how much of the source the held
// frames are (the room of the index).
class Mp4Sink::LeftOutTrack : public ITrackOutput {
public:
    explicit LeftOutTrack(Mp4File& file) : file(file) {}
    void WriteFrame(const MediaFrame& frame) override { file.CountLeftOut(frame.data.size()); }
    void Finish(const TrackEnd&) override {}

private:
    Mp4File& file;
};

Mp4Sink::Mp4Sink(const std::string& path, Mp4Writer::Layout layout, std::vector<std::string>& warnings,
                 std::uint64_t sourceSize)
    : warnings(warnings), file(path, layout, sourceSize)
{
}

Mp4Sink::~Mp4Sink() = default;

// The checks all come before AddTrack, so a refused track adds nothing to the file's list of
// tracks. A codec the MP4 cannot carry still gets an output, to have its bytes counted; a later
// segment or an unavailable decoder gives null.
std::unique_ptr<ITrackOutput> Mp4Sink::OpenTrack(const TrackStart& start)
{
    Mp4TrackFormat format;
    if (!Mp4FormatOf(start, format)) {
        warnings.push_back(Messages::Mp4TrackLeftOut(start.name, start.codec.name, file.Path()));
        return std::make_unique<LeftOutTrack>(file);
    }
    if (start.segment > 1) {
        warnings.push_back(Messages::Mp4TrackLate(start.name + " from its segment " + std::to_string(start.segment),
                                                  file.Path()));
        return nullptr;
    }
#ifdef TESSARAVINE_HAVE_LIBAVCODEC
    std::unique_ptr<AvDecoder> decoder;
    if (start.codec.decoded) {
        try {
            // Made before the track is added: if it throws, the file must not be left with a track
            // that never gets a frame.
            decoder = std::make_unique<AvDecoder>(AvDecoder::FormatOf(start.legacyByte));
        } catch (const AvDecoder::Unavailable&) {
            warnings.push_back(Messages::Mp4TrackLeftOut(start.name, start.codec.name, file.Path()));
            return nullptr;
        }
    }
#endif
    // format.codec is the codec as stored, which for decoded audio is PCM and not the codec of the
    // source.
    auto output = std::make_unique<TrackOutput>(*this, file.AddTrack(format, start.name, start.trackId), format.codec);
#ifdef TESSARAVINE_HAVE_LIBAVCODEC
    output->decoder = std::move(decoder);
#endif
    return output;
}

void Mp4Sink::WriteScriptTag(const ScriptTag& tag, std::int64_t time)
{
    // Only the tag's first value is read; a tag without values, or whose first value has no
    // properties, is ignored.
    const AmfValue* first = tag.values.empty() ? nullptr : &tag.values.front();
    if (!first || !first->HasProperties()) {
        return;
    }
    // The first onMetaData with properties settles the tags; a later one changes nothing, even if
    // it has a field the first lacked.
    if (tag.name == "onMetaData" && !metadataSeen) {
        metadataSeen = true;
        for (const auto& entry : metadataTags) {
            std::string value;
            if (first->StringOf(entry.property, value)) {
                file.SetTag(entry.tag, value);
            }
        }
    } else if (tag.name == "onCuePoint") {
        chapters.AddCuePoint(*first, static_cast<std::uint32_t>(time));
    } else if (tag.name == "onTextData" || tag.name == "onCaption") {
        std::string text;
        if (first->StringOf("text", text)) {
            subtitles.Add(text, static_cast<std::uint32_t>(time));
        }
    }
}

namespace {

// "HH:MM:SS,mmm" or "HH:MM:SS.mmm" (hours of any width) in ms; -1 for another text.
std::int64_t ClockMilliseconds(const std::string& clock)
{
    unsigned long long hours = 0;
    unsigned minutes = 0;
    unsigned seconds = 0;
    unsigned milliseconds = 0;
    char separator = 0;
    // All five fields must be read. The last is taken as a plain number of milliseconds, so it
    // needs its three digits: ".5" would count as 5 ms. "00:01:02,500" gives ((0 * 60 + 1) * 60 +
    // 2) * 1000 + 500 = 62500.
    if (std::sscanf(clock.c_str(), "%llu:%u:%u%c%u", &hours, &minutes, &seconds, &separator, &milliseconds) != 5) {
        return -1;
    }
    return static_cast<std::int64_t>(((hours * 60 + minutes) * 60 + seconds) * 1000 + milliseconds);
}

} // namespace

// The chapters and cues are those of -m's files, read back from their text: one set of
// rules for both.
void Mp4Sink::AddScriptTexts()
{
    //   CHAPTER01=00:00:00.000
    //   CHAPTER01NAME=Intro
    std::int64_t start = -1;
    // start carries the time from a chapter's first line to its NAME line; while it is -1, for a
    // time that could not be read, no chapter is added.
    chapters.ForEachLine([this, &start](const std::string& line) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            return;
        }
        // The four characters before the first '=' tell the two kinds of line apart: in
        // CHAPTER01NAME=Intro, equals is 13 and characters 9 to 12 are NAME. A further '=' stays
        // in the title.
        if (equals >= 4 && line.compare(equals - 4, 4, "NAME") == 0 && start >= 0) {
            file.AddChapter(start * 1000, line.substr(equals + 1));
        } else {
            start = ClockMilliseconds(line.substr(equals + 1));
        }
    });
    //   1
    //   00:00:01,000 --> 00:00:03,500
    //   the text's lines
    //   (an empty line)
    const auto end = static_cast<std::uint32_t>(std::max<std::int64_t>(0, lastTime));
    const std::string srt = subtitles.Srt(end);
    std::size_t at = 0;
    while (at < srt.size()) {
        std::size_t blockEnd = srt.find("\n\n", at);
        blockEnd = blockEnd == std::string::npos ? srt.size() : blockEnd;
        const std::string block = srt.substr(at, blockEnd - at);
        // After the last block this lies beyond the end of the text, which ends the loop.
        at = blockEnd + 2;
        const std::size_t timesAt = block.find('\n');
        // The first line break ends the cue's number and the second its times; a block without
        // both has no text and is skipped.
        const std::size_t textAt = timesAt == std::string::npos ? std::string::npos : block.find('\n', timesAt + 1);
        if (textAt == std::string::npos) {
            continue;
        }
        const std::string times = block.substr(timesAt + 1, textAt - timesAt - 1);
        const std::size_t arrow = times.find(" --> ");
        // The arrow with its spaces is five characters long. For the cue shown above it is found
        // at 12, from becomes 1000 and to 3500, and the file gets 1000000 and 3500000 µs.
        const std::int64_t from = arrow == std::string::npos ? -1 : ClockMilliseconds(times.substr(0, arrow));
        const std::int64_t to = arrow == std::string::npos ? -1 : ClockMilliseconds(times.substr(arrow + 5));
        // An unreadable time is -1 and drops the cue, as does an end before the start; equal times
        // pass.
        if (from >= 0 && to >= from) {
            file.AddSubtitle(from * 1000, to * 1000, block.substr(textAt + 1));
        }
    }
}

void Mp4Sink::Finish()
{
    // The texts must be in the file before it is finished, and the frames must all have been
    // written by now, because lastTime is their latest time.
    AddScriptTexts();
    file.Finish();
    // Files depends on this flag; the warnings below are added whether a file was made or not.
    made = file.Written();
    const std::string& path = file.Path();
    for (const std::string& track : file.IncompleteTracks()) {
        warnings.push_back(Messages::Mp4TrackIncomplete(track, path));
    }
    for (const std::string& track : file.LateTracks()) {
        warnings.push_back(Messages::Mp4TrackLate(track, path));
    }
    if (file.FramesBeforeConfiguration() > 0) {
        warnings.push_back(Messages::Mp4FramesBeforeConfiguration(file.FramesBeforeConfiguration(), path));
    }
    if (file.Shift() > 0) {
        // Rounded up to whole milliseconds: a shift of 1 µs is reported as 1, one of 1500 µs as 2.
        warnings.push_back(Messages::Mp4TimesShifted((file.Shift() + 999) / 1000, path));
    }
    if (file.MovedTimes() > 0) {
        warnings.push_back(Messages::Mp4TimesMoved(file.MovedTimes(), path));
    }
    if (file.SilencedGaps() > 0) {
        warnings.push_back(Messages::Mp4SilencedGaps(file.SilencedGaps(), path));
    }
    if (file.DroppedText()) {
        warnings.push_back(Messages::Mp4WithoutText(path));
    }
}

std::vector<ContainerFile> Mp4Sink::Files() const
{
    if (!made) {
        return {};
    }
    ContainerFile container{"mp4", file.Path(), {}};
    for (const Mp4File::WrittenTrack& track : file.WrittenTracks()) {
        // Timed text is tested first, because IsVideo is false for it and it would otherwise be
        // reported as audio.
        const char* kind = track.codec == Mp4Codec::timedText ? "subtitles" : IsVideo(track.codec) ? "video" : "audio";
        container.tracks.push_back({kind, track.trackId, ProbeName(track.codec)});
    }
    return {container};
}

} // namespace Ravik
