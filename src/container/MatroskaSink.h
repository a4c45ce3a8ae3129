#pragma once

#include "container/MatroskaFile.h"
#include "container/MatroskaTrackFormat.h"
#include "container/PictureTimes.h"
#include "flv/AmfValue.h"
#include "writer/ContainerFile.h"
#include "writer/IPcmDecoder.h"
#include "writer/ITrackOutput.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Ravik {

// The --mkv output: every audio and video track of the run in one Matroska file,
// <stem>.mkv, with the timed text of onTextData and onCaption as a subtitle track, the cue
// points as chapters and the onMetaData tag's title and the like as tags. A codec change
// of a track (or a PCM layout change) ends the file; the run goes on in <stem>.part2.mkv
// with every track, and so on. A frame-size change stays in the file: the decoders that
// mpv, VLC and GStreamer use follow it in H.263, VP6, VP8, VP9 and AV1 (a key frame of
// libaom's carries its sequence header), and in H.264 and HEVC, whose new parameter sets
// go in band with the next picture. Screen Video's does not: a new size begins a part.
class MatroskaSink : public IOutputSink {
public:
    // The decoder of a track whose codec is written decoded (Nellymoser, ADPCM); null for none.
    using DecoderFactory = std::function<std::unique_ptr<IPcmDecoder>(const TrackStart& start)>;
    // pathFor: the output path for a suffix (".mkv", ".part2.mkv"). warnings must outlive the
    // sink. live: the source is read as it comes (standard input, --follow), and so is each
    // cluster written.
    MatroskaSink(std::function<std::string(const std::string& suffix)> pathFor, std::vector<std::string>& warnings,
                 DecoderFactory decoders = nullptr, bool live = false);
    ~MatroskaSink() override;

    std::unique_ptr<ITrackOutput> OpenTrack(const TrackStart& start) override;
    void WriteScriptTag(const ScriptTag& tag, std::int64_t time) override;
    void Finish() override;

    // Closed captions are coming (their first byte pairs were seen): the file keeps its
    // complete clusters back a while, since a caption is known only once it ends.
    void HoldForCaptions();
    // One caption of a channel ("CC1", ...): a subtitle track of that name, begun with its first
    // caption. Captions come in time order per channel, at most captionHold late.
    void AddCaption(const std::string& channel, std::int64_t start, std::int64_t end, const std::string& text);
    // How long clusters wait for the captions of their time (ms).
    static constexpr std::int64_t captionHold = 15000;

    // What each file holds, for the report.
    const std::vector<ContainerFile>& Files() const { return files; }

private:
    class Output;
    struct Track {
        TrackKind kind;
        int trackId;
        std::string name; // as the warnings name it
        std::string reportName;
        MatroskaTrackFormat format;
        PictureTimes pictures; // video
        std::unique_ptr<IPcmDecoder> decoder; // audio written decoded
        int number = 0; // in the current file; 0: not in it
    };
    struct PendingCue {
        bool waiting = false;
        std::int64_t time = 0; // ms
        std::string text;
    };

    void Configure(Track& track, ByteSpan record);
    void WriteFrame(Track& track, const MediaFrame& frame);
    // One block at its time in ms, the ModEx offset rounded in, and that offset.
    void AddBlock(Track& track, std::int64_t time, std::int32_t nanoOffset, bool key, ByteSpan block);
    // Hands on the pictures every track holds back.
    void FlushPictures();
    // Ends the current file (if any) and begins the next part with every track.
    void BeginFile();
    void EndFile();
    void Declare(Track& track);
    MatroskaTrack EntryOf(const Track& track) const;
    void ReadTrackInfo(const AmfValue& metadata);
    void AddText(const std::string& text, std::int64_t time);
    // The waiting cue, lasting until end (ms) at most.
    void WriteCue(std::int64_t end);

    std::function<std::string(const std::string&)> pathFor;
    std::vector<std::string>& warnings;
    DecoderFactory decoders;
    bool live;
    ByteVector pcm; // a decoded packet
    std::unique_ptr<MatroskaFile> file;
    int part = 0;
    std::vector<std::unique_ptr<Track>> tracks;
    std::vector<ContainerFile> files;
    int subtitleNumber = 0; // in the current file
    bool holdClusters = false;
    // The caption channels' track numbers in the current file (-1: left out).
    std::vector<std::pair<std::string, int>> captionNumbers;
    PendingCue cue;
    std::int64_t mediaEnd = INT64_MIN; // the latest frame time, ms
    MatroskaChapters chapters; // from the cue points
    bool hasMetadata = false;
    std::uint32_t claimedWidth = 0; // onMetaData's picture size, 0 for none
    std::uint32_t claimedHeight = 0;
    std::vector<std::pair<std::string, std::string>> tags;
    // Names and languages of Enhanced FLV tracks (onMetaData's track info maps), by kind and id.
    struct TrackInfo {
        TrackKind kind;
        int trackId;
        std::string name;
        std::string language;
    };
    std::vector<TrackInfo> trackInfo;
};

} // namespace Ravik
