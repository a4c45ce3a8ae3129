#pragma once

#include "audio/AACWriter.h"
#include "demux/CaptionRouter.h"
#include "timing/AudioTimecodeLog.h"
#include "timing/ClockHealth.h"
#include "flv/FlvFormat.h"
#include "demux/OutputFiles.h"
#include "timing/PictureTimeline.h"
#include "demux/RecoveryLog.h"
#include "demux/TrackSummary.h"
#include "flv/TagParser.h"
#include "flv/Timeline.h"
#include "timing/TimecodeLog.h"
#include "util/ByteSpan.h"
#include "util/OutputError.h"
#include "util/URational.h"
#include "writer/IAudioWriter.h"
#include "writer/IVideoWriter.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ravik {

// Hands the packets of each tag to the writer of their track: one writer per track of
// each kind, chosen from the track's first packet, with the track's timecode files and
// its pictures' times. The first track of a kind takes the plain names
// (<stem>.<ext>), the others <stem>.track<N>.<ext>. Where a track's codec changes, or its
// format changes in a way its output cannot carry (an AVI's frame size, a WAV's layout),
// the output is closed and the track goes on in a new segment, <stem>.part<N>.<ext>,
// with its own timecode file and frame rates.
class TrackRouter {
public:
    struct Extract {
        bool audio = false;
        bool video = false;
        bool timecodes = false;
    };
    // outputs, warnings, recovery and timeline must outlive the router. sourceSize: the Ogg
    // serial number of Speex and Opus outputs is the source's size modulo 2^32. The frames
    // of every track take their times from timeline.
    TrackRouter(OutputFiles& outputs, std::vector<std::string>& warnings, RecoveryLog& recovery, Timeline& timeline,
                Extract extract, std::uint64_t sourceSize);
    ~TrackRouter();

    TrackRouter(const TrackRouter&) = delete;
    TrackRouter& operator=(const TrackRouter&) = delete;

    // One audio or video tag: its first body byte and the rest, with the stamp of its
    // header. tagStart: the tag's offset, for the warnings. The payload is only read
    // during the call.
    void Route(std::uint8_t tagType, std::uint8_t firstByte, ByteSpan rest, std::uint32_t stamp,
               std::uint64_t tagStart)
    {
        // Legacy AAC raw frames, the stream of the most and smallest tags, go straight to
        // the writer's inline path: the frame the parser would give, without parsing,
        // lookup or dispatch.
        if (tagType == FlvFormat::audioTag && firstByte == fastAacByte && fastAac && rest.size() > 1
            && rest[0] != FlvFormat::aacSequenceHeader) {
            const std::int64_t time = FrameTime(Timeline::audio, stamp, tagStart);
            try {
                fastAac->WritePacket(rest.Subspan(FlvFormat::aacPacketHeaderSize), time);
            } catch (const OutputError& error) {
                FastAacFailed(error);
                return;
            }
            fastAacSummary->Count(true, time, time);
            if (health) {
                health->AudioFrame(0, stamp, time, tagStart, ClockHealth::AudioKind::aac,
                                   rest.Subspan(FlvFormat::aacPacketHeaderSize));
            }
            return;
        }
        RouteParsed(tagType, firstByte, rest, stamp, tagStart);
    }

    // The frame rates of the first video track that is written or timed (of its first
    // segment); false without one.
    bool FirstVideoRates(URational& trueRate, URational& averageRate);
    // Where the first audio track (its first packet) and the first video track's pictures
    // start, in ms, -1 for none; untimedAudio: the first audio track's output when it is a
    // file that no timecode file can time (.wav, .spx), else "". Call before Finish.
    struct StartTimes {
        std::int64_t audio = -1;
        std::int64_t video = -1;
        std::string untimedAudio;
    };
    StartTimes Starts();
    // Adds the warnings about what reading had to skip; the segments' lines go in their
    // place among them at Finish, when it is known which segment files were written.
    void AddReadingWarnings();
    // Finishes every writer (each video writer with its own track's average frame rate, 25
    // fps where it has none), then the audio and video timecode files. Throws OutputError.
    // A track whose output finds no free file descriptor (here or while routing) is
    // dropped instead, its outputs removed, and one warning counts such tracks.
    void Finish();
    // The pictures of the first video track (H.264, HEVC) also go to captions, which must
    // outlive the router; null: none.
    void SetCaptions(CaptionRouter* router) { captions = router; }
    // Every frame of every track also goes to health, which must outlive the router; null: none.
    void SetClockHealth(ClockHealth* clock) { health = clock; }
    // Every track in order of appearance, video first; valid after Finish, and after a failure.
    std::vector<TrackSummary> Summaries() const;

private:
    struct Track;
    struct VideoTrack;
    struct AudioTrack;

    // Drops the legacy AAC track when its file finds no free descriptor; rethrows otherwise.
    void FastAacFailed(const OutputError& error);
    struct Segment;
    enum class Verdict { keep, newSegment, skip };

    void RouteParsed(std::uint8_t tagType, std::uint8_t firstByte, ByteSpan rest, std::uint32_t stamp,
                     std::uint64_t tagStart);
    // The time of a packet that delivers a frame: it moves the clock, and a join or a lone
    // stamp is logged at tagStart.
    std::int64_t FrameTime(Timeline::Stream stream, std::uint32_t stamp, std::uint64_t tagStart)
    {
        const std::uint64_t events = timeline.Joins() + timeline.LoneTags();
        const std::int64_t time = timeline.Map(stream, stamp);
        if (timeline.Joins() + timeline.LoneTags() != events) {
            LogTimeEvent(tagStart);
        }
        return time;
    }
    void LogTimeEvent(std::uint64_t tagStart);
    // The time of a packet: frames move the clock, sequence headers may announce a new
    // recording, everything else only reads it.
    std::int64_t PacketTime(const TagPacket& packet, std::uint64_t tagStart);
    void RouteAudio(const TagPacket& packet, std::uint64_t tagStart);
    void RouteVideo(const TagPacket& packet, std::uint64_t tagStart);
    AudioTrack& AddAudioTrack(const TagPacket& packet);
    VideoTrack& AddVideoTrack(const TagPacket& packet);
    // Fills in the fields every track has; false (with a warning once per FourCC when
    // warn is set) for an unsupported FourCC.
    template <class T>
    bool StartTrack(T& track, const std::vector<std::unique_ptr<T>>& tracks, const TagPacket& packet, bool warn);
    // Whether a track keeps a packet in its current output, goes on in a new segment
    // (another codec, or a legacy format that needs another writer), or skips it (a codec
    // this program does not extract, or a damaged tag header: counted for a warning).
    Verdict Judge(const Track& track, const TagPacket& packet, bool hasOutputs, std::uint64_t tagStart);
    // The writer, pictures and timecode file of a track's current segment.
    void CreateVideoOutputs(VideoTrack& track, const TagPacket& packet);
    void CreateAudioOutputs(AudioTrack& track, const TagPacket& packet);
    void CreateAudioTimecodeLog(AudioTrack& track, const TagPacket& packet);
    // Finishes a track's current segment and starts the next with packet, at time.
    void StartVideoSegment(VideoTrack& track, const TagPacket& packet, std::int64_t time, std::uint64_t tagStart);
    void StartAudioSegment(AudioTrack& track, const TagPacket& packet, std::int64_t time, std::uint64_t tagStart);
    // Records a new segment of the track for its warning; path: its file, "" when not written.
    void AddSegment(Track& track, const std::string& codec, std::int64_t time, std::uint64_t tagStart,
                    const std::string& path, bool video);
    void FinishVideoSegment(VideoTrack& track);
    // A legacy AVI picture whose size differs from the segment's first.
    bool ChangesFrameSize(VideoTrack& track, const TagPacket& packet);
    // Until the first key frame of H.264 and HEVC: false for the pictures before it.
    bool IsFirstKey(VideoTrack& track, const TagPacket& packet);
    void AdmitTimecodes(VideoTrack& track);
    // Runs step; when an output of the track cannot get a file descriptor, drops the track.
    template <class T, class Step>
    void GuardDescriptors(T& track, Step step);
    template <class T>
    void DropTrack(T& track);

    void ObserveCaptions(const VideoTrack& track, const TagPacket& packet, std::int64_t time);

    OutputFiles& outputs;
    std::vector<std::string>& warnings;
    RecoveryLog& recovery;
    CaptionRouter* captions = nullptr;
    ClockHealth* health = nullptr;
    Timeline& timeline;
    std::uint64_t loggedJoins = 0;
    std::uint64_t loggedLoneTags = 0;
    const Extract extract;
    const std::uint64_t sourceSize;
    TagParser parser;
    PictureBudget pictureBudget; // of every video track's timeline (outlives them)
    std::vector<std::unique_ptr<VideoTrack>> videoTracks; // in order of appearance
    std::vector<std::unique_ptr<AudioTrack>> audioTracks;
    std::vector<std::uint32_t> warnedFourCCs;
    std::uint64_t videoCodecChanges = 0;
    std::uint64_t audioCodecChanges = 0;
    std::uint64_t tracksWithoutDescriptors = 0;
    std::size_t segmentWarningsAt = SIZE_MAX; // where AddReadingWarnings left room for them
    std::vector<Segment> segments; // every segment after a track's first, in order of appearance
    // The writer of audio track 0 when it is a legacy AAC stream, and that stream's first byte.
    AACWriter* fastAac = nullptr;
    TrackSummary* fastAacSummary = nullptr;
    std::uint8_t fastAacByte = 0;
};

} // namespace Ravik
