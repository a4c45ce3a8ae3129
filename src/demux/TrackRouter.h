#pragma once

#include "audio/AACWriter.h"
#include "timing/AudioTimecodeLog.h"
#include "flv/FlvFormat.h"
#include "demux/OutputFiles.h"
#include "timing/PictureTimeline.h"
#include "demux/RecoveryLog.h"
#include "flv/TagParser.h"
#include "timing/TimecodeLog.h"
#include "util/ByteSpan.h"
#include "util/OutputError.h"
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
// (<stem>.<ext>), the others <stem>.track<N>.<ext>.
class TrackRouter {
public:
    struct Extract {
        bool audio = false;
        bool video = false;
        bool timecodes = false;
    };
    // outputs, warnings and recovery must outlive the router. sourceSize: the Ogg serial
    // number of Speex and Opus outputs is the source's size modulo 2^32.
    TrackRouter(OutputFiles& outputs, std::vector<std::string>& warnings, RecoveryLog& recovery, Extract extract,
                std::uint64_t sourceSize);
    ~TrackRouter();

    TrackRouter(const TrackRouter&) = delete;
    TrackRouter& operator=(const TrackRouter&) = delete;

    // One audio or video tag: its first body byte and the rest, at the tag's time (joins
    // taken out). tagStart: the tag's offset, for the warnings. The payload is only read
    // during the call.
    void Route(std::uint8_t tagType, std::uint8_t firstByte, ByteSpan rest, std::uint32_t timestamp,
               std::uint64_t tagStart)
    {
        // Legacy AAC raw frames, the stream of the most and smallest tags, go straight to
        // the writer's inline path: the frame the parser would give, without parsing,
        // lookup or dispatch.
        if (tagType == FlvFormat::audioTag && firstByte == fastAacByte && fastAac && rest.size() > 1
            && rest[0] != FlvFormat::aacSequenceHeader) {
            try {
                fastAac->WritePacket(rest.Subspan(FlvFormat::aacPacketHeaderSize), timestamp);
            } catch (const OutputError& error) {
                FastAacFailed(error);
            }
            return;
        }
        RouteParsed(tagType, firstByte, rest, timestamp, tagStart);
    }

    // The pictures' times of the first video track that is written or timed; null without one.
    const std::vector<std::int64_t>* FirstVideoTimes();
    // Adds the warnings about what reading had to skip.
    void AddReadingWarnings();
    // Finishes every writer (each video writer with its own track's average frame rate, 25
    // fps where it has none), then the audio and video timecode files. Throws OutputError.
    // A track whose output finds no free file descriptor (here or while routing) is
    // dropped instead, its outputs removed, and one warning counts such tracks.
    void Finish();

private:
    struct Track;
    struct VideoTrack;
    struct AudioTrack;

    // Drops the legacy AAC track when its file finds no free descriptor; rethrows otherwise.
    void FastAacFailed(const OutputError& error);
    void RouteParsed(std::uint8_t tagType, std::uint8_t firstByte, ByteSpan rest, std::uint32_t timestamp,
                     std::uint64_t tagStart);
    void RouteAudio(const TagPacket& packet, std::uint64_t tagStart);
    void RouteVideo(const TagPacket& packet, std::uint64_t tagStart);
    AudioTrack& AddAudioTrack(const TagPacket& packet);
    VideoTrack& AddVideoTrack(const TagPacket& packet);
    // Fills in the fields every track has; false (with a warning once per FourCC when
    // warn is set) for an unsupported FourCC.
    template <class T>
    bool StartTrack(T& track, const std::vector<std::unique_ptr<T>>& tracks, const TagPacket& packet, bool warn);
    // Whether a track keeps a packet: a legacy tag whose format would pick another writer,
    // or a codec change that involves Enhanced FLV, is skipped with a counted warning.
    bool Accepts(const Track& track, const TagPacket& packet, bool hasWriter, std::uint64_t tagStart);
    void AdmitTimecodes(VideoTrack& track);
    void CreateAudioTimecodeLog(AudioTrack& track, const TagPacket& packet);
    // Runs step; when an output of the track cannot get a file descriptor, drops the track.
    template <class T, class Step>
    void GuardDescriptors(T& track, Step step);
    template <class T>
    void DropTrack(T& track);

    OutputFiles& outputs;
    std::vector<std::string>& warnings;
    RecoveryLog& recovery;
    const Extract extract;
    const std::uint64_t sourceSize;
    TagParser parser;
    std::vector<std::unique_ptr<VideoTrack>> videoTracks; // in order of appearance
    std::vector<std::unique_ptr<AudioTrack>> audioTracks;
    std::vector<std::uint32_t> warnedFourCCs;
    std::uint64_t videoCodecChanges = 0;
    std::uint64_t audioCodecChanges = 0;
    std::uint64_t tracksWithoutDescriptors = 0;
    // The writer of audio track 0 when it is a legacy AAC stream, and that stream's first byte.
    AACWriter* fastAac = nullptr;
    std::uint8_t fastAacByte = 0;
};

} // namespace Ravik
