#include "demux/VideoTrack.h"

#include "flv/FlvFormat.h"
#include "writer/Messages.h"

#include <algorithm>

namespace Ravik {

using namespace FlvFormat;

VideoTrack::VideoTrack(TrackContext& context, const TagPacket& packet, bool first)
    : MediaTrack(context, TrackKind::video, packet, first, context.warnVideo || context.timecodes)
{
    if (!skipped) {
        OpenSegment(packet);
    }
}

// The outputs, pictures and timecode file of the current segment.
void VideoTrack::OpenSegment(const TagPacket& packet)
{
    OpenOutputs(packet);
    const bool reordered = codec && codec->reordered;
    awaitingKey = codec && codec->nalUnits != Codec::NalUnits::none;
    nalLengthSize = 4;
    const std::string path = context.files.PathFor(stream + ".txt");
    const bool write = context.timecodes && context.files.CanWriteFile(path);
    // Every time is wanted by the timecode file and by the true frame rates: the first
    // track's (the first track takes the plain names) and those of the later segments.
    // The other tracks want only the average rate.
    const bool keepTimes = write || track.empty() || segment > 1;
    pictures.reset(); // its share of the budget back first
    pictures = std::make_unique<PictureTimeline>(reordered ? PictureTimeline::Order::presentation
                                                           : PictureTimeline::Order::file,
                                                 keepTimes, &context.pictureBudget);
    timecodeLog = std::make_unique<TimecodeLog>(write ? path : std::string());
    std::string alphaFile;
    for (const auto& output : outputs) {
        alphaFile = alphaFile.empty() ? output->AlphaFile() : alphaFile;
    }
    summary.AddOutput(ownFile, write ? path : std::string(), alphaFile);
    // Asked about with the video file, as the pair it is, or at the first picture.
    timecodesAdmitted = false;
    if (!ownFile.empty()) {
        timecodeLog->AdmitAfter(ownFile);
    }
}

void VideoTrack::Route(const TagPacket& packet, std::uint64_t tagStart)
{
    const Codec* packetCodec = RowOf(packet);
    const bool hasOutputs = !outputs.empty() || timecodeLog->Writes();
    const Verdict verdict = Judge(packet, packetCodec, hasOutputs, tagStart);
    if (verdict == Verdict::skip) {
        return;
    }
    if (verdict == Verdict::replayHeld) {
        const std::unique_ptr<Held> first = TakeHeld();
        Route(first->packet, first->tagStart);
        Route(packet, tagStart);
        return;
    }
    const std::int64_t time = context.clock.PacketTime(packet, tagStart);
    // A new codec sizes its pictures afresh; a new size within the codec starts a segment.
    if (verdict == Verdict::newSegment) {
        StartSegment(packet, packetCodec, time, tagStart);
        width = 0;
        height = 0;
        ChangesFrameSize(packet);
    } else if (ChangesFrameSize(packet) && MayStartSegment()) {
        StartSegment(packet, packetCodec, time, tagStart);
    }
    if (awaitingKey && !IsFirstKey(packet)) {
        return;
    }
    Write(packet, time);
    if (context.health && (packet.packetType == videoCodedFrames || packet.packetType == videoCodedFramesX)) {
        context.health->Picture(id, packet.timestamp, time, time + packet.compositionTime, tagStart);
    }
}

// An empty picture of the segment's own codec again changes only counts: the first repeat
// is routed as any packet, the others counted at once. Any other repeat goes one by one.
void VideoTrack::RouteRepeats(const TagPacket& packet, std::uint64_t tagStart)
{
    if (SkipsRepeats(packet, RowOf(packet))) {
        return;
    }
    std::uint64_t left = packet.repeats;
    const bool coded = packet.packetType == videoCodedFrames || packet.packetType == videoCodedFramesX;
    const bool steady = packet.enhanced && packet.payload.empty() && coded
                        && CodecIdentity(packet, RowOf(packet)) == codecIdentity;
    if (!steady) {
        for (; left > 0; --left) {
            Route(packet, tagStart);
        }
        return;
    }
    // An Enhanced packet of the segment's codec keeps the segment and its frame size.
    const std::int64_t time = context.clock.PacketTime(packet, tagStart);
    if (awaitingKey && !IsFirstKey(packet)) {
        picturesBeforeKey += left - 1; // each would be one before the key frame
        return;
    }
    Write(packet, time);
    if (context.health) {
        context.health->Picture(id, packet.timestamp, time, time + packet.compositionTime, tagStart);
    }
    if (--left == 0) {
        return;
    }
    summary.CountAgain(true, left);
    if (!outputs.empty()) {
        MediaFrame frame;
        frame.decodeTime = time;
        frame.presentationTime = time + packet.compositionTime;
        frame.nanoOffset = static_cast<std::int32_t>(packet.nanoOffset);
        frame.key = packet.frameType == keyFrame;
        frame.frameType = packet.frameType;
        for (std::uint64_t i = 0; i < left; ++i) {
            for (const auto& output : outputs) {
                output->WriteFrame(frame);
            }
        }
    }
    pictures->RecordAgain(time, packet.compositionTime, left);
    if (context.health) {
        context.health->PicturesAgain(id, packet.timestamp, time, time + packet.compositionTime, tagStart, left);
    }
}

void VideoTrack::Write(const TagPacket& packet, std::int64_t time)
{
    const bool picture = packet.packetType != videoSequenceStart && packet.packetType != videoSequenceEnd;
    summary.Count(picture, time + packet.compositionTime, time);
    switch (packet.packetType) {
    case videoSequenceStart:
        for (const auto& output : outputs) {
            output->WriteConfiguration(packet.payload);
        }
        KeepConfiguration(packet, codec);
        break;
    case videoSequenceEnd:
        for (const auto& output : outputs) {
            output->WriteSequenceEnd();
        }
        break;
    default: { // CodedFrames, CodedFramesX: one picture
        MediaFrame frame;
        frame.data = packet.payload;
        frame.decodeTime = time;
        frame.presentationTime = time + packet.compositionTime;
        frame.nanoOffset = static_cast<std::int32_t>(packet.nanoOffset);
        frame.key = packet.frameType == keyFrame;
        frame.frameType = packet.frameType;
        for (const auto& output : outputs) {
            output->WriteFrame(frame);
        }
        pictures->RecordPicture(time, packet.compositionTime);
        context.clock.timeline.Presented(time, packet.compositionTime);
        FirstFrame(time);
        AdmitTimecodes();
        break;
    }
    }
}

// Without a video file (or before its first byte) the timecode file is asked about at
// the track's first picture.
void VideoTrack::AdmitTimecodes()
{
    if (!timecodesAdmitted && pictures->Count() > 0) {
        timecodesAdmitted = true;
        if (timecodeLog) {
            timecodeLog->Admit();
        }
    }
}

bool VideoTrack::IsFirstKey(const TagPacket& packet)
{
    if (packet.packetType == videoSequenceStart) {
        nalLengthSize = codec->NalLengthSize(packet.payload);
        return true;
    }
    if (packet.packetType != videoCodedFrames && packet.packetType != videoCodedFramesX) {
        return true;
    }
    if (packet.frameType == keyFrame && codec->IsRandomAccess(packet.payload, nalLengthSize)) {
        awaitingKey = false;
        return true;
    }
    ++picturesBeforeKey;
    return false;
}

// AVI 1.0 has one frame size: the key frames of H.263, Screen Video and VP6 tell theirs.
// Records the size of a key frame that states one; true when it differs from the one before.
bool VideoTrack::ChangesFrameSize(const TagPacket& packet)
{
    if (packet.enhanced || packet.frameType != keyFrame || ownFile.empty() || !codec) {
        return false;
    }
    std::uint32_t newWidth = 0;
    std::uint32_t newHeight = 0;
    if (!codec->KeyFrameSize(packet.payload, newWidth, newHeight)) {
        return false;
    }
    const bool changed = (width != 0 || height != 0) && (newWidth != width || newHeight != height);
    width = newWidth;
    height = newHeight;
    return changed;
}

void VideoTrack::FinishSegment()
{
    const URational average = pictures->AverageFrameRate();
    if (!firstSegmentDone) {
        firstSegmentDone = true;
        firstTrueRate = pictures->TrueFrameRate();
        firstAverageRate = average;
        if (pictures->Count() != 0) {
            firstSegmentHadPictures = true;
            firstPictureTime = pictures->EarliestTime();
        }
    } else {
        SegmentLog::Segment& logged = context.segments.segments[report];
        logged.trueRate = pictures->TrueFrameRate();
        logged.averageRate = average;
    }
    picturesSteppedBack += pictures->PicturesSteppedBack();
    implausibleCompositionTimes = implausibleCompositionTimes || pictures->CompositionTimesImplausible();
    TrackEnd end;
    end.averageFrameRate = IsUndetermined(average) ? URational{25, 1} : average;
    end.trueFrameRate = pictures->TrueFrameRate();
    for (const auto& output : outputs) {
        output->Finish(end);
    }
    outputs.clear();
    timecodeLog->WriteTimes(*pictures);
    timecodeLog.reset();
}

void VideoTrack::StartSegment(const TagPacket& packet, const Codec* packetCodec, std::int64_t time,
                              std::uint64_t tagStart)
{
    FinishSegment();
    NextSegment(packet, packetCodec);
    OpenSegment(packet);
    LogSegment(time, tagStart, OwnFile());
    // Back to a codec the track had: its pictures need its last configuration.
    const ByteVector* configuration = ConfigurationFor(packet, packetCodec);
    if (packet.packetType != videoSequenceStart && configuration) {
        const ByteSpan record(configuration->data(), configuration->size());
        for (const auto& output : outputs) {
            output->WriteConfiguration(record);
        }
        if (codec) {
            nalLengthSize = codec->NalLengthSize(record);
        }
    }
}

void VideoTrack::Drop()
{
    MediaTrack::Drop();
    timecodeLog.reset();
}

void VideoTrack::FinishOutputs()
{
    if (outputs.empty()) {
        return;
    }
    const URational rate = pictures->AverageFrameRate();
    TrackEnd end;
    end.averageFrameRate = IsUndetermined(rate) ? URational{25, 1} : rate;
    end.trueFrameRate = pictures->TrueFrameRate();
    for (const auto& output : outputs) {
        output->Finish(end);
    }
}

void VideoTrack::FinishTimecodes()
{
    if (timecodeLog) {
        timecodeLog->WriteTimes(*pictures);
    }
}

bool VideoTrack::FirstRates(URational& trueRate, URational& averageRate) const
{
    if (skipped) {
        return false;
    }
    if (firstSegmentDone) {
        trueRate = firstTrueRate;
        averageRate = firstAverageRate;
    } else {
        trueRate = pictures->TrueFrameRate();
        averageRate = pictures->AverageFrameRate();
    }
    return true;
}

std::int64_t VideoTrack::FirstPictureTime() const
{
    if (firstSegmentDone) {
        return firstSegmentHadPictures ? std::max<std::int64_t>(0, firstPictureTime) : -1;
    }
    if (pictures && pictures->Count() != 0) {
        return std::max<std::int64_t>(0, pictures->EarliestTime());
    }
    return -1;
}

void VideoTrack::AddWarnings()
{
    std::vector<std::string>& warnings = context.warnings;
    if (picturesBeforeKey > 0) {
        warnings.push_back(Messages::PicturesBeforeFirstKey(picturesBeforeKey, name));
    }
    const std::uint64_t steppedBack = picturesSteppedBack + pictures->PicturesSteppedBack();
    if (steppedBack > 0) {
        warnings.push_back(Messages::PicturesSteppedBack(steppedBack, name));
    }
    if (implausibleCompositionTimes || pictures->CompositionTimesImplausible()) {
        warnings.push_back(Messages::ImplausibleCompositionTimes(name));
    }
    if (segment > 1) {
        // The last segment's rates: the earlier ones have theirs.
        SegmentLog::Segment& last = context.segments.segments[report];
        last.trueRate = pictures->TrueFrameRate();
        last.averageRate = pictures->AverageFrameRate();
    }
}

} // namespace Ravik
