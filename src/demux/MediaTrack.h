#pragma once

#include "demux/OutputFiles.h"
#include "demux/SegmentLog.h"
#include "demux/TrackClock.h"
#include "demux/TrackSummary.h"
#include "flv/TagParser.h"
#include "timing/ClockHealth.h"
#include "timing/PictureTimeline.h"
#include "util/ByteVector.h"
#include "writer/Codec.h"
#include "writer/ITrackOutput.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Ravik {

// What the tracks of a run share; everything must outlive them.
struct TrackContext {
    OutputFiles& files;                     // where the timecode files go
    const std::vector<IOutputSink*>& sinks; // every kind of output of the run
    std::vector<std::string>& warnings;
    RecoveryLog& recovery;
    TrackClock& clock;
    SegmentLog& segments;
    PictureBudget& pictureBudget;              // of every video track's timeline
    std::vector<std::uint32_t>& warnedFourCCs; // unsupported FourCCs warned about, once each
    bool timecodes;                            // -t: timecode files
    bool warnAudio;                            // an audio codec not extracted is worth a warning
    bool warnVideo;
    ClockHealth* health = nullptr;             // every frame's time, for the report; null: none
};

// What audio and video tracks share: the codec of the current segment, the names of its
// files, its outputs (one per sink that takes it), the summary for the report.
class MediaTrack {
public:
    MediaTrack(const MediaTrack&) = delete;
    MediaTrack& operator=(const MediaTrack&) = delete;

    std::uint8_t Id() const { return id; }
    // "video", "audio track 2": as the warnings name it.
    const std::string& Name() const { return name; }
    // An unsupported FourCC, or outputs lost for want of a file descriptor: nothing more of
    // the track is written.
    bool Skipped() const { return skipped; }
    // Drops the outputs (their temporary files go) and skips the rest of the track.
    void Drop();
    // The summary for the report, its outputs as far as they were written; valid after
    // the track finished (or failed).
    TrackSummary Summary() const;
    // Packets of an unsupported FourCC after the track's first, skipped.
    std::uint64_t CodecChanges() const { return codecChanges; }
    // A track goes on in at most maxSegments files: past that, a packet that would start
    // another is left out (a new picture size stays in the last part), and counted.
    static const unsigned maxSegments = 64;
    std::uint64_t SegmentsRefused() const { return segmentsRefused; }
    // A packet of another format is held (see Judge): the next packet must be judged.
    bool Holds() const { return held != nullptr; }
    // The walk has ended: a packet still held is damage, counted as such.
    void EndOfTags() { DropHeld(); }

protected:
    enum class Verdict { keep, newSegment, skip, replayHeld };

    // A legacy packet of another format that nothing announced, held until the next one
    // of the track shows whether it was damage or the start of a new segment.
    struct Held {
        ByteVector payload;
        TagPacket packet; // its payload: the bytes above
        const Codec* codec = nullptr;
        std::uint64_t tagStart = 0;
    };

    // first: the first track of its kind that is written (it takes the plain file names).
    // Skips the track, with a warning once per FourCC when warn is set, for an Enhanced FLV
    // codec not extracted.
    MediaTrack(TrackContext& context, TrackKind kind, const TagPacket& packet, bool first, bool warn);
    ~MediaTrack();

    // Whether the packet stays in the current segment, starts a new one (another codec,
    // or a legacy format the outputs cannot take) or is skipped (a codec not extracted, a
    // damaged tag header). hasOutputs: the segment writes something. A legacy format change
    // starts a segment only with what a reconnect brings (a sequence header, another file
    // header or onMetaData) or as the second packet of the new format in a row: the first
    // is held (skip), and replayHeld says to route it, then the packet.
    Verdict Judge(const TagPacket& packet, const Codec* packetCodec, bool hasOutputs, std::uint64_t tagStart);
    // The held packet, taken for routing again: Judge then starts a segment with it.
    std::unique_ptr<Held> TakeHeld()
    {
        heldConfirmed = true;
        return std::move(held);
    }
    // Remembers a sequence header of the packet's codec; a later segment of that codec
    // that comes without one starts with it (null when the track had none).
    void KeepConfiguration(const TagPacket& packet, const Codec* packetCodec);
    const ByteVector* ConfigurationFor(const TagPacket& packet, const Codec* packetCodec) const;
    // Whether another segment may start (see maxSegments); counts the refusal otherwise.
    bool MayStartSegment()
    {
        if (segment < maxSegments) {
            return true;
        }
        ++segmentsRefused;
        return false;
    }
    // The next segment takes the packet's codec and layout, and the next ".part<N>" name.
    void NextSegment(const TagPacket& packet, const Codec* packetCodec);
    // Asks every sink for an output of the current segment.
    void OpenOutputs(const TagPacket& packet);
    // The repeats of an Enhanced packet of another codec, one this program does not
    // extract, are each skipped and counted as Judge does: counted at once. False for others.
    bool SkipsRepeats(const TagPacket& packet, const Codec* packetCodec)
    {
        if (!packet.enhanced || CodecIdentity(packet, packetCodec) == codecIdentity
            || (packetCodec && packetCodec->Extracted())) {
            return false;
        }
        codecChanges += packet.repeats;
        return true;
    }
    // The row of a packet of the track: the segment's while the packet names the segment's
    // code or FourCC, the table's only for another one.
    const Codec* RowOf(const TagPacket& packet) const
    {
        if (packet.enhanced == enhanced
            && (enhanced ? packet.fourCC == fourCC : LegacyCodeOf(packet.legacyByte) == LegacyCodeOf(legacyByte))) {
            return codec;
        }
        return CodecOf(packet);
    }
    int LegacyCodeOf(std::uint8_t byte) const { return kind == TrackKind::video ? byte & 0x0F : byte >> 4; }
    // The file of the track's own among the current segment's outputs, "" for none.
    const std::string& OwnFile() const { return ownFile; }
    // Records the current segment (from the second) for its warning at time; path: its file.
    void LogSegment(std::int64_t time, std::uint64_t tagStart, const std::string& path);
    // The segment's first frame, at time.
    void FirstFrame(std::int64_t time)
    {
        if (!reportTimed) {
            reportTimed = true;
            context.segments.segments[report].time = time;
        }
    }

    TrackContext& context;
    const TrackKind kind;
    std::uint8_t id = 0;
    bool enhanced = false;        // the current segment's first packet's layout
    std::uint8_t legacyByte = 0;  // its first legacy byte
    std::uint32_t fourCC = 0;     // its FourCC (Enhanced FLV)
    const Codec* codec = nullptr; // the current segment's; null for a code the table lacks
    std::uint32_t codecIdentity = 0;
    bool skipped = false;
    std::string track;       // "" or ".track<N>"
    unsigned segment = 1;    // the current one
    std::string stream;      // between the stem and the extension: track, then ".part<N>" from the second segment
    std::string name;        // "video", "audio track 2", for the warnings
    std::size_t report = 0;  // the current segment's entry in the segment log, from the second
    bool reportTimed = true; // that entry has its first frame's time
    std::uint64_t codecChanges = 0;
    std::uint64_t segmentsRefused = 0;
    TrackSummary summary; // the counts for the report; its fields above are filled at the end
    std::vector<std::unique_ptr<ITrackOutput>> outputs; // the current segment's
    std::string ownFile;                                // the file of the track's own among them

private:
    Verdict JudgeFormat(const TagPacket& packet, const Codec* packetCodec, bool hasOutputs, std::uint64_t tagStart);
    void Hold(const TagPacket& packet, const Codec* packetCodec, std::uint64_t tagStart);
    void DropHeld();

    std::unique_ptr<Held> held;
    bool heldConfirmed = false;
    std::map<std::uint32_t, ByteVector> configurations; // by codec identity: the last sequence header
};

} // namespace Ravik
