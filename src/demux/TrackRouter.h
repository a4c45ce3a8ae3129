#pragma once

#include "demux/AudioTrack.h"
#include "demux/OutputFiles.h"
#include "demux/RecoveryLog.h"
#include "demux/SegmentLog.h"
#include "demux/TrackClock.h"
#include "demux/TrackSummary.h"
#include "demux/VideoTrack.h"
#include "flv/FlvFormat.h"
#include "flv/TagParser.h"
#include "flv/Timeline.h"
#include "timing/PictureTimeline.h"
#include "util/ByteSpan.h"
#include "util/OutputError.h"
#include "util/URational.h"
#include "writer/ITrackOutput.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ravik {

// Hands the packets of each tag to their track: finds the packet's codec row and its
// track (creating the track on first sight) and hands the packet over. The tracks own
// their segments, times and timecode files, and hand their frames to the outputs every
// sink of the run gives them. The first track of a kind takes the plain names
// (<stem>.<ext>), the others <stem>.track<N>.<ext>; later segments <stem>.part<N>.<ext>.
class TrackRouter {
public:
    struct Extract {
        bool audio = false;
        bool video = false;
        bool timecodes = false;
    };
    // outputs, warnings, recovery, timeline and the sinks must outlive the router. audio and
    // video in extract: whether a codec not extracted is worth a warning. The frames of every
    // track take their times from timeline.
    TrackRouter(OutputFiles& outputs, std::vector<std::string>& warnings, RecoveryLog& recovery, Timeline& timeline,
                Extract extract, std::vector<IOutputSink*> sinks);
    ~TrackRouter();

    TrackRouter(const TrackRouter&) = delete;
    TrackRouter& operator=(const TrackRouter&) = delete;

    // One audio or video tag: its first body byte and the rest, with the stamp of its
    // header. tagStart: the tag's offset, for the warnings. The payload is only read
    // during the call.
    void Route(std::uint8_t tagType, std::uint8_t firstByte, ByteSpan rest, std::uint32_t stamp, std::uint64_t tagStart)
    {
        // Legacy AAC raw frames, the stream of the most and smallest tags, go straight to
        // their track: the frame the parser would give, without parsing, lookup or judging.
        if (tagType == FlvFormat::audioTag && firstByte == fastAacByte && fastAac && !fastAac->Holds()
            && rest.size() > 1 && rest[0] != FlvFormat::aacSequenceHeader) {
            const std::int64_t time = clock.FrameTime(Timeline::audio, stamp, tagStart);
            try {
                fastAac->WriteFrame(rest.Subspan(FlvFormat::aacPacketHeaderSize), time);
            } catch (const OutputError& error) {
                FastAacFailed(error);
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
    // The walk has ended: a packet a track still holds for its format is damage. Call
    // before the recovery log's warnings are written.
    void EndOfTags();
    // Finishes every track's outputs (each video output with its own segment's average frame
    // rate, 25 fps where it has none), then the audio and video timecode files. Throws
    // OutputError. A track whose output finds no free file descriptor (here or while
    // routing) is dropped instead, its outputs removed, and one warning counts such tracks.
    void Finish();
    // Every track in order of appearance, video first; valid after Finish, and after a failure.
    std::vector<TrackSummary> Summaries() const;

private:
    void MergeOutputWarnings(const std::vector<std::string>& owners);
    void RouteParsed(std::uint8_t tagType, std::uint8_t firstByte, ByteSpan rest, std::uint32_t stamp,
                     std::uint64_t tagStart);
    // The entry of one video packet: its track, created on first sight, takes it.
    void RouteVideo(const TagPacket& packet, std::uint64_t tagStart);
    void RouteAudio(const TagPacket& packet, std::uint64_t tagStart);
    // Drops the legacy AAC track when its file finds no free descriptor; rethrows otherwise.
    void FastAacFailed(const OutputError& error);
    // Runs step; when an output of the track cannot get a file descriptor, drops the track.
    template <class T, class Step>
    void GuardDescriptors(T& track, Step step);
    template <class T>
    void DropTrack(T& track);

    OutputFiles& outputs;
    std::vector<std::string>& warnings;
    const std::vector<IOutputSink*> sinks;
    TrackClock clock;
    SegmentLog segments;
    PictureBudget pictureBudget; // of every video track's timeline (outlives them)
    std::vector<std::uint32_t> warnedFourCCs;
    TrackContext context;
    TagParser parser;
    std::vector<std::unique_ptr<VideoTrack>> videoTracks; // in order of appearance
    std::vector<std::unique_ptr<AudioTrack>> audioTracks;
    std::uint64_t tracksWithoutDescriptors = 0;
    std::size_t segmentWarningsAt = SIZE_MAX; // where AddReadingWarnings left room for them
    // Audio track 0 while its segment is legacy AAC that is written, and that segment's first byte.
    AudioTrack* fastAac = nullptr;
    std::uint8_t fastAacByte = 0;
};

} // namespace Ravik
