#include "demux/AudioTrack.h"

#include "flv/FlvFormat.h"
#include "writer/Messages.h"

namespace Ravik {

using namespace FlvFormat;

AudioTrack::AudioTrack(TrackContext& context, const TagPacket& packet, bool first)
    : MediaTrack(context, TrackKind::audio, packet, first, context.warnAudio)
{
    if (!skipped) {
        OpenSegment(packet);
    }
}

void AudioTrack::OpenSegment(const TagPacket& packet)
{
    OpenOutputs(packet);
    takenBefore = outputs.empty() ? 0 : outputs.front()->NanosecondsTaken();
    OpenTimecodeLog();
    summary.AddOutput(OwnFile(), timecodeLog ? context.files.PathFor(stream + ".audio.txt") : std::string());
    rawAac = !packet.enhanced && codec && codec->id == Codec::Id::aac && !outputs.empty();
}

// Only for the files a remuxer reads frame by frame with a timecode file (the table's
// timeable: .aac, .mp3, .opus, .flac, .ac3, .eac3; mkvmerge cuts PCM into packets of its
// own and reads no Speex).
void AudioTrack::OpenTimecodeLog()
{
    timeable = codec && codec->timeable;
    if (!context.timecodes || ownFile.empty() || !timeable) {
        return;
    }
    const std::string path = context.files.PathFor(stream + ".audio.txt");
    if (context.files.CanWriteFile(path)) {
        timecodeLog = std::make_unique<AudioTimecodeLog>(path);
        timecodeLog->AdmitAfter(ownFile);
        for (const auto& output : outputs) {
            output->ReportFrameTimesTo(timecodeLog.get());
        }
    }
}

void AudioTrack::Route(const TagPacket& packet, std::uint64_t tagStart)
{
    const Codec* packetCodec = RowOf(packet);
    const Verdict verdict = Judge(packet, packetCodec, !outputs.empty(), tagStart);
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
    if (verdict == Verdict::newSegment) {
        StartSegment(packet, packetCodec, time, tagStart);
    }
    summary.Count(packet.packetType == audioCodedFrames, time, time);
    switch (packet.packetType) {
    case audioSequenceStart:
        for (const auto& output : outputs) {
            output->WriteConfiguration(packet.payload);
        }
        KeepConfiguration(packet, packetCodec);
        if (context.health && codec && codec->id == Codec::Id::aac) {
            context.health->AudioConfig(id, packet.payload);
        }
        break;
    case audioCodedFrames: {
        MediaFrame frame;
        frame.data = packet.payload;
        frame.decodeTime = frame.presentationTime = time;
        frame.nanoOffset = static_cast<std::int32_t>(packet.nanoOffset);
        frame.key = true;
        WriteToOutputs(frame);
        NoteFirstFrame(time);
        if (context.health) {
            context.health->AudioFrame(id, packet.timestamp, time, tagStart, HealthKind(), packet.payload);
        }
        break;
    }
    case audioMultichannelConfig:
        for (const auto& output : outputs) {
            output->WriteChannelConfig(packet.payload);
        }
        break;
    default: // the end of a sequence: the outputs need nothing for it
        break;
    }
}

// An empty frame of the segment's own codec again changes only counts (and what its
// outputs make of it): the first repeat is routed as any packet, the others counted at
// once. Any other repeat goes one by one.
void AudioTrack::RouteRepeats(const TagPacket& packet, std::uint64_t tagStart)
{
    if (SkipsRepeats(packet, RowOf(packet))) {
        return;
    }
    std::uint64_t left = packet.repeats;
    const bool steady = packet.enhanced && packet.payload.empty() && packet.packetType == audioCodedFrames
                        && CodecIdentity(packet, RowOf(packet)) == codecIdentity;
    if (!steady) {
        for (; left > 0; --left) {
            Route(packet, tagStart);
        }
        return;
    }
    Route(packet, tagStart);
    if (--left == 0) {
        return;
    }
    // An Enhanced packet of the segment's codec keeps the segment.
    const std::int64_t time = context.clock.PacketTime(packet, tagStart);
    summary.CountAgain(true, left);
    if (!outputs.empty()) {
        MediaFrame frame;
        frame.decodeTime = frame.presentationTime = time;
        frame.nanoOffset = static_cast<std::int32_t>(packet.nanoOffset);
        frame.key = true;
        for (std::uint64_t i = 0; i < left; ++i) {
            WriteToOutputs(frame);
        }
    }
    if (context.health) {
        context.health->AudioFramesAgain(id, packet.timestamp, time, tagStart, HealthKind(), packet.payload, left);
    }
}

ClockHealth::AudioKind AudioTrack::HealthKind() const
{
    const Codec::Id kind = codec ? codec->id : Codec::Id::linearPcm;
    return kind == Codec::Id::aac    ? ClockHealth::AudioKind::aac
           : kind == Codec::Id::mp3  ? ClockHealth::AudioKind::mp3
           : kind == Codec::Id::opus ? ClockHealth::AudioKind::opus
                                     : ClockHealth::AudioKind::other;
}

void AudioTrack::NoteFirstFrame(std::int64_t time)
{
    if (firstTime < 0) {
        firstTime = time;
    }
    FirstFrame(time);
}

void AudioTrack::StartSegment(const TagPacket& packet, const Codec* packetCodec, std::int64_t time,
                              std::uint64_t tagStart)
{
    for (const auto& output : outputs) {
        output->Finish(TrackEnd());
    }
    outputs.clear();
    if (timecodeLog) {
        timecodeLog->Close();
        timecodeLog.reset();
    }
    NextSegment(packet, packetCodec);
    OpenSegment(packet);
    LogSegment(time, tagStart, OwnFile());
    // Back to a codec the track had: its frames need its last configuration.
    const ByteVector* configuration = ConfigurationFor(packet, packetCodec);
    if (packet.packetType != audioSequenceStart && configuration) {
        for (const auto& output : outputs) {
            output->WriteConfiguration(ByteSpan(configuration->data(), configuration->size()));
        }
    }
}

void AudioTrack::Drop()
{
    MediaTrack::Drop();
    timecodeLog.reset();
    rawAac = false;
}

// A .wav or .spx plays its packets back to back: the silences between them go.
void AudioTrack::AddWarnings()
{
    summary.EndRun();
    const TrackSummary::AudioGaps& gaps = summary.audioGaps;
    const std::string file = OwnFile();
    if (!timeable && gaps.count > 0 && !file.empty()) {
        context.warnings.push_back(Messages::AudioGaps(gaps.count, (gaps.totalNanoseconds + 500000) / 1000000, name,
                                                       file.substr(file.rfind('.'))));
    }
}

void AudioTrack::Finish()
{
    for (const auto& output : outputs) {
        output->Finish(TrackEnd());
    }
    if (timecodeLog) {
        timecodeLog->Close();
    }
}

} // namespace Ravik
