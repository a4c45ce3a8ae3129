#pragma once

#include "demux/MediaTrack.h"
#include "timing/AudioTimecodeLog.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Ravik {

// One audio track: its segments (a new codec, or a legacy layout its outputs cannot take,
// starts the next), its timecode file and its summary. Each frame goes to every output
// the sinks gave the current segment.
class AudioTrack : public MediaTrack {
public:
    // Starts the track with its first packet (see MediaTrack). Throws OutputError.
    AudioTrack(TrackContext& context, const TagPacket& packet, bool first);

    // One packet of the track. The payload is only read during the call. Throws OutputError.
    void Route(const TagPacket& packet, std::uint64_t tagStart);
    // The packet's repeats (the empty packets like it after it), after Route took the packet.
    void RouteRepeats(const TagPacket& packet, std::uint64_t tagStart);
    // One raw frame of the current segment's codec at time, as Route would write a coded
    // frame that keeps the segment: for the legacy AAC stream's many small tags, without
    // parsing or judging. Throws OutputError.
    void WriteFrame(ByteSpan data, std::int64_t time)
    {
        MediaFrame frame;
        frame.data = data;
        frame.decodeTime = frame.presentationTime = time;
        frame.key = true;
        for (const auto& output : outputs) {
            output->WriteFrame(frame);
        }
        if (!outputs.empty()) {
            const std::int64_t taken = outputs.front()->NanosecondsTaken();
            summary.AudioFrame(time, taken < 0 ? -1 : taken - takenBefore);
            takenBefore = taken;
        } else {
            summary.Count(true, time, time);
        }
        if (firstTime < 0 || !reportTimed) {
            NoteFirstFrame(time);
        }
    }
    // Whether the current segment is legacy AAC written somewhere: its raw frames may go
    // to WriteFrame. Changes only at a new segment.
    bool TakesRawAac() const { return rawAac; }
    // The kind of the current segment's frames, for the clock's sample count.
    ClockHealth::AudioKind HealthKind() const;
    // The current segment's first legacy byte.
    std::uint8_t LegacyByte() const { return legacyByte; }

    void Drop();
    // The warning about gaps in audio that the track's files cannot hold (.wav, .spx).
    void AddWarnings();
    // Finishes the outputs and closes the timecode file. Throws OutputError.
    void Finish();
    // The time of the track's first frame, -1 before one.
    std::int64_t FirstTime() const { return firstTime; }
    // The track's first file when no timecode file can time it (.wav, .spx), else "".
    std::string UntimedFile() const { return timeable ? std::string() : OwnFile(); }

private:
    // The frame to every output; its length, as the first output tells it, to the gaps
    // (one call a frame: what it took before is what it had taken after the frame before).
    void WriteToOutputs(const MediaFrame& frame)
    {
        for (const auto& output : outputs) {
            output->WriteFrame(frame);
        }
        if (!outputs.empty()) {
            const std::int64_t taken = outputs.front()->NanosecondsTaken();
            summary.AudioPacket(frame.decodeTime, taken < 0 ? -1 : taken - takenBefore);
            takenBefore = taken;
        }
    }
    void OpenSegment(const TagPacket& packet);
    void OpenTimecodeLog();
    void StartSegment(const TagPacket& packet, const Codec* packetCodec, std::int64_t time, std::uint64_t tagStart);
    void NoteFirstFrame(std::int64_t time);

    std::unique_ptr<AudioTimecodeLog> timecodeLog;
    bool timeable = false; // a timecode file can time its output
    bool rawAac = false;
    std::int64_t takenBefore = 0; // what the current segment's first output had taken after the last frame
    std::int64_t firstTime = -1; // of the first frame routed to the outputs
};

} // namespace Ravik
