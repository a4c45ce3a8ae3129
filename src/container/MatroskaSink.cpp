/*
 * Turns the tracks, frames, script data and captions of an FLV stream into one or more Matroska
 * files. OpenTrack gives each segment an Output that passes configurations and frames back to the
 * sink, where audio goes directly to AddBlock and video passes through PictureTimes first. A
 * change that a track can't take on starts a new part: BeginFile ends the current file and
 * declares every known track again, so held pictures have to be flushed before it. Tags, track
 * names and cue points are kept in the sink and go into each later part too. Finish writes out
 * what still waits and ends the last file.
 */
#include "container/MatroskaSink.h"

#include "container/MatroskaIds.h"
#include "flv/Amf0Reader.h"
#include "script/ChapterList.h"
#include "script/ScriptJson.h"
#include "script/SubtitleList.h"
#include "writer/Messages.h"

#include <algorithm>
#include <cstdlib>

namespace Ravik {

namespace {

const std::int64_t nanosecondsPerMillisecond = 1000000;
// Memory stays bounded with captions too: beyond this, clusters go out however young.
const std::size_t captionHoldBytes = 48 * 1024 * 1024;

// Codecs that a decoder turns into samples share decodedPcm. Those without a mapping leave the
// switch and give none, for which OpenTrack returns nullptr.
MatroskaCodec MatroskaCodecOf(const Codec& codec)
{
    switch (codec.id) {
    case Codec::Id::linearPcm: return MatroskaCodec::pcm;
    case Codec::Id::adpcm:
    case Codec::Id::nellymoser: return MatroskaCodec::decodedPcm;
    case Codec::Id::mp3: return MatroskaCodec::mp3;
    case Codec::Id::g711ALaw: return MatroskaCodec::aLaw;
    case Codec::Id::g711MuLaw: return MatroskaCodec::muLaw;
    case Codec::Id::aac: return MatroskaCodec::aac;
    case Codec::Id::speex: return MatroskaCodec::speex;
    case Codec::Id::opus: return MatroskaCodec::opus;
    case Codec::Id::flac: return MatroskaCodec::flac;
    case Codec::Id::ac3: return MatroskaCodec::ac3;
    case Codec::Id::eac3: return MatroskaCodec::eac3;
    case Codec::Id::sorensonH263: return MatroskaCodec::h263;
    case Codec::Id::screenVideo: return MatroskaCodec::screenVideo;
    case Codec::Id::vp6: return MatroskaCodec::vp6;
    case Codec::Id::vp6Alpha: return MatroskaCodec::vp6Alpha;
    case Codec::Id::h264: return MatroskaCodec::h264;
    case Codec::Id::hevc: return MatroskaCodec::hevc;
    case Codec::Id::av1: return MatroskaCodec::av1;
    case Codec::Id::vp9: return MatroskaCodec::vp9;
    case Codec::Id::vp8: return MatroskaCodec::vp8;
    case Codec::Id::screenVideo2:
    case Codec::Id::vvc: break;
    }
    return MatroskaCodec::none;
}

// Whether a new segment can go on in the same track of the same file: the same mapping
// and, where the FLV's first byte gives the layout, the same layout (a Matroska track
// has one sampling frequency).
bool SameTrack(const MatroskaTrackFormat& a, const MatroskaTrackFormat& b)
{
    const MatroskaCodec codec = a.Codec();
    // For other codecs the same mapping is enough. PCM that goes from 44100 to 22050 Hz is another
    // track, and so makes OpenTrack begin a new part.
    const bool layoutOfFirstByte = codec == MatroskaCodec::pcm || codec == MatroskaCodec::aLaw
                                   || codec == MatroskaCodec::muLaw || codec == MatroskaCodec::speex
                                   || codec == MatroskaCodec::decodedPcm;
    const MatroskaTrack& x = a.Entry();
    const MatroskaTrack& y = b.Entry();
    return codec == b.Codec()
           && (!layoutOfFirstByte
               || (x.samplingFrequency == y.samplingFrequency && x.channels == y.channels && x.bitDepth == y.bitDepth));
}

// onMetaData's strings that Matroska has a tag for.
const struct {
    // Each property found adds its own entry, in this order: metadata with both author and artist
    // gives two ARTIST tags.
    const char* property;
    const char* tag;
} metadataTags[] = {
    {"title", "TITLE"},       {"author", "ARTIST"},       {"artist", "ARTIST"},     {"description", "DESCRIPTION"},
    {"comment", "COMMENT"},   {"copyright", "COPYRIGHT"}, {"keywords", "KEYWORDS"}, {"creationdate", "DATE_RECORDED"},
    {"creator", "ENCODER"},   {"encoder", "ENCODER"},     {"metadatacreator", "ENCODER"},
};

} // namespace

// One segment of one track: hands its frames to the sink's file.
class MatroskaSink::Output : public ITrackOutput {
public:
    Output(MatroskaSink& sink, Track& track) : sink(sink), track(track) {}
    void WriteConfiguration(ByteSpan record) override { sink.Configure(track, record); }
    void WriteFrame(const MediaFrame& frame) override { sink.WriteFrame(track, frame); }
    // A segment's end does not end the file, as other tracks and later segments still write to it;
    // MatroskaSink::Finish does that.
    void Finish(const TrackEnd&) override {}

private:
    MatroskaSink& sink;
    // Stays valid while the sink's list grows, because the list holds pointers to tracks, not the
    // tracks themselves.
    Track& track;
};

MatroskaSink::MatroskaSink(std::function<std::string(const std::string&)> pathFor, std::vector<std::string>& warnings,
                           DecoderFactory decoders, bool live)
    : pathFor(std::move(pathFor)), warnings(warnings), decoders(std::move(decoders)), live(live)
{
}

// An unfinished file removes itself.
MatroskaSink::~MatroskaSink() = default;

// Returns nullptr for a codec with no mapping or no decoder. Otherwise the segment goes on in its
// old track, starts a new part with a changed format, or adds a track to the open file. A track
// the file had no room for still gets an Output, but WriteFrame drops its frames.
std::unique_ptr<ITrackOutput> MatroskaSink::OpenTrack(const TrackStart& start)
{
    const MatroskaCodec codec = MatroskaCodecOf(start.codec);
    std::unique_ptr<IPcmDecoder> decoder;
    if (codec == MatroskaCodec::decodedPcm) {
        decoder = decoders ? decoders(start) : nullptr;
        if (!decoder) {
            return nullptr;
        }
    }
    if (codec == MatroskaCodec::none) {
        return nullptr;
    }
    MatroskaTrackFormat format(codec, start.enhanced ? 0 : start.legacyByte);
    // Must come before SameTrack, which compares the rate and channels that only the decoder knows
    // here.
    if (decoder) {
        format.SetPcmLayout(decoder->SampleRate(), decoder->Channels());
    }
    const auto known = std::find_if(tracks.begin(), tracks.end(), [&start](const auto& track) {
        return track->kind == start.kind && track->trackId == start.trackId;
    });
    if (known != tracks.end()) {
        Track& track = **known;
        // The track keeps its format, decoder and picture order; the ones made above are dropped.
        if (SameTrack(track.format, format)) {
            return std::make_unique<Output>(*this, track); // a frame-size change: the same track goes on
        }
        // The held pictures belong to the old file, and replacing track.pictures below would lose
        // them. The new format has to be in place before BeginFile, which declares the track from
        // it.
        FlushPictures();
        track.format = format;
        track.decoder = std::move(decoder);
        track.pictures = PictureTimes(start.kind == TrackKind::video && start.codec.reordered);
        track.reportName = start.codec.ReportName(start.legacyByte);
        BeginFile();
        return std::make_unique<Output>(*this, track);
    }
    tracks.push_back(std::unique_ptr<Track>(
        new Track{start.kind, start.trackId, start.name, start.codec.ReportName(start.legacyByte), format,
                  PictureTimes(start.kind == TrackKind::video && start.codec.reordered), std::move(decoder)}));
    Track& track = *tracks.back();
    // BeginFile declares every track in the list, this one included, so Declare is called only
    // when a file is already open.
    if (!file) {
        BeginFile();
    } else {
        Declare(track);
    }
    return std::make_unique<Output>(*this, track);
}

// The first file's suffix is ".mkv", the second's ".part2.mkv". The caller flushes the pictures
// first, since EndFile closes the file they belong to.
void MatroskaSink::BeginFile()
{
    EndFile();
    ++part;
    const std::string path = pathFor(part == 1 ? ".mkv" : ".part" + std::to_string(part) + ".mkv");
    file = std::make_unique<MatroskaFile>(path);
    file->FlushClusters(live);
    // The title has to be set before the first cluster is written, so a part that begins after the
    // metadata gets it here.
    for (const auto& tag : tags) {
        if (tag.first == "TITLE") {
            file->SetTitle(tag.second);
        }
    }
    if (holdClusters) {
        file->HoldClusters(captionHold * nanosecondsPerMillisecond, captionHoldBytes);
    }
    files.push_back(ContainerFile{"matroska", path, {}});
    // Track numbers hold for one file only. Clearing them makes the next cue or caption add its
    // track again, even if the last file had no room for it.
    subtitleNumber = 0;
    captionNumbers.clear();
    for (const auto& track : tracks) {
        track->number = 0;
        Declare(*track);
    }
}

void MatroskaSink::Declare(Track& track)
{
    // A number of 0 marks a track that was left out; Configure, WriteFrame and FlushPictures test
    // for it, as AddBlock needs a number that AddTrack gave.
    track.number = file->AddTrack(EntryOf(track));
    if (track.number == 0) {
        warnings.push_back(Messages::ContainerTrackLeftOut(file->Path(), track.name));
        return;
    }
    files.back().tracks.push_back(
        ContainerFile::Track{track.kind == TrackKind::video ? "video" : "audio", track.trackId, track.reportName});
}

// The format's entry, with the name and language the metadata gives the track, and where
// no frame has shown the picture size yet, the metadata's (a track entry must state one).
MatroskaTrack MatroskaSink::EntryOf(const Track& track) const
{
    MatroskaTrack entry = track.format.Entry();
    // Where several entries match the track, the last one wins.
    for (const TrackInfo& info : trackInfo) {
        if (info.kind == track.kind && info.trackId == track.trackId) {
            entry.name = info.name;
            entry.language = info.language;
        }
    }
    // If one side is missing both are replaced, so that width and height come from the same
    // source. Without a claimed size the entry states 1 x 1.
    if (entry.type == MatroskaIds::videoTrack && (entry.pixelWidth == 0 || entry.pixelHeight == 0)) {
        entry.pixelWidth = claimedWidth > 0 ? claimedWidth : 1;
        entry.pixelHeight = claimedHeight > 0 ? claimedHeight : 1;
    }
    return entry;
}

void MatroskaSink::Configure(Track& track, ByteSpan record)
{
    // When the new entry does not fit its room, UpdateTrack leaves the old one in place and the
    // frames go on.
    if (track.format.Configure(record) && track.number != 0) {
        file->UpdateTrack(track.number, EntryOf(track));
    }
}

void MatroskaSink::WriteFrame(Track& track, const MediaFrame& frame)
{
    if (track.number == 0) {
        return;
    }
    ByteSpan data = frame.data;
    if (track.decoder) {
        // The samples replace those of the frame decoded before, as pcm is reused, so data is a
        // view that holds only until the next decoded frame.
        pcm.clear();
        track.decoder->Decode(data, pcm);
        data = pcm;
    }
    // Screen Video's decoder (ffmpeg's, in mpv and VLC too) drops every frame of another
    // size than the first: a new size begins the next part.
    if (track.format.ScreenSizeChanged(data)) {
        FlushPictures();
        BeginFile();
    }
    bool changed = false;
    const ByteSpan block = track.format.Frame(data, changed);
    // The frame showed something that the entry states, such as the picture size. The entry is
    // updated even if no block follows.
    if (changed) {
        file->UpdateTrack(track.number, EntryOf(track));
    }
    if (block.empty()) {
        return;
    }
    // Every audio block counts as a key frame. Pictures may come out of PictureTimes later than
    // they went in, so the times passed on are those the callback receives.
    if (track.kind == TrackKind::audio) {
        AddBlock(track, frame.presentationTime, frame.nanoOffset, true, block);
    } else {
        track.pictures.Add(frame.decodeTime, frame.presentationTime, frame.nanoOffset, frame.key, block,
                           [this, &track](std::int64_t time, std::int32_t nanoOffset, bool key, ByteSpan data) {
                               AddBlock(track, time, nanoOffset, key, data);
                           });
    }
    mediaEnd = std::max(mediaEnd, frame.presentationTime);
    // Writes a cue as soon as the media reaches its longest possible end, rather than when the
    // next text comes, which keeps its block near its time in the file. A cue at 2000 ms goes out
    // with the first frame at 7000 ms or later.
    if (cue.waiting && frame.presentationTime >= cue.time + SubtitleList::maxDuration) {
        WriteCue(cue.time + SubtitleList::maxDuration);
    }
}

void MatroskaSink::AddBlock(Track& track, std::int64_t time, std::int32_t nanoOffset, bool key, ByteSpan block)
{
    // The exact time: the ms time holds the ModEx offset rounded to the nearest ms.
    const std::int64_t rounded = (nanoOffset + nanosecondsPerMillisecond / 2) / nanosecondsPerMillisecond;
    // Takes the rounded offset off again before adding the exact one. For a time of 1001 ms and an
    // offset of 600000 ns, rounded is 1, and the result is 1000 ms + 600000 ns = 1000600000 ns.
    const std::int64_t nanoseconds = (time - rounded) * nanosecondsPerMillisecond + nanoOffset;
    file->AddBlock(track.number, nanoseconds, key, block);
}

// Needed before each change of file and at the end. Pictures of a track that was left out are
// taken from the queue too, but not written.
void MatroskaSink::FlushPictures()
{
    for (const auto& track : tracks) {
        Track& held = *track;
        held.pictures.Flush([this, &held](std::int64_t time, std::int32_t nanoOffset, bool key, ByteSpan data) {
            if (held.number != 0) {
                AddBlock(held, time, nanoOffset, key, data);
            }
        });
    }
}

void MatroskaSink::WriteScriptTag(const ScriptTag& tag, std::int64_t time)
{
    const AmfValue* first = tag.values.empty() ? nullptr : &tag.values.front();
    if (!first || !first->HasProperties()) {
        return;
    }
    // Only the first onMetaData with properties counts; a repeated one changes nothing.
    if (tag.name == "onMetaData" && !hasMetadata) {
        hasMetadata = true;
        for (const auto& mapping : metadataTags) {
            std::string value;
            if (first->StringOf(mapping.property, value) && !value.empty()) {
                tags.emplace_back(mapping.tag, ScriptJson::ToUtf8(value));
                // Without an open file the title waits in tags until BeginFile.
                if (file && tags.back().first == std::string("TITLE")) {
                    file->SetTitle(tags.back().second);
                }
            }
        }
        ReadTrackInfo(*first);
        double width = 0;
        double height = 0;
        // The range makes the casts below well defined, and NaN fails the comparisons too. Both
        // sides are taken or neither.
        if (first->NumberOf("width", width) && first->NumberOf("height", height) && width >= 1 && height >= 1
            && width < 65536 && height < 65536) {
            claimedWidth = static_cast<std::uint32_t>(width);
            claimedHeight = static_cast<std::uint32_t>(height);
        }
        // Tracks that began before the metadata take its names, languages and size too.
        for (const auto& track : tracks) {
            if (track->number != 0) {
                file->UpdateTrack(track->number, EntryOf(*track));
            }
        }
    } else if (tag.name == "onCuePoint") {
        std::string name;
        std::string type;
        first->StringOf("name", name);
        first->StringOf("type", type);
        // Collected in the sink, not in the open file, so that each part can have the list. A time
        // before 0 counts as 0.
        chapters.Add(std::max<std::int64_t>(time, 0) * nanosecondsPerMillisecond, ChapterList::NameOf(name),
                     type == "navigation");
    } else if (tag.name == "onTextData" || tag.name == "onCaption") {
        std::string text;
        // A text that is empty still goes to AddText, where it ends the cue before it; a tag
        // without a text string does nothing.
        if (first->StringOf("text", text)) {
            AddText(SubtitleList::CueText(text), time);
        }
    }
}

// Enhanced FLV: {"audioTrackIdInfoMap": {"1": {"name": ..., "language": ...}, ...}, "videoTrackIdInfoMap": ...}
void MatroskaSink::ReadTrackInfo(const AmfValue& metadata)
{
    for (const TrackKind kind : {TrackKind::audio, TrackKind::video}) {
        const AmfValue* map = metadata.Find(kind == TrackKind::audio ? "audioTrackIdInfoMap" : "videoTrackIdInfoMap");
        if (!map || !map->HasProperties()) {
            continue;
        }
        for (const auto& property : map->properties) {
            // The property's name is the track ID in decimal, so "1" gives 1; atoi makes 0 of a
            // name that isn't a number.
            TrackInfo info{kind, std::atoi(property.first.c_str()), std::string(), std::string()};
            // The || serves as a fallback: title is read only if name is not found, and lang only
            // if language is not.
            property.second.StringOf("name", info.name) || property.second.StringOf("title", info.name);
            property.second.StringOf("language", info.language) || property.second.StringOf("lang", info.language);
            info.name = ScriptJson::ToUtf8(info.name);
            trackInfo.push_back(info);
        }
    }
}

// A cue lasts until the next one starts, at most 5 seconds (as the .srt has it); texts of
// the same time are one cue, and an empty text only ends the cue before it.
void MatroskaSink::AddText(const std::string& text, std::int64_t time)
{
    // "A" and "B" both at 1000 ms become one cue of two lines. A text at 3000 ms then ends it
    // there, while one at 9000 ms leaves its end at 6000 ms.
    if (cue.waiting && time == cue.time) {
        if (!text.empty()) {
            cue.text += (cue.text.empty() ? "" : "\n") + text;
        }
        return;
    }
    if (cue.waiting) {
        WriteCue(std::min(time, cue.time + SubtitleList::maxDuration));
    }
    // An empty text waits like any other, as a text of the same time may still fill it; WriteCue
    // drops it if none does.
    cue = PendingCue{true, time, text};
}

void MatroskaSink::WriteCue(std::int64_t end)
{
    cue.waiting = false;
    if (cue.text.empty() || !file) {
        return;
    }
    // The track is added with the first cue that has text, so a file without any has no subtitle
    // track. 0 means not tried yet and -1 no room, which keeps the warning to one per file.
    if (subtitleNumber == 0) {
        MatroskaTrack text;
        text.type = MatroskaIds::subtitleTrack;
        text.codecId = "S_TEXT/UTF8";
        subtitleNumber = file->AddTrack(text);
        if (subtitleNumber == 0) {
            warnings.push_back(Messages::ContainerTrackLeftOut(file->Path(), "subtitles"));
            subtitleNumber = -1;
        } else {
            files.back().tracks.push_back(ContainerFile::Track{"subtitles", 0, "subrip"});
        }
    }
    if (subtitleNumber > 0) {
        file->AddTimedBlock(subtitleNumber, cue.time * nanosecondsPerMillisecond,
                            std::max<std::int64_t>(end - cue.time, 0) * nanosecondsPerMillisecond,
                            ByteSpan(reinterpret_cast<const std::uint8_t*>(cue.text.data()), cue.text.size()));
    }
}

void MatroskaSink::HoldForCaptions()
{
    // Kept for the files that BeginFile opens later; one already open is told at once.
    holdClusters = true;
    if (file) {
        file->HoldClusters(captionHold * nanosecondsPerMillisecond, captionHoldBytes);
    }
}

// Gives each channel its own subtitle track, added with its first caption. Captions that come
// while no file is open are dropped.
void MatroskaSink::AddCaption(const std::string& channel, std::int64_t start, std::int64_t end, const std::string& text)
{
    if (!file || text.empty()) {
        return;
    }
    auto known = std::find_if(captionNumbers.begin(), captionNumbers.end(),
                              [&channel](const auto& entry) { return entry.first == channel; });
    if (known == captionNumbers.end()) {
        MatroskaTrack captions;
        captions.type = MatroskaIds::subtitleTrack;
        captions.codecId = "S_TEXT/UTF8";
        captions.name = channel;
        int number = file->AddTrack(captions);
        if (number == 0) {
            warnings.push_back(Messages::ContainerTrackLeftOut(file->Path(), channel));
            number = -1;
        } else {
            files.back().tracks.push_back(ContainerFile::Track{"subtitles", 0, "subrip", channel});
        }
        // A channel without room is stored as -1, so its later captions are skipped without
        // another AddTrack or warning.
        captionNumbers.emplace_back(channel, number);
        known = captionNumbers.end() - 1;
    }
    if (known->second > 0) {
        // The caption is known only when it ends, after blocks later than its start, so it is
        // inserted among the held ones instead of appended.
        file->InsertTimedBlock(known->second, start * nanosecondsPerMillisecond,
                               std::max<std::int64_t>(end - start, 0) * nanosecondsPerMillisecond,
                               ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
}

void MatroskaSink::EndFile()
{
    if (!file) {
        return;
    }
    // Every file of the run takes the cue points so far, as the .chapters.txt has them.
    file->UseChapters(chapters);
    for (const auto& tag : tags) {
        file->AddTag(tag.first, tag.second);
    }
    file->Finish();
    // Asked only after Finish, which may write the first cluster and so settle the shift. The
    // warning rounds that to whole milliseconds: 6500000 ns is reported as 7.
    if (file->Refused()) {
        files.pop_back(); // declined: no output of this run
    } else if (file->Shift() > 0) {
        warnings.push_back(Messages::ContainerTimesShifted(
            file->Path(), (file->Shift() + nanosecondsPerMillisecond / 2) / nanosecondsPerMillisecond));
    }
    file.reset();
}

// The order matters: pictures and the last cue need the open file, and EndFile closes it.
void MatroskaSink::Finish()
{
    FlushPictures();
    if (cue.waiting) {
        // Not past the last frame, unless the cue starts there or later.
        std::int64_t end = cue.time + SubtitleList::maxDuration;
        // A cue at 10000 ms ends at 12000 if the last frame is there, not at 15000. If no frame is
        // later than the cue, it keeps its full length.
        if (mediaEnd > cue.time) {
            end = std::min(end, mediaEnd);
        }
        WriteCue(end);
    }
    EndFile();
}

} // namespace Ravik
