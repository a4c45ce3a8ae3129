#pragma once

#include "util/ByteSpan.h"
#include "util/URational.h"
#include "writer/Codec.h"
#include "writer/IAudioFrameTimes.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Ravik {

struct ScriptTag;

// What an output learns when its track starts, and again at each new segment of the track
// (another codec, or a format its output cannot carry).
struct TrackStart {
    TrackKind kind;
    const Codec& codec;      // the segment's codec row: always one the program extracts
    int trackId;             // Enhanced FLV track id (0 for legacy tracks)
    std::string stream;      // between the source's stem and the extension: "", ".track<N>", then ".part<K>"
    int segment;             // 1, 2, ... (files of segment 2 on are named ".part<K>")
    bool enhanced;           // the segment's first packet is Enhanced FLV
    std::uint8_t legacyByte; // the first legacy tag's first byte (audio: rate, size and channel bits)
    std::string name;        // "video", "audio track 2": as the warnings name the track
};

// One coded frame. Times are ms on the file's one clock (joins applied) and include a
// ModEx nanosecond offset rounded to the nearest ms; nanoOffset is that offset exactly,
// so the exact time is (time - round(nanoOffset / 1e6)) ms + nanoOffset ns.
struct MediaFrame {
    ByteSpan data; // valid during the call only: after the packet header, FourCC, composition time
    std::int64_t decodeTime = 0;
    std::int64_t presentationTime = 0; // audio: decodeTime; video: decodeTime + the packet's composition time
    std::int32_t nanoOffset = 0;       // 0 without a ModEx offset
    bool key = false;                  // audio: always true
    int frameType = 0;                 // video: FLV frame type (1 key, 2 inter, ...); audio: 0
};

// What an output learns at the end of its segment.
struct TrackEnd {
    URational averageFrameRate = URational{25, 1};     // video: the segment's, 25 fps where it has none
    URational trueFrameRate = URational::Undetermined; // video: the rate of its pictures' common step, if any
};

// The output of one segment of one track. Every call's bytes are valid during the call only.
class ITrackOutput {
public:
    // A sequence start: the codec's configuration record (avcC, hvcC, av1C, vpcC, an
    // AudioSpecificConfig, OpusHead...), in force for the frames after it; empty when the
    // message had none.
    virtual void WriteConfiguration(ByteSpan record) { (void)record; }
    // Enhanced FLV audio: the body of a MultichannelConfig message (order, count, map).
    virtual void WriteChannelConfig(ByteSpan config) { (void)config; }
    virtual void WriteFrame(const MediaFrame& frame) = 0;
    // The end of a sequence (H.264, HEVC, Enhanced FLV video).
    virtual void WriteSequenceEnd() {}
    // Called once, after the last frame. Throws OutputError.
    virtual void Finish(const TrackEnd& end) = 0;

    // The file of the track's own this output writes, "" for none (a track of a shared
    // container, a stream not written): the track's timecode file is asked about after it.
    virtual std::string OwnFile() const { return std::string(); }
    // VP6 with alpha: the second file of the track's own, "" for none.
    virtual std::string AlphaFile() const { return std::string(); }
    // Audio files a remuxer reads frame by frame: the time of every frame put into the file
    // goes to frameTimes from then on (null stops it). frameTimes must outlive the output.
    virtual void ReportFrameTimesTo(IAudioFrameTimes* frameTimes) { (void)frameTimes; }
    // Audio: how long the frames given so far last, in nanoseconds; -1 where the output
    // cannot tell. A frame lasts the difference across its WriteFrame: the track's audio
    // gaps are found so.
    virtual std::int64_t NanosecondsTaken() const { return -1; }

    ITrackOutput() = default;
    ITrackOutput(const ITrackOutput&) = delete;
    ITrackOutput& operator=(const ITrackOutput&) = delete;
    virtual ~ITrackOutput() = default; // unfinished: removes what it wrote
};

// One kind of output of the run (the elementary files, one container file). A track asks
// every sink for an output at its start and at each segment start, and hands each frame to
// every output it got; tracks never know which sinks there are.
class IOutputSink {
public:
    // null: this sink takes no such track. Throws OutputError.
    virtual std::unique_ptr<ITrackOutput> OpenTrack(const TrackStart& start) = 0;
    // Every script-data tag of the file, whether or not its data are extracted; time: ms on
    // the file's clock, as the script data's reader gets it.
    virtual void WriteScriptTag(const ScriptTag& tag, std::int64_t time)
    {
        (void)tag;
        (void)time;
    }
    // After every track's outputs finished. Throws OutputError.
    virtual void Finish() {}

    IOutputSink() = default;
    IOutputSink(const IOutputSink&) = delete;
    IOutputSink& operator=(const IOutputSink&) = delete;
    virtual ~IOutputSink() = default;
};

} // namespace Ravik
