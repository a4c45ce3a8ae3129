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
        summary.Count(true, time, time);
        if (firstTime < 0 || !reportTimed) {
            NoteFirstFrame(time);
        }
    }
    // Whether the current segment is legacy AAC written somewhere: its raw frames may go
    // to WriteFrame. Changes only at a new segment.
    bool TakesRawAac() const { return rawAac; }
    // The current segment's first legacy byte.
    std::uint8_t LegacyByte() const { return legacyByte; }

    void Drop();
    // Finishes the outputs and closes the timecode file. Throws OutputError.
    void Finish();
    // The time of the track's first frame, -1 before one.
    std::int64_t FirstTime() const { return firstTime; }
    // The track's first file when no timecode file can time it (.wav, .spx), else "".
    std::string UntimedFile() const { return timeable ? std::string() : OwnFile(); }

private:
    void OpenSegment(const TagPacket& packet);
    void OpenTimecodeLog();
    void StartSegment(const TagPacket& packet, const Codec* packetCodec, std::int64_t time, std::uint64_t tagStart);
    void NoteFirstFrame(std::int64_t time);

    std::unique_ptr<AudioTimecodeLog> timecodeLog;
    bool timeable = false; // a timecode file can time its output
    bool rawAac = false;
    std::int64_t firstTime = -1; // of the first frame routed to the outputs
};

} // namespace Ravik
