#include "demux/TrackRouter.h"

#include "flv/FlvFormat.h"
#include "timing/FrameRate.h"
#include "demux/WriterSelection.h"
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
    std::string stream;   // "" or ".track<N>", between the stem and the extension
};

struct TrackRouter::VideoTrack : Track {
    std::unique_ptr<IVideoWriter> writer;
    std::unique_ptr<TimecodeLog> timecodeLog;
    std::unique_ptr<PictureTimeline> pictures;
    bool timecodesAdmitted = false; // the timecode file was asked about at the first picture
};

struct TrackRouter::AudioTrack : Track {
    std::unique_ptr<IAudioWriter> writer;
    std::unique_ptr<AudioTimecodeLog> timecodeLog;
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
                         Extract extract, std::uint64_t sourceSize)
    : outputs(outputs), warnings(warnings), recovery(recovery), extract(extract), sourceSize(sourceSize)
{
}

// Writers destroyed unfinished remove their temporary files.
TrackRouter::~TrackRouter() = default;

void TrackRouter::RouteParsed(std::uint8_t tagType, std::uint8_t firstByte, ByteSpan rest, std::uint32_t timestamp,
                              std::uint64_t tagStart)
{
    for (const TagPacket& packet : parser.Parse(tagType, firstByte, rest, timestamp)) {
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

template <class T>
bool TrackRouter::StartTrack(T& track, const std::vector<std::unique_ptr<T>>& tracks, const TagPacket& packet,
                             bool warn)
{
    track.id = packet.trackId;
    track.enhanced = packet.enhanced;
    track.legacyByte = packet.legacyByte;
    track.codec = CodecOf(packet);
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
    track.stream = first ? std::string() : ".track" + std::to_string(packet.trackId);
    return true;
}

TrackRouter::AudioTrack& TrackRouter::AddAudioTrack(const TagPacket& packet)
{
    auto track = std::make_unique<AudioTrack>();
    if (StartTrack(*track, audioTracks, packet, extract.audio)) {
        if (!extract.audio) {
            track->writer = std::make_unique<DummyAudioWriter>();
        } else if (packet.enhanced) {
            track->writer = CreateEnhancedAudioWriter(packet.fourCC, outputs, warnings, sourceSize, track->stream);
        } else {
            track->writer = CreateAudioWriter(packet.legacyByte, outputs, warnings, sourceSize, track->stream);
        }
        CreateAudioTimecodeLog(*track, packet);
        if (!packet.enhanced && packet.trackId == 0 && SoundFormatOf(packet.legacyByte) == aac) {
            fastAac = dynamic_cast<AACWriter*>(track->writer.get());
            fastAacByte = packet.legacyByte;
        }
    }
    audioTracks.push_back(std::move(track));
    return *audioTracks.back();
}

// Only for the files a remuxer reads frame by frame with a timecode file (.aac, .mp3).
void TrackRouter::CreateAudioTimecodeLog(AudioTrack& track, const TagPacket& packet)
{
    const AudioCodec* codec = AudioCodecOf(packet);
    if (!extract.timecodes || track.writer->outputPath.empty() || !codec || !codec->reportsFrameTimes) {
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
        if (!extract.video) {
            track->writer = std::make_unique<DummyVideoWriter>();
        } else if (packet.enhanced) {
            track->writer = CreateEnhancedVideoWriter(packet.fourCC, outputs, warnings, track->stream);
        } else {
            track->writer = CreateVideoWriter(packet.legacyByte, outputs, warnings, track->stream);
        }
        const VideoCodec* codec = VideoCodecOf(packet);
        const bool reordered = codec && codec->compositionTimes;
        track->pictures = std::make_unique<PictureTimeline>(reordered ? PictureTimeline::Order::presentation
                                                                      : PictureTimeline::Order::file);
        const std::string path = outputs.PathFor(track->stream + ".txt");
        const bool write = extract.timecodes && outputs.CanWriteFile(path);
        track->timecodeLog = std::make_unique<TimecodeLog>(write ? path : std::string());
        // Asked about with the video file, as the pair it is, or at the first picture.
        if (!track->writer->outputPath.empty()) {
            track->timecodeLog->AdmitAfter(track->writer->outputPath);
        }
    }
    videoTracks.push_back(std::move(track));
    return *videoTracks.back();
}

bool TrackRouter::Accepts(const Track& track, const TagPacket& packet, bool hasWriter, std::uint64_t tagStart)
{
    const bool audio = packet.kind == TagPacket::Kind::audio;
    if (track.enhanced || packet.enhanced) {
        if (CodecOf(packet) == track.codec) {
            return true;
        }
        ++(audio ? audioCodecChanges : videoCodecChanges);
        return false;
    }
    // Legacy tags: a placeholder writer takes anything.
    const bool same = audio ? TakesSameAudioWriter(track.legacyByte, packet.legacyByte)
                            : TakesSameVideoWriter(track.legacyByte, packet.legacyByte);
    if (!hasWriter || same) {
        return true;
    }
    recovery.SkippedOtherFormat(audio, tagStart);
    return false;
}

void TrackRouter::RouteAudio(const TagPacket& packet, std::uint64_t tagStart)
{
    AudioTrack* track = FindTrack(audioTracks, packet.trackId);
    if (!track) {
        track = &AddAudioTrack(packet);
    }
    if (track->skipped || !Accepts(*track, packet, !track->writer->outputPath.empty(), tagStart)) {
        return;
    }
    IAudioWriter& writer = *track->writer;
    switch (packet.packetType) {
    case audioSequenceStart:
        writer.WriteSequenceStart(packet.payload);
        break;
    case audioCodedFrames:
        writer.WritePacket(packet.payload, packet.timestamp);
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
    if (track->skipped || !Accepts(*track, packet, !track->writer->outputPath.empty(), tagStart)) {
        return;
    }
    IVideoWriter& writer = *track->writer;
    switch (packet.packetType) {
    case videoSequenceStart:
        writer.WriteSequenceStart(packet.payload);
        break;
    case videoSequenceEnd:
        writer.WriteSequenceEnd();
        break;
    default: // CodedFrames, CodedFramesX: one picture
        writer.WriteCodedFrame(packet.payload, packet.timestamp, packet.compositionTime, packet.frameType);
        track->pictures->RecordPicture(packet.timestamp, packet.compositionTime);
        AdmitTimecodes(*track);
        break;
    }
}

// Without a video file (or before its first byte) the timecode file is asked about at
// the track's first picture.
void TrackRouter::AdmitTimecodes(VideoTrack& track)
{
    if (!track.timecodesAdmitted && !track.pictures->Times().empty()) {
        track.timecodesAdmitted = true;
        if (track.timecodeLog) {
            track.timecodeLog->Admit();
        }
    }
}

const std::vector<std::int64_t>* TrackRouter::FirstVideoTimes()
{
    for (const auto& track : videoTracks) {
        if (!track->skipped) {
            return &track->pictures->Times();
        }
    }
    return nullptr;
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
    if (videoCodecChanges > 0) {
        warnings.push_back(Messages::CodecChangedInTrack(videoCodecChanges, "video"));
    }
    if (audioCodecChanges > 0) {
        warnings.push_back(Messages::CodecChangedInTrack(audioCodecChanges, "audio"));
    }
}

void TrackRouter::Finish()
{
    for (const auto& track : videoTracks) {
        if (track->writer) {
            const URational rate = CalculateAverageFrameRate(track->pictures->Times());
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
                track->timecodeLog->WriteTimes(track->pictures->Times());
            }
        });
    }
    if (tracksWithoutDescriptors > 0) {
        warnings.push_back(Messages::SkippedTracksWithoutDescriptors(tracksWithoutDescriptors));
    }
}

} // namespace Ravik
