#pragma once

#include "demux/OutputFiles.h"
#include "demux/OverwriteQuery.h"
#include "demux/TagParser.h"
#include "demux/TimecodeLog.h"
#include "util/ByteVector.h"
#include "util/InputFile.h"
#include "util/URational.h"
#include "writer/IAudioWriter.h"
#include "writer/IVideoWriter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Ravik {

// Reads one FLV file front to back and routes its audio and video payloads to
// stream writers: one per track of each kind, chosen from the track's first packet.
class FLVDemuxer {
public:
    // Checks the source (CheckSourceFile: a missing, unreadable or special file throws
    // InputError), takes its size and opens it.
    explicit FLVDemuxer(const std::string& sourcePath);
    ~FLVDemuxer();

    FLVDemuxer(const FLVDemuxer&) = delete;
    FLVDemuxer& operator=(const FLVDemuxer&) = delete;

    // Validates the source, walks the tags, computes the frame rates and finishes the writers.
    // Throws InputError with the user-visible message for a refused source.
    void Demux(bool extractAudio, bool extractVideo, bool extractTimecodes, const OverwriteQuery& overwriteQuery);

    const std::string sourcePath;
    std::string outputDirectory; // may be replaced before Demux
    std::string outputBasePath;

    URational averageFrameRate = URational::Undetermined;
    URational trueFrameRate = URational::Undetermined;
    std::vector<std::string> warnings;

    // When set, called with the bytes read so far and the source's size each time the tag
    // walk has read another progressStep bytes; unset, it costs one comparison per tag.
    std::function<void(std::uint64_t read, std::uint64_t size)> progress;
    static const std::uint64_t progressStep = 4 << 20;

private:
    // What every track keeps. codec: a FourCC, or the legacy codec id or sound format
    // (H.264, HEVC, AAC and MP3 as their FourCCs, so that either layout may follow).
    struct Track {
        std::uint8_t id = 0;
        bool enhanced = false; // the first packet's layout
        std::uint32_t codec = 0;
        bool skipped = false;  // an unsupported FourCC: nothing of the track is written
        std::string stream;    // "" or ".track<N>", between the stem and the extension
    };
    struct VideoTrack : Track {
        std::unique_ptr<IVideoWriter> writer;
        std::unique_ptr<TimecodeLog> timecodeLog;
        std::vector<std::uint32_t> timestamps; // one per picture
    };
    struct AudioTrack : Track {
        std::unique_ptr<IAudioWriter> writer;
    };

    bool ReadTag();
    void RouteAudio(const TagPacket& packet);
    void RouteVideo(const TagPacket& packet);
    AudioTrack& AddAudioTrack(const TagPacket& packet);
    VideoTrack& AddVideoTrack(const TagPacket& packet);
    // Fills in the fields every track has; false (with a warning once per FourCC when
    // warn is set) for an unsupported FourCC.
    template <class T>
    bool StartTrack(T& track, const std::vector<std::unique_ptr<T>>& tracks, const TagPacket& packet, bool warn);
    // One picture of a video track: its timecode line and its place in the frame rates.
    void RecordPicture(VideoTrack& track, std::uint32_t timestamp, std::int32_t compositionTime);
    void CheckSignature();
    void AddReadingWarnings();
    void FinishWriters();

    std::uint64_t fileLength = 0; // before input: the checks come before the open
    InputFile input;
    std::unique_ptr<OutputFiles> outputs;
    TagParser parser;
    std::vector<std::unique_ptr<VideoTrack>> videoTracks; // in order of appearance
    std::vector<std::unique_ptr<AudioTrack>> audioTracks;
    std::vector<std::uint32_t> warnedFourCCs;
    std::uint64_t videoCodecChanges = 0;
    std::uint64_t audioCodecChanges = 0;
    ByteVector payload; // reused for every tag body
    bool extractAudio = false;
    bool extractVideo = false;
    bool extractTimecodes = false;
};

} // namespace Ravik
