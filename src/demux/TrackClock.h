#pragma once

#include "demux/RecoveryLog.h"
#include "flv/FlvFormat.h"
#include "flv/TagParser.h"
#include "flv/Timeline.h"

#include <cstdint>

namespace Ravik {

// The times of the packets of every track, on the file's one clock; a join of recordings
// or a lone stamp the clock makes is logged at the tag that caused it.
class TrackClock {
public:
    // timeline and recovery must outlive the clock.
    TrackClock(Timeline& timeline, RecoveryLog& recovery) : timeline(timeline), recovery(recovery) {}

    // The time of a packet that delivers a frame: it moves the clock.
    std::int64_t FrameTime(Timeline::Stream stream, std::uint32_t stamp, std::uint64_t tagStart)
    {
        const std::uint64_t events = timeline.Joins() + timeline.LoneTags();
        const std::int64_t time = timeline.Map(stream, stamp);
        if (timeline.Joins() + timeline.LoneTags() != events) {
            LogTimeEvent(tagStart);
        }
        return time;
    }
    // The time of any packet: frames move the clock, sequence headers may announce a new
    // recording, everything else only reads it.
    std::int64_t PacketTime(const TagPacket& packet, std::uint64_t tagStart)
    {
        using namespace FlvFormat;
        const bool audio = packet.kind == TagPacket::Kind::audio;
        const Timeline::Stream stream = audio ? Timeline::audio : Timeline::video;
        const bool frame = !packet.payload.empty()
                           && (audio ? packet.packetType == audioCodedFrames
                                     : packet.packetType == videoCodedFrames || packet.packetType == videoCodedFramesX);
        if (frame) {
            return FrameTime(stream, packet.timestamp, tagStart);
        }
        if (packet.packetType == (audio ? int{audioSequenceStart} : int{videoSequenceStart})) {
            timeline.SequenceHeaderSeen();
        }
        return timeline.Peek(stream, packet.timestamp);
    }

    Timeline& timeline;

private:
    void LogTimeEvent(std::uint64_t tagStart)
    {
        if (timeline.Joins() != loggedJoins) {
            recovery.ContinuedTimeline(tagStart);
        }
        if (timeline.LoneTags() != loggedLoneTags) {
            recovery.LoneTimestamp(tagStart);
        }
        loggedJoins = timeline.Joins();
        loggedLoneTags = timeline.LoneTags();
    }

    RecoveryLog& recovery;
    std::uint64_t loggedJoins = 0;
    std::uint64_t loggedLoneTags = 0;
};

} // namespace Ravik
