/*
 * Keeps the state of one audio or video track while its packets are sorted into segments. Each
 * packet is judged against the current segment: it stays, is skipped, is held back, or makes the
 * caller move on with NextSegment and then OpenOutputs. Warnings, recovery counts and the segment
 * log go to the context shared with the other tracks. Summary turns what was gathered into the
 * report's entry.
 */
#include "demux/MediaTrack.h"

#include "flv/FlvFormat.h"
#include "writer/Messages.h"

#include <algorithm>

namespace Ravik {

using namespace FlvFormat;

// The codec identity is computed from codec, so codec must stay declared before codecIdentity in
// the class: members are initialized in declaration order.
MediaTrack::MediaTrack(TrackContext& context, TrackKind kind, const TagPacket& packet, bool first, bool warn)
    : context(context), kind(kind), id(packet.trackId), enhanced(packet.enhanced), legacyByte(packet.legacyByte),
      fourCC(packet.fourCC), codec(CodecOf(packet)), codecIdentity(CodecIdentity(packet, codec))
{
    // Recorded before the early return below, so even a skipped track has a first entry, which
    // Summary reads without checking.
    summary.segmentCodecs.push_back({enhanced, legacyByte, codecIdentity, codec});
    const bool video = kind == TrackKind::video;
    if (packet.enhanced && !(codec && codec->Extracted())) {
        skipped = true;
        std::vector<std::uint32_t>& warned = context.warnedFourCCs;
        if (warn && std::find(warned.begin(), warned.end(), packet.fourCC) == warned.end()) {
            warned.push_back(packet.fourCC);
            const std::string fourCC = Messages::UnsupportedFourCC(packet.fourCC);
            context.warnings.push_back(video ? Messages::UnsupportedVideo(fourCC) : Messages::UnsupportedAudio(fourCC));
        }
        return;
    }
    // The first written track of its kind takes the plain names.
    track = first ? std::string() : ".track" + std::to_string(packet.trackId);
    stream = track;
    name = std::string(video ? "video" : "audio") + (first ? "" : " track " + std::to_string(packet.trackId));
}

// Outputs destroyed unfinished remove their temporary files.
MediaTrack::~MediaTrack() = default;

void MediaTrack::Drop()
{
    outputs.clear();
    ownFile.clear();
    skipped = true;
}

MediaTrack::Verdict MediaTrack::Judge(const TagPacket& packet, const Codec* packetCodec, bool hasOutputs,
                                      std::uint64_t tagStart)
{
    const Verdict verdict = JudgeFormat(packet, packetCodec, hasOutputs, tagStart);
    // The limit is asked about only for a newSegment verdict, because asking also counts a
    // refusal. With 64 segments reached, the packet that would start the 65th is skipped.
    return verdict == Verdict::newSegment && !MayStartSegment() ? Verdict::skip : verdict;
}

MediaTrack::Verdict MediaTrack::JudgeFormat(const TagPacket& packet, const Codec* packetCodec, bool hasOutputs,
                                            std::uint64_t tagStart)
{
    if (enhanced || packet.enhanced) {
        // Once either side is Enhanced, only the codec identity decides; a differing first byte
        // alone starts nothing.
        if (CodecIdentity(packet, packetCodec) == codecIdentity) {
            return Verdict::keep;
        }
        // A new segment only for a codec this program extracts.
        if (packet.enhanced && !(packetCodec && packetCodec->Extracted())) {
            ++codecChanges;
            return Verdict::skip;
        }
        // A legacy packet with another identity also gets here, whether or not its codec is
        // extracted; OpenOutputs then warns and opens nothing.
        return Verdict::newSegment;
    }
    // Legacy tags: a track without outputs (a codec not extracted, a stream not asked
    // for) takes anything.
    if (heldConfirmed) {
        // Set by TakeHeld and used up by the replayed packet. Without it that packet would run
        // through the checks below and be held again.
        heldConfirmed = false;
        return Verdict::newSegment;
    }
    const auto sameWriter = [this](std::uint8_t a, std::uint8_t b) {
        return codec ? codec->TakesSameWriter(a, b) : TakesSameWriter(kind, a, b);
    };
    if (!hasOutputs || sameWriter(legacyByte, packet.legacyByte)) {
        DropHeld(); // a lone packet of another format between two of the segment's: damage
        return Verdict::keep;
    }
    // A first byte and a stamp that both changed are a damaged tag header, no new format.
    const bool audio = kind == TrackKind::audio;
    const Timeline& timeline = context.clock.timeline;
    // This return leaves a held packet in place, so a damaged header between two packets of a new
    // format does not break their pairing.
    if (timeline.IsFar(audio ? Timeline::audio : Timeline::video, packet.timestamp)) {
        context.recovery.SkippedOtherFormat(audio, tagStart);
        return Verdict::skip;
    }
    // Damage never changes the format: a reconnect shows itself.
    const bool sequenceStart = packet.packetType == (audio ? int{audioSequenceStart} : int{videoSequenceStart});
    if (sequenceStart || timeline.AnnouncesRecording()) {
        DropHeld();
        return Verdict::newSegment;
    }
    // Packet A of a new format is held and skipped; B of the same format gives replayHeld. The
    // caller takes A back and judges it again, which starts the segment, and B, judged next,
    // matches it and is kept.
    if (held && sameWriter(held->packet.legacyByte, packet.legacyByte)) {
        return Verdict::replayHeld;
    }
    Hold(packet, packetCodec, tagStart);
    return Verdict::skip;
}

void MediaTrack::Hold(const TagPacket& packet, const Codec* packetCodec, std::uint64_t tagStart)
{
    // A packet of a third format replaces the one held, which then counts as damage: two different
    // strangers in a row confirm nothing.
    DropHeld();
    held = std::make_unique<Held>();
    held->payload.assign(packet.payload.data(), packet.payload.data() + packet.payload.size());
    held->packet = packet;
    // Copying the packet also copied its view of the caller's bytes. The view must be moved to the
    // held copy, since the packet is read again after this call has returned.
    held->packet.payload = ByteSpan(held->payload.data(), held->payload.size());
    held->codec = packetCodec;
    held->tagStart = tagStart;
}

void MediaTrack::DropHeld()
{
    if (held) {
        context.recovery.SkippedOtherFormat(kind == TrackKind::audio, held->tagStart);
        held.reset();
    }
}

void MediaTrack::KeepConfiguration(const TagPacket& packet, const Codec* packetCodec)
{
    // A later sequence header of the same codec identity overwrites the earlier one.
    configurations[CodecIdentity(packet, packetCodec)].assign(packet.payload.data(),
                                                              packet.payload.data() + packet.payload.size());
}

const ByteVector* MediaTrack::ConfigurationFor(const TagPacket& packet, const Codec* packetCodec) const
{
    const auto found = configurations.find(CodecIdentity(packet, packetCodec));
    // The pointer leads into the map: it stays valid as other codecs are added, but the bytes
    // change with the next header of this identity.
    return found == configurations.end() ? nullptr : &found->second;
}

// Changes only names and format; the outputs are still those of the previous segment. The count
// starts at 1, so the first change on a plainly named track gives ".part2", and on track 3
// ".track3.part2".
void MediaTrack::NextSegment(const TagPacket& packet, const Codec* packetCodec)
{
    ++segment;
    stream = track + ".part" + std::to_string(segment);
    enhanced = packet.enhanced;
    legacyByte = packet.legacyByte;
    fourCC = packet.fourCC;
    codec = packetCodec;
    codecIdentity = CodecIdentity(packet, packetCodec);
    summary.segmentCodecs.push_back({enhanced, legacyByte, codecIdentity, codec});
}

// New outputs are appended, so those of the previous segment must be gone from the list before the
// call.
void MediaTrack::OpenOutputs(const TagPacket& packet)
{
    ownFile.clear();
    const bool video = kind == TrackKind::video;
    if (!codec || !codec->Extracted()) {
        // An Enhanced FLV codec not extracted skipped the track (or the packet) already.
        if (!packet.enhanced && (video ? context.warnVideo : context.warnAudio)) {
            const int code = video ? CodecIdOf(packet.legacyByte) : SoundFormatOf(packet.legacyByte);
            const std::string what =
                codec ? std::string(codec->name) : (video ? "codecID=" : "format=") + std::to_string(code);
            context.warnings.push_back(video ? Messages::UnsupportedVideo(what) : Messages::UnsupportedAudio(what));
        }
        return;
    }
    const TrackStart start{kind, *codec, id, stream, static_cast<int>(segment), enhanced, legacyByte, name};
    for (IOutputSink* sink : context.sinks) {
        // A sink that does not take the track returns null and leaves no entry.
        if (std::unique_ptr<ITrackOutput> output = sink->OpenTrack(start)) {
            outputs.push_back(std::move(output));
        }
    }
    for (const auto& output : outputs) {
        // With several outputs, the first in sink order that names a file wins.
        if (ownFile.empty()) {
            ownFile = output->OwnFile();
        }
    }
}

void MediaTrack::LogSegment(std::int64_t time, std::uint64_t tagStart, const std::string& path)
{
    // Taken before the entry is added, so it is the new entry's index. An index stays right when
    // the log grows and moves its entries. Clearing reportTimed lets FirstFrame replace the time
    // once.
    report = context.segments.segments.size();
    reportTimed = false;
    context.segments.segments.push_back(
        {name, segment, codec ? codec->name : "", time, tagStart, path, kind == TrackKind::video});
}

TrackSummary MediaTrack::Summary() const
{
    // Works on a copy, so closing the run and clearing paths leave the track's own counts as they
    // were.
    TrackSummary result = summary;
    result.EndRun();
    const OutputFiles& files = context.files;
    // An output that received nothing, or was declined, is no output of the track.
    for (std::string* path : {&result.outputPath, &result.timecodePath, &result.alphaPath}) {
        if (!path->empty() && !files.Made(*path)) {
            path->clear();
        }
    }
    result.laterOutputs.erase(std::remove_if(result.laterOutputs.begin(), result.laterOutputs.end(),
                                             [&files](const std::string& path) { return !files.Made(path); }),
                              result.laterOutputs.end());
    result.video = kind == TrackKind::video;
    result.id = id;
    // The track's codec is its first segment's, that of its first output.
    const TrackSummary::Codec first = result.segmentCodecs.front();
    result.enhanced = first.enhanced;
    result.legacyByte = first.legacyByte;
    result.codec = first.codec;
    result.row = first.row;
    result.unsupported = skipped;
    result.segments = segment;
    return result;
}

} // namespace Ravik
