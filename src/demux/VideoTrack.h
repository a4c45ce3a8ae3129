#pragma once

#include "demux/MediaTrack.h"
#include "timing/PictureTimeline.h"
#include "timing/TimecodeLog.h"
#include "util/URational.h"

#include <cstdint>
#include <memory>

namespace Ravik {

// One video track: its segments (a new codec, or a new frame size an output cannot
// carry, starts the next), the wait for the first picture a decoder can start with
// (H.264, HEVC), its pictures' times, its timecode file and its summary. Each frame goes
// to every output the sinks gave the current segment.
class VideoTrack : public MediaTrack {
public:
    // Starts the track with its first packet (see MediaTrack). Throws OutputError.
    VideoTrack(TrackContext& context, const TagPacket& packet, bool first);

    // One packet of the track. The payload is only read during the call. Throws OutputError.
    void Route(const TagPacket& packet, std::uint64_t tagStart);
    // The packet's repeats (the empty packets like it after it), after Route took the packet.
    void RouteRepeats(const TagPacket& packet, std::uint64_t tagStart);

    // Drops the outputs and the timecode file (see MediaTrack::Drop).
    void Drop();
    // Finishes the outputs with the segment's average frame rate (25 fps where it has none),
    // then, in a second step, writes the timecode file. Throws OutputError.
    void FinishOutputs();
    void FinishTimecodes();
    // The frame rates of the first segment; false for a skipped track.
    bool FirstRates(URational& trueRate, URational& averageRate) const;
    // Where the first segment's pictures start, in ms (one before 0 at 0); -1 for none.
    std::int64_t FirstPictureTime() const;
    // The warnings about the pictures (before the first key frame, stepped back,
    // implausible composition times); fills in the last segment's rates in the log.
    void AddWarnings();

private:
    void OpenSegment(const TagPacket& packet);
    void FinishSegment();
    void StartSegment(const TagPacket& packet, const Codec* packetCodec, std::int64_t time, std::uint64_t tagStart);
    // A key frame's picture size that differs from the one before, where an output holds one.
    bool ChangesFrameSize(const TagPacket& packet);
    // Until the first key frame of H.264 and HEVC: false for the pictures before it.
    bool IsFirstKey(const TagPacket& packet);
    void Write(const TagPacket& packet, std::int64_t time);
    void AdmitTimecodes();

    bool awaitingKey = false;
    std::size_t nalLengthSize = 4;
    std::uint64_t picturesBeforeKey = 0;
    // The frame size: the last key frame's that stated one.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The first segment's rates, once it is finished.
    bool firstSegmentDone = false;
    URational firstTrueRate = URational::Undetermined;
    URational firstAverageRate = URational::Undetermined;
    bool firstSegmentHadPictures = false;
    std::int64_t firstPictureTime = 0;        // the first segment's earliest picture, once it is finished
    std::uint64_t picturesSteppedBack = 0;    // of the finished segments
    bool implausibleCompositionTimes = false; // in a finished segment
    std::unique_ptr<TimecodeLog> timecodeLog;
    std::unique_ptr<PictureTimeline> pictures;
    bool timecodesAdmitted = false; // the timecode file was asked about at the first picture
};

} // namespace Ravik
