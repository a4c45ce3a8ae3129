#include "demux/TrackRouter.h"

#include "flv/FlvFormat.h"
#include "timing/FrameRate.h"
#include "demux/WriterSelection.h"
#include "video/AVIWriter.h"
#include "codec/FrameSize.h"
#include "codec/RandomAccess.h"
#include "writer/DummyAudioWriter.h"
#include "writer/DummyVideoWriter.h"
#include "writer/Messages.h"

#include <algorithm>
#include <cerrno>

namespace Ravik {

using namespace FlvFormat;

// What every track keeps. codec: a FourCC, or the legacy codec id or sound format
// (H.264, HEVC, AAC and MP3 as their FourCCs, so that either layout may follow).
struct TrackRouter::Track {
    std::uint8_t id = 0;
    bool enhanced = false;        // the first packet's layout
    std::uint8_t legacyByte = 0;  // the first legacy packet's first byte
    std::uint32_t codec = 0;
    bool skipped = false; // an unsupported FourCC: nothing of the track is written
    std::string track;    // "" or ".track<N>"
    unsigned segment = 1; // the current one
    std::string stream;   // between the stem and the extension: track, then ".part<N>" from the second segment
    std::string name;     // "video", "audio track 2", for the warnings
    std::size_t report = 0;    // the current segment's entry in segments, from the second
    bool reportTimed = true;   // that entry has its first frame's time
    TrackSummary summary;      // the counts for the report; its fields above are filled at the end

    // The next segment takes the packet's codec and layout, and the next ".part<N>" name.
    void NextSegment(const TagPacket& packet);
};

struct TrackRouter::VideoTrack : Track {
    // H.264 and HEVC start at the first picture a decoder can start with.
    bool awaitingKey = false;
    std::size_t nalLengthSize = 4;
    std::uint64_t picturesBeforeKey = 0;
    // An AVI's frame size: the last key frame's that stated one.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The first segment's rates, once it is finished.
    bool firstSegmentDone = false;
    URational firstTrueRate = URational::Undetermined;
    URational firstAverageRate = URational::Undetermined;
    bool firstSegmentHadPictures = false;
    std::int64_t firstPictureTime = 0; // the first segment's earliest picture, once it is finished
    std::uint64_t picturesSteppedBack = 0;      // of the finished segments
    bool implausibleCompositionTimes = false;   // in a finished segment
    std::unique_ptr<IVideoWriter> writer;
    std::unique_ptr<TimecodeLog> timecodeLog;
    std::unique_ptr<PictureTimeline> pictures;
    bool timecodesAdmitted = false; // the timecode file was asked about at the first picture
};

struct TrackRouter::AudioTrack : Track {
    std::unique_ptr<IAudioWriter> writer;
    std::unique_ptr<AudioTimecodeLog> timecodeLog;
    bool timeable = false;       // a timecode file can time its output
    std::int64_t firstTime = -1; // of the first packet routed to the writer
};

// One segment after a track's first, for its warning: where it began and what it holds.
struct TrackRouter::Segment {
    std::string track; // "video", "audio track 2"
    unsigned number = 0;
    std::string codec;
    std::int64_t time = 0; // ms: of its first frame (or first message, when it has no frame)
    std::uint64_t offset = 0;
    std::string path; // empty when not written
    bool video = false;
    URational trueRate = URational::Undetermined;
    URational averageRate = URational::Undetermined;
};

namespace {

// The table's row for a packet's codec; null for one the program does not know.
const VideoCodec* VideoCodecOf(const TagPacket& packet)
{
    return packet.enhanced ? FindVideoCodec(packet.fourCC) : FindLegacyVideoCodec(CodecIdOf(packet.legacyByte));
}

const AudioCodec* AudioCodecOf(const TagPacket& packet)
{
    return packet.enhanced ? FindAudioCodec(packet.fourCC) : FindLegacyAudioCodec(SoundFormatOf(packet.legacyByte));
}

// The codec of a packet as its track records it: the row's identity, so that H.264,
// HEVC, AAC and MP3 may follow in either layout; a code the table lacks as itself.
std::uint32_t CodecOf(const TagPacket& packet)
{
    const bool video = packet.kind == TagPacket::Kind::video;
    if (const VideoCodec* codec = video ? VideoCodecOf(packet) : nullptr) {
        return codec->Identity();
    }
    if (const AudioCodec* codec = video ? nullptr : AudioCodecOf(packet)) {
        return codec->Identity();
    }
    if (packet.enhanced) {
        return packet.fourCC;
    }
    return static_cast<std::uint32_t>(video ? CodecIdOf(packet.legacyByte) : SoundFormatOf(packet.legacyByte));
}

// The run cannot open another file: the limit of open files (or of the system) is reached.
bool OutOfDescriptors(const OutputError& error)
{
    return error.errorNumber == EMFILE || error.errorNumber == ENFILE;
}

template <class T>
T* FindTrack(const std::vector<std::unique_ptr<T>>& tracks, std::uint8_t id)
{
    for (const auto& track : tracks) {
        if (track->id == id) {
            return track.get();
        }
    }
    return nullptr;
}

} // namespace

TrackRouter::TrackRouter(OutputFiles& outputs, std::vector<std::string>& warnings, RecoveryLog& recovery,
                         Timeline& timeline, Extract extract, std::uint64_t sourceSize)
    : outputs(outputs), warnings(warnings), recovery(recovery), timeline(timeline), extract(extract),
      sourceSize(sourceSize)
{
}

// Writers destroyed unfinished remove their temporary files.
TrackRouter::~TrackRouter() = default;

void TrackRouter::RouteParsed(std::uint8_t tagType, std::uint8_t firstByte, ByteSpan rest, std::uint32_t stamp,
                              std::uint64_t tagStart)
{
    for (const TagPacket& packet : parser.Parse(tagType, firstByte, rest, stamp)) {
        try {
            if (packet.kind == TagPacket::Kind::audio) {
                RouteAudio(packet, tagStart);
            } else {
                RouteVideo(packet, tagStart);
            }
        } catch (const OutputError& error) {
            AudioTrack* audio = packet.kind == TagPacket::Kind::audio ? FindTrack(audioTracks, packet.trackId) : nullptr;
            VideoTrack* video = packet.kind == TagPacket::Kind::video ? FindTrack(videoTracks, packet.trackId) : nullptr;
            if (!OutOfDescriptors(error) || (!audio && !video)) {
                throw;
            }
            if (audio) {
                DropTrack(*audio);
            } else {
                DropTrack(*video);
            }
        }
    }
}

void TrackRouter::FastAacFailed(const OutputError& error)
{
    AudioTrack* track = FindTrack(audioTracks, 0);
    if (!OutOfDescriptors(error) || !track) {
        throw;
    }
    DropTrack(*track);
}

template <class T, class Step>
void TrackRouter::GuardDescriptors(T& track, Step step)
{
    try {
        step();
    } catch (const OutputError& error) {
        if (!OutOfDescriptors(error)) {
            throw;
        }
        DropTrack(track);
    }
}

// Its writer and timecode file go, with their temporary files; the track is skipped.
template <class T>
void TrackRouter::DropTrack(T& track)
{
    if (fastAac && track.writer && dynamic_cast<void*>(fastAac) == dynamic_cast<void*>(track.writer.get())) {
        fastAac = nullptr;
    }
    track.writer.reset();
    track.timecodeLog.reset();
    track.skipped = true;
    ++tracksWithoutDescriptors;
}

void TrackRouter::LogTimeEvent(std::uint64_t tagStart)
{
    if (timeline.Joins() != loggedJoins) {
        recovery.ContinuedTimeline(tagStart);
    }
    if (timeline.LoneTags() != loggedLoneTags) {
        recovery.LoneTimestamp(tagStart);
    }
    loggedJoins = timeline.Joins();
    loggedLoneTags = timeline.LoneTags();
}

std::int64_t TrackRouter::PacketTime(const TagPacket& packet, std::uint64_t tagStart)
{
    const bool audio = packet.kind == TagPacket::Kind::audio;
    const Timeline::Stream stream = audio ? Timeline::audio : Timeline::video;
    const bool frame = !packet.payload.empty()
                       && (audio ? packet.packetType == audioCodedFrames
                                 : packet.packetType == videoCodedFrames || packet.packetType == videoCodedFramesX);
    if (frame) {
        return FrameTime(stream, packet.timestamp, tagStart);
    }
    if (packet.packetType == (audio ? int{audioSequenceStart} : int{videoSequenceStart})) {
        timeline.SequenceHeaderSeen();
    }
    return timeline.Peek(stream, packet.timestamp);
}

template <class T>
bool TrackRouter::StartTrack(T& track, const std::vector<std::unique_ptr<T>>& tracks, const TagPacket& packet,
                             bool warn)
{
    track.id = packet.trackId;
    track.enhanced = packet.enhanced;
    track.legacyByte = packet.legacyByte;
    track.codec = CodecOf(packet);
    track.summary.segmentCodecs.push_back({track.enhanced, track.legacyByte, track.codec});
    const bool video = packet.kind == TagPacket::Kind::video;
    if (packet.enhanced && !(video ? IsSupportedVideoFourCC(packet.fourCC) : IsSupportedAudioFourCC(packet.fourCC))) {
        track.skipped = true;
        const bool warned = std::find(warnedFourCCs.begin(), warnedFourCCs.end(), packet.fourCC) != warnedFourCCs.end();
        if (warn && !warned) {
            warnedFourCCs.push_back(packet.fourCC);
            const std::string name = Messages::UnsupportedFourCC(packet.fourCC);
            warnings.push_back(video ? Messages::UnsupportedVideo(name) : Messages::UnsupportedAudio(name));
        }
        return false;
    }
    // The first written track of its kind takes the plain names.
    const bool first = std::none_of(tracks.begin(), tracks.end(), [](const auto& other) { return !other->skipped; });
    track.track = first ? std::string() : ".track" + std::to_string(packet.trackId);
    track.stream = track.track;
    track.name = std::string(video ? "video" : "audio") + (first ? "" : " track " + std::to_string(packet.trackId));
    return true;
}

TrackRouter::AudioTrack& TrackRouter::AddAudioTrack(const TagPacket& packet)
{
    auto track = std::make_unique<AudioTrack>();
    if (StartTrack(*track, audioTracks, packet, extract.audio)) {
        CreateAudioOutputs(*track, packet);
    }
    audioTracks.push_back(std::move(track));
    return *audioTracks.back();
}

void TrackRouter::CreateAudioOutputs(AudioTrack& track, const TagPacket& packet)
{
    if (!extract.audio) {
        track.writer = std::make_unique<DummyAudioWriter>();
    } else if (packet.enhanced) {
        track.writer = CreateEnhancedAudioWriter(packet.fourCC, outputs, warnings, sourceSize, track.stream);
    } else {
        track.writer = CreateAudioWriter(packet.legacyByte, outputs, warnings, sourceSize, track.stream);
    }
    CreateAudioTimecodeLog(track, packet);
    track.summary.AddOutput(track.writer->outputPath,
                            track.timecodeLog ? outputs.PathFor(track.stream + ".audio.txt") : std::string());
    if (packet.trackId == 0) {
        const bool legacyAac = !packet.enhanced && SoundFormatOf(packet.legacyByte) == aac;
        fastAac = legacyAac ? dynamic_cast<AACWriter*>(track.writer.get()) : nullptr;
        fastAacByte = packet.legacyByte;
        fastAacSummary = &track.summary;
    }
}

// Only for the files a remuxer reads frame by frame with a timecode file (the table's
// reportsFrameTimes: .aac, .mp3, .opus, .flac, .ac3, .eac3; mkvmerge cuts PCM into
// packets of its own and reads no Speex).
void TrackRouter::CreateAudioTimecodeLog(AudioTrack& track, const TagPacket& packet)
{
    const AudioCodec* codec = AudioCodecOf(packet);
    track.timeable = codec && codec->reportsFrameTimes;
    if (!extract.timecodes || track.writer->outputPath.empty() || !track.timeable) {
        return;
    }
    const std::string path = outputs.PathFor(track.stream + ".audio.txt");
    if (outputs.CanWriteFile(path)) {
        track.timecodeLog = std::make_unique<AudioTimecodeLog>(path);
        track.timecodeLog->AdmitAfter(track.writer->outputPath);
        track.writer->ReportFrameTimesTo(track.timecodeLog.get());
    }
}

TrackRouter::VideoTrack& TrackRouter::AddVideoTrack(const TagPacket& packet)
{
    auto track = std::make_unique<VideoTrack>();
    if (StartTrack(*track, videoTracks, packet, extract.video || extract.timecodes)) {
        CreateVideoOutputs(*track, packet);
    }
    videoTracks.push_back(std::move(track));
    return *videoTracks.back();
}

void TrackRouter::CreateVideoOutputs(VideoTrack& track, const TagPacket& packet)
{
    if (!extract.video) {
        track.writer = std::make_unique<DummyVideoWriter>();
    } else if (packet.enhanced) {
        track.writer = CreateEnhancedVideoWriter(packet.fourCC, outputs, warnings, track.stream);
    } else {
        track.writer = CreateVideoWriter(packet.legacyByte, outputs, warnings, track.stream);
    }
    const VideoCodec* codec = VideoCodecOf(packet);
    const bool reordered = codec && codec->compositionTimes;
    track.awaitingKey = track.codec == fourCCAvc || track.codec == fourCCHevc;
    track.nalLengthSize = 4;
    const std::string path = outputs.PathFor(track.stream + ".txt");
    const bool write = extract.timecodes && outputs.CanWriteFile(path);
    // Every time is wanted by the timecode file and by the true frame rates: the first
    // track's (the first track takes the plain names) and those of the later segments.
    // The other writers want only the average rate.
    const bool keepTimes = write || track.track.empty() || track.segment > 1;
    track.pictures.reset(); // its share of the budget back first
    track.pictures = std::make_unique<PictureTimeline>(
        reordered ? PictureTimeline::Order::presentation : PictureTimeline::Order::file, keepTimes, &pictureBudget);
    track.timecodeLog = std::make_unique<TimecodeLog>(write ? path : std::string());
    const auto* avi = dynamic_cast<const AVIWriter*>(track.writer.get());
    track.summary.AddOutput(track.writer->outputPath, write ? path : std::string(),
                            avi ? avi->AlphaPath() : std::string());
    // Asked about with the video file, as the pair it is, or at the first picture.
    track.timecodesAdmitted = false;
    if (!track.writer->outputPath.empty()) {
        track.timecodeLog->AdmitAfter(track.writer->outputPath);
    }
}

TrackRouter::Verdict TrackRouter::Judge(const Track& track, const TagPacket& packet, bool hasOutputs,
                                        std::uint64_t tagStart)
{
    const bool audio = packet.kind == TagPacket::Kind::audio;
    if (track.enhanced || packet.enhanced) {
        if (CodecOf(packet) == track.codec) {
            return Verdict::keep;
        }
        // A new segment only for a codec this program extracts.
        if (packet.enhanced && !(audio ? IsSupportedAudioFourCC(packet.fourCC) : IsSupportedVideoFourCC(packet.fourCC))) {
            ++(audio ? audioCodecChanges : videoCodecChanges);
            return Verdict::skip;
        }
        return Verdict::newSegment;
    }
    // Legacy tags: a track without outputs (a codec not extracted, a stream not asked
    // for) takes anything.
    const bool same = audio ? TakesSameAudioWriter(track.legacyByte, packet.legacyByte)
                            : TakesSameVideoWriter(track.legacyByte, packet.legacyByte);
    if (!hasOutputs || same) {
        return Verdict::keep;
    }
    // A first byte and a stamp that both changed are a damaged tag header, no new format.
    if (timeline.IsFar(audio ? Timeline::audio : Timeline::video, packet.timestamp)) {
        recovery.SkippedOtherFormat(audio, tagStart);
        return Verdict::skip;
    }
    return Verdict::newSegment;
}

void TrackRouter::RouteAudio(const TagPacket& packet, std::uint64_t tagStart)
{
    AudioTrack* track = FindTrack(audioTracks, packet.trackId);
    if (!track) {
        track = &AddAudioTrack(packet);
    }
    if (track->skipped) {
        return;
    }
    const Verdict verdict = Judge(*track, packet, !track->writer->outputPath.empty(), tagStart);
    if (verdict == Verdict::skip) {
        return;
    }
    const std::int64_t time = PacketTime(packet, tagStart);
    if (verdict == Verdict::newSegment) {
        StartAudioSegment(*track, packet, time, tagStart);
    }
    IAudioWriter& writer = *track->writer;
    track->summary.Count(packet.packetType == audioCodedFrames, time, time);
    switch (packet.packetType) {
    case audioSequenceStart:
        writer.WriteSequenceStart(packet.payload);
        if (health && track->codec == fourCCAac) {
            health->AudioConfig(track->id, packet.payload);
        }
        break;
    case audioCodedFrames:
        writer.WritePacket(packet.payload, time);
        if (health) {
            const ClockHealth::AudioKind kind = track->codec == fourCCAac    ? ClockHealth::AudioKind::aac
                                                : track->codec == fourCCMp3  ? ClockHealth::AudioKind::mp3
                                                : track->codec == fourCCOpus ? ClockHealth::AudioKind::opus
                                                                             : ClockHealth::AudioKind::other;
            health->AudioFrame(track->id, packet.timestamp, time, tagStart, kind, packet.payload);
        }
        if (track->firstTime < 0) {
            track->firstTime = time;
        }
        if (!track->reportTimed) {
            track->reportTimed = true;
            segments[track->report].time = time;
        }
        break;
    case audioMultichannelConfig:
        writer.WriteChannelConfig(packet.payload);
        break;
    default: // the end of a sequence: the writer needs nothing for it
        break;
    }
}

void TrackRouter::RouteVideo(const TagPacket& packet, std::uint64_t tagStart)
{
    VideoTrack* track = FindTrack(videoTracks, packet.trackId);
    if (!track) {
        track = &AddVideoTrack(packet);
    }
    if (track->skipped) {
        return;
    }
    const bool hasOutputs = !track->writer->outputPath.empty() || track->timecodeLog->Writes();
    const Verdict verdict = Judge(*track, packet, hasOutputs, tagStart);
    if (verdict == Verdict::skip) {
        return;
    }
    const std::int64_t time = PacketTime(packet, tagStart);
    // A new codec sizes its pictures afresh; a new size within the codec starts a segment.
    if (verdict == Verdict::newSegment) {
        StartVideoSegment(*track, packet, time, tagStart);
        track->width = 0;
        track->height = 0;
        ChangesFrameSize(*track, packet);
    } else if (ChangesFrameSize(*track, packet)) {
        StartVideoSegment(*track, packet, time, tagStart);
    }
    if (track->awaitingKey && !IsFirstKey(*track, packet)) {
        return;
    }
    if (captions) {
        ObserveCaptions(*track, packet, time);
    }
    IVideoWriter& writer = *track->writer;
    const bool picture = packet.packetType != videoSequenceStart && packet.packetType != videoSequenceEnd;
    track->summary.Count(picture, time + packet.compositionTime, time);
    switch (packet.packetType) {
    case videoSequenceStart:
        writer.WriteSequenceStart(packet.payload);
        break;
    case videoSequenceEnd:
        writer.WriteSequenceEnd();
        break;
    default: // CodedFrames, CodedFramesX: one picture
        writer.WriteCodedFrame(packet.payload, time, packet.compositionTime, packet.frameType);
        track->pictures->RecordPicture(time, packet.compositionTime);
        if (health) {
            health->Picture(track->id, packet.timestamp, time, time + packet.compositionTime, tagStart);
        }
        timeline.Presented(time, packet.compositionTime);
        if (!track->reportTimed) {
            track->reportTimed = true;
            segments[track->report].time = time;
        }
        AdmitTimecodes(*track);
        break;
    }
}

// The captions travel in the pictures of the first video track, in its first codec.
void TrackRouter::ObserveCaptions(const VideoTrack& track, const TagPacket& packet, std::int64_t time)
{
    const bool avc = track.codec == fourCCAvc;
    if (&track != videoTracks.front().get() || (!avc && track.codec != fourCCHevc)) {
        return;
    }
    if (packet.packetType == videoSequenceStart) {
        captions->Configure(packet.payload, avc ? NalCodec::h264 : NalCodec::hevc);
    } else if (packet.packetType == videoCodedFrames || packet.packetType == videoCodedFramesX) {
        captions->Picture(packet.payload, time + packet.compositionTime);
    }
}

// Without a video file (or before its first byte) the timecode file is asked about at
// the track's first picture.
void TrackRouter::AdmitTimecodes(VideoTrack& track)
{
    if (!track.timecodesAdmitted && track.pictures->Count() > 0) {
        track.timecodesAdmitted = true;
        if (track.timecodeLog) {
            track.timecodeLog->Admit();
        }
    }
}

bool TrackRouter::IsFirstKey(VideoTrack& track, const TagPacket& packet)
{
    const NalCodec codec = track.codec == fourCCAvc ? NalCodec::h264 : NalCodec::hevc;
    if (packet.packetType == videoSequenceStart) {
        track.nalLengthSize = NalLengthSizeOf(packet.payload, codec);
        return true;
    }
    if (packet.packetType != videoCodedFrames && packet.packetType != videoCodedFramesX) {
        return true;
    }
    if (packet.frameType == keyFrame && IsRandomAccessPicture(packet.payload, track.nalLengthSize, codec)) {
        track.awaitingKey = false;
        return true;
    }
    ++track.picturesBeforeKey;
    return false;
}

// AVI 1.0 has one frame size: the key frames of H.263, Screen Video and VP6 tell theirs.
// Records the size of a key frame that states one; true when it differs from the one before.
bool TrackRouter::ChangesFrameSize(VideoTrack& track, const TagPacket& packet)
{
    if (packet.enhanced || packet.frameType != keyFrame || track.writer->outputPath.empty()) {
        return false;
    }
    const int codecId = CodecIdOf(packet.legacyByte);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const bool sized = codecId == sorensonH263  ? ParseH263Size(packet.payload, width, height)
                       : codecId == screenVideo ? ParseScreenVideoSize(packet.payload, width, height)
                       : codecId == vp6 || codecId == vp6Alpha
                           ? ParseVP6Size(packet.payload, codecId == vp6 ? 1 : 4, width, height)
                           : false;
    if (!sized) {
        return false;
    }
    const bool changed = (track.width != 0 || track.height != 0) && (width != track.width || height != track.height);
    track.width = width;
    track.height = height;
    return changed;
}

void TrackRouter::FinishVideoSegment(VideoTrack& track)
{
    PictureTimeline& pictures = *track.pictures;
    const URational average = pictures.AverageFrameRate();
    if (!track.firstSegmentDone) {
        track.firstSegmentDone = true;
        track.firstTrueRate = pictures.TrueFrameRate();
        track.firstAverageRate = average;
        if (pictures.Count() != 0) {
            track.firstSegmentHadPictures = true;
            track.firstPictureTime = pictures.EarliestTime();
        }
    } else {
        segments[track.report].trueRate = pictures.TrueFrameRate();
        segments[track.report].averageRate = average;
    }
    track.picturesSteppedBack += track.pictures->PicturesSteppedBack();
    track.implausibleCompositionTimes =
        track.implausibleCompositionTimes || track.pictures->CompositionTimesImplausible();
    track.writer->Finish(IsUndetermined(average) ? URational{25, 1} : average);
    track.writer.reset();
    track.timecodeLog->WriteTimes(pictures);
    track.timecodeLog.reset();
}

void TrackRouter::StartVideoSegment(VideoTrack& track, const TagPacket& packet, std::int64_t time,
                                    std::uint64_t tagStart)
{
    FinishVideoSegment(track);
    track.NextSegment(packet);
    CreateVideoOutputs(track, packet);
    const VideoCodec* codec = VideoCodecOf(packet);
    AddSegment(track, codec ? codec->name : "", time, tagStart, track.writer->outputPath, true);
}

void TrackRouter::StartAudioSegment(AudioTrack& track, const TagPacket& packet, std::int64_t time,
                                    std::uint64_t tagStart)
{
    if (track.writer.get() == fastAac) {
        fastAac = nullptr;
    }
    track.writer->Finish();
    track.writer.reset();
    if (track.timecodeLog) {
        track.timecodeLog->Close();
        track.timecodeLog.reset();
    }
    track.NextSegment(packet);
    CreateAudioOutputs(track, packet);
    const AudioCodec* codec = AudioCodecOf(packet);
    AddSegment(track, codec ? codec->name : "", time, tagStart, track.writer->outputPath, false);
}

void TrackRouter::Track::NextSegment(const TagPacket& packet)
{
    ++segment;
    stream = track + ".part" + std::to_string(segment);
    enhanced = packet.enhanced;
    legacyByte = packet.legacyByte;
    codec = CodecOf(packet);
    summary.segmentCodecs.push_back({enhanced, legacyByte, codec});
}

void TrackRouter::AddSegment(Track& track, const std::string& codec, std::int64_t time, std::uint64_t tagStart,
                             const std::string& path, bool video)
{
    track.report = segments.size();
    track.reportTimed = false;
    segments.push_back({track.name, track.segment, codec, time, tagStart, path, video});
}

bool TrackRouter::FirstVideoRates(URational& trueRate, URational& averageRate)
{
    for (const auto& track : videoTracks) {
        if (track->skipped) {
            continue;
        }
        if (track->firstSegmentDone) {
            trueRate = track->firstTrueRate;
            averageRate = track->firstAverageRate;
        } else {
            trueRate = track->pictures->TrueFrameRate();
            averageRate = track->pictures->AverageFrameRate();
        }
        return true;
    }
    return false;
}

TrackRouter::StartTimes TrackRouter::Starts()
{
    StartTimes starts;
    for (const auto& track : audioTracks) {
        if (!track->skipped && track->firstTime >= 0) {
            starts.audio = track->firstTime;
            if (!track->writer->outputPath.empty() && !track->timeable) {
                starts.untimedAudio = track->writer->outputPath;
            }
            break;
        }
    }
    // A picture before 0 is put at 0, as in the timecode file.
    for (const auto& track : videoTracks) {
        if (track->skipped) {
            continue;
        }
        if (track->firstSegmentDone) {
            if (track->firstSegmentHadPictures) {
                starts.video = std::max<std::int64_t>(0, track->firstPictureTime);
            }
        } else if (track->pictures && track->pictures->Count() != 0) {
            starts.video = std::max<std::int64_t>(0, track->pictures->EarliestTime());
        }
        break;
    }
    return starts;
}

void TrackRouter::AddReadingWarnings()
{
    const TagParser::Counts& counts = parser.counts();
    if (counts.damagedVideoTags > 0) {
        warnings.push_back(Messages::DamagedEnhancedTags(counts.damagedVideoTags, "video"));
    }
    if (counts.damagedAudioTags > 0) {
        warnings.push_back(Messages::DamagedEnhancedTags(counts.damagedAudioTags, "audio"));
    }
    if (counts.reservedVideoTags > 0) {
        warnings.push_back(Messages::ReservedEnhancedTags(counts.reservedVideoTags, "video"));
    }
    if (counts.reservedAudioTags > 0) {
        warnings.push_back(Messages::ReservedEnhancedTags(counts.reservedAudioTags, "audio"));
    }
    if (counts.shortAvcPacketHeaders > 0) {
        warnings.push_back(Messages::ShortAvcPacketHeaders(counts.shortAvcPacketHeaders));
    }
    if (counts.mpeg2TsSequenceStarts > 0) {
        warnings.push_back(Messages::Mpeg2TsSequenceStarts(counts.mpeg2TsSequenceStarts));
    }
    for (const auto& track : videoTracks) {
        if (track->skipped) {
            continue;
        }
        if (track->picturesBeforeKey > 0) {
            warnings.push_back(Messages::PicturesBeforeFirstKey(track->picturesBeforeKey, track->name));
        }
        const std::uint64_t steppedBack = track->picturesSteppedBack + track->pictures->PicturesSteppedBack();
        if (steppedBack > 0) {
            warnings.push_back(Messages::PicturesSteppedBack(steppedBack, track->name));
        }
        if (track->implausibleCompositionTimes || track->pictures->CompositionTimesImplausible()) {
            warnings.push_back(Messages::ImplausibleCompositionTimes(track->name));
        }
        if (track->segment > 1) {
            // The last segment's rates: the earlier ones have theirs.
            Segment& last = segments[track->report];
            last.trueRate = track->pictures->TrueFrameRate();
            last.averageRate = track->pictures->AverageFrameRate();
        }
    }
    // The segments are told about here, once their outputs are finished (see Finish).
    segmentWarningsAt = warnings.size();
    if (videoCodecChanges > 0) {
        warnings.push_back(Messages::CodecChangedInTrack(videoCodecChanges, "video"));
    }
    if (audioCodecChanges > 0) {
        warnings.push_back(Messages::CodecChangedInTrack(audioCodecChanges, "audio"));
    }
}

std::vector<TrackSummary> TrackRouter::Summaries() const
{
    std::vector<TrackSummary> summaries;
    const auto add = [this, &summaries](const Track& track, bool video) {
        TrackSummary summary = track.summary;
        // An output that received nothing, or was declined, is no output of the track.
        for (std::string* path : {&summary.outputPath, &summary.timecodePath, &summary.alphaPath}) {
            if (!path->empty() && !outputs.Made(*path)) {
                path->clear();
            }
        }
        summary.laterOutputs.erase(std::remove_if(summary.laterOutputs.begin(), summary.laterOutputs.end(),
                                                  [this](const std::string& path) { return !outputs.Made(path); }),
                                   summary.laterOutputs.end());
        summary.video = video;
        summary.id = track.id;
        // The track's codec is its first segment's, that of its first output.
        const TrackSummary::Codec first = summary.segmentCodecs.empty()
                                              ? TrackSummary::Codec{track.enhanced, track.legacyByte, track.codec}
                                              : summary.segmentCodecs.front();
        summary.enhanced = first.enhanced;
        summary.legacyByte = first.legacyByte;
        summary.codec = first.codec;
        summary.unsupported = track.skipped;
        summary.segments = track.segment;
        summaries.push_back(summary);
    };
    for (const auto& track : videoTracks) {
        add(*track, true);
    }
    for (const auto& track : audioTracks) {
        add(*track, false);
    }
    return summaries;
}

void TrackRouter::Finish()
{
    for (const auto& track : videoTracks) {
        if (track->writer) {
            const URational rate = track->pictures->AverageFrameRate();
            GuardDescriptors(*track, [&track, rate] {
                track->writer->Finish(IsUndetermined(rate) ? URational{25, 1} : rate);
            });
        }
    }
    fastAac = nullptr;
    for (const auto& track : audioTracks) {
        GuardDescriptors(*track, [&track] {
            if (track->writer) {
                track->writer->Finish();
            }
            if (track->timecodeLog) {
                track->timecodeLog->Close();
            }
        });
    }
    for (const auto& track : videoTracks) {
        GuardDescriptors(*track, [&track] {
            if (track->timecodeLog) {
                track->timecodeLog->WriteTimes(*track->pictures);
            }
        });
    }
    // A segment's file that received nothing is not written.
    std::vector<std::string> told;
    for (const Segment& segment : segments) {
        told.push_back(Messages::NewSegment(segment.track, segment.number, segment.codec, segment.time,
                                            segment.offset, outputs.Made(segment.path) ? segment.path : std::string(),
                                            segment.video, segment.trueRate, segment.averageRate));
    }
    warnings.insert(warnings.begin() + static_cast<std::ptrdiff_t>(std::min(segmentWarningsAt, warnings.size())),
                    told.begin(), told.end());
    if (tracksWithoutDescriptors > 0) {
        warnings.push_back(Messages::SkippedTracksWithoutDescriptors(tracksWithoutDescriptors));
    }
}

} // namespace Ravik
