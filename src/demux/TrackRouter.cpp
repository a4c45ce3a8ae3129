/*
 * Sorts the packets parsed from each tag onto per-id audio and video tracks, creating a track at
 * its first packet, and closes all of them at the end. Packets come in through RouteParsed, except
 * the raw AAC frames that Route hands straight to the track kept in fastAac. An OutputError raised
 * for want of a file descriptor costs just the track concerned, while other errors travel on to
 * the caller. The warnings list is shared with the tracks: AddReadingWarnings must run before
 * Finish, because it marks where the segment lines belong and completes the last video segment's
 * rates.
 */
#include "demux/TrackRouter.h"

#include "writer/Codec.h"
#include "writer/Messages.h"

#include <algorithm>
#include <cerrno>
#include <map>

namespace Ravik {

namespace {

// The run cannot open another file: the limit of open files (or of the system) is reached.
bool OutOfDescriptors(const OutputError& error)
{
    return error.errorNumber == EMFILE || error.errorNumber == ENFILE;
}

// Returns null for an id not seen yet. The result stays valid when more tracks are added, since a
// growing vector moves the unique_ptrs and not the tracks.
template <class T>
T* FindTrack(const std::vector<std::unique_ptr<T>>& tracks, std::uint8_t id)
{
    for (const auto& track : tracks) {
        if (track->Id() == id) {
            return track.get();
        }
    }
    return nullptr;
}

// The first track of its kind that is written takes the plain names.
template <class T>
bool NoneWritten(const std::vector<std::unique_ptr<T>>& tracks)
{
    // True for an empty list too, so the very first track qualifies, and skipped tracks before it
    // do not use up the plain names.
    return std::all_of(tracks.begin(), tracks.end(), [](const auto& track) { return track->Skipped(); });
}

} // namespace

// The context is given this->sinks because the parameter of the same name has been moved from by
// then. The members handed to it are declared before it and so are already constructed.
TrackRouter::TrackRouter(OutputFiles& outputs, std::vector<std::string>& warnings, RecoveryLog& recovery,
                         Timeline& timeline, Extract extract, std::vector<IOutputSink*> sinks)
    : outputs(outputs), warnings(warnings), sinks(std::move(sinks)),
      clock(timeline, recovery), context{outputs,      this->sinks,   warnings,      recovery,          clock,
                                         segments,     pictureBudget, warnedFourCCs, extract.timecodes, extract.audio,
                                         extract.video}
{
}

// Tracks destroyed unfinished remove their outputs' temporary files.
TrackRouter::~TrackRouter() = default;

void TrackRouter::RouteParsed(std::uint8_t tagType, std::uint8_t firstByte, ByteSpan rest, std::uint32_t stamp,
                              std::uint64_t tagStart)
{
    // The try block sits inside the callback, so dropping one track does not keep the tag's
    // remaining packets from being routed.
    parser.ParseEach(tagType, firstByte, rest, stamp, [this, tagStart](const TagPacket& packet) {
        try {
            if (packet.kind == TagPacket::Kind::audio) {
                RouteAudio(packet, tagStart);
            } else {
                RouteVideo(packet, tagStart);
            }
        } catch (const OutputError& error) {
            AudioTrack* audio =
                packet.kind == TagPacket::Kind::audio ? FindTrack(audioTracks, packet.trackId) : nullptr;
            VideoTrack* video =
                packet.kind == TagPacket::Kind::video ? FindTrack(videoTracks, packet.trackId) : nullptr;
            // Without a track there is nothing to drop: when the constructor throws, push_back is
            // never reached and the lookup gives null, so the error goes on to the caller.
            if (!OutOfDescriptors(error) || (!audio && !video)) {
                throw;
            }
            if (audio) {
                DropTrack(*audio);
            } else {
                DropTrack(*video);
            }
        }
    });
}

void TrackRouter::RouteVideo(const TagPacket& packet, std::uint64_t tagStart)
{
    VideoTrack* track = FindTrack(videoTracks, packet.trackId);
    if (!track) {
        // NoneWritten is evaluated before the new track joins the list, so it judges the earlier
        // tracks alone.
        videoTracks.push_back(std::make_unique<VideoTrack>(context, packet, NoneWritten(videoTracks)));
        track = videoTracks.back().get();
    }
    if (!track->Skipped()) {
        track->Route(packet, tagStart);
    }
    // repeats counts the copies beyond the packet itself: with repeats = 3, Route takes one and
    // RouteRepeats the other three.
    if (packet.repeats > 0 && !track->Skipped()) {
        track->RouteRepeats(packet, tagStart);
    }
}

void TrackRouter::RouteAudio(const TagPacket& packet, std::uint64_t tagStart)
{
    AudioTrack* track = FindTrack(audioTracks, packet.trackId);
    if (!track) {
        audioTracks.push_back(std::make_unique<AudioTrack>(context, packet, NoneWritten(audioTracks)));
        track = audioTracks.back().get();
    }
    if (!track->Skipped()) {
        track->Route(packet, tagStart);
    }
    if (packet.repeats > 0 && !track->Skipped()) {
        track->RouteRepeats(packet, tagStart);
    }
    // Track 0's raw AAC frames take the short way while its segment is legacy AAC.
    if (packet.trackId == 0) {
        // Renewed after each parsed packet of track 0, since that packet may have changed the
        // segment. AAC sequence headers never take the short way, so they get here as well.
        fastAac = track->TakesRawAac() ? track : nullptr;
        fastAacByte = track->LegacyByte();
    }
}

// Call it only from within a catch handler: the bare throw passes on the exception being handled
// and would end the program without one.
void TrackRouter::FastAacFailed(const OutputError& error)
{
    if (!OutOfDescriptors(error)) {
        throw;
    }
    DropTrack(*fastAac);
}

// Finish wraps each track's closing steps in this, so that one track out of descriptors does not
// stop the others from being finished.
template <class T, class Step>
void TrackRouter::GuardDescriptors(T& track, Step step)
{
    try {
        step();
    } catch (const OutputError& error) {
        if (!OutOfDescriptors(error)) {
            throw;
        }
        DropTrack(track);
    }
}

// Its outputs and timecode file go, with their temporary files; the track is skipped.
template <class T>
void TrackRouter::DropTrack(T& track)
{
    // T may be VideoTrack, which cannot be compared with an AudioTrack pointer directly, hence the
    // casts. Left set, the pointer would let Route keep writing to the dropped track.
    if (static_cast<void*>(fastAac) == static_cast<void*>(&track)) {
        fastAac = nullptr;
    }
    // The track stays in its vector, so later packets with its id find it skipped instead of
    // creating it anew, and it still appears in Summaries.
    track.Drop();
    ++tracksWithoutDescriptors;
}

// Skipped tracks answer false and are passed over; if none answers, both arguments are left
// untouched.
bool TrackRouter::FirstVideoRates(URational& trueRate, URational& averageRate)
{
    for (const auto& track : videoTracks) {
        if (track->FirstRates(trueRate, averageRate)) {
            return true;
        }
    }
    return false;
}

TrackRouter::StartTimes TrackRouter::Starts()
{
    StartTimes starts;
    for (const auto& track : audioTracks) {
        if (!track->Skipped() && track->FirstTime() >= 0) {
            starts.audio = track->FirstTime();
            starts.untimedAudio = track->UntimedFile();
            break;
        }
    }
    // Unlike the audio loop, this stops at the first track not skipped even if it has no picture,
    // and video is then -1.
    for (const auto& track : videoTracks) {
        if (!track->Skipped()) {
            starts.video = track->FirstPictureTime();
            break;
        }
    }
    return starts;
}

void TrackRouter::EndOfTags()
{
    for (const auto& track : audioTracks) {
        track->EndOfTags();
    }
    for (const auto& track : videoTracks) {
        track->EndOfTags();
    }
}

void TrackRouter::AddReadingWarnings()
{
    const TagParser::Counts& counts = parser.counts();
    if (counts.damagedVideoTags > 0) {
        warnings.push_back(Messages::DamagedEnhancedTags(counts.damagedVideoTags, "video"));
    }
    if (counts.damagedAudioTags > 0) {
        warnings.push_back(Messages::DamagedEnhancedTags(counts.damagedAudioTags, "audio"));
    }
    if (counts.reservedVideoTags > 0) {
        warnings.push_back(Messages::ReservedEnhancedTags(counts.reservedVideoTags, "video"));
    }
    if (counts.reservedAudioTags > 0) {
        warnings.push_back(Messages::ReservedEnhancedTags(counts.reservedAudioTags, "audio"));
    }
    if (counts.shortAvcPacketHeaders > 0) {
        warnings.push_back(Messages::ShortAvcPacketHeaders(counts.shortAvcPacketHeaders));
    }
    if (counts.mpeg2TsSequenceStarts > 0) {
        warnings.push_back(Messages::Mpeg2TsSequenceStarts(counts.mpeg2TsSequenceStarts));
    }
    std::uint64_t videoCodecChanges = 0;
    // Codec changes are counted for skipped tracks as well. AddWarnings also stores the rates of a
    // track's last segment in the segment log, from which Finish reads them.
    for (const auto& track : videoTracks) {
        videoCodecChanges += track->CodecChanges();
        if (!track->Skipped()) {
            track->AddWarnings();
        }
    }
    std::uint64_t audioCodecChanges = 0;
    for (const auto& track : audioTracks) {
        audioCodecChanges += track->CodecChanges();
    }
    const auto tellRefused = [this](const MediaTrack& track) {
        if (track.SegmentsRefused() > 0) {
            warnings.push_back(Messages::SegmentLimit(track.Name(), MediaTrack::maxSegments, track.SegmentsRefused()));
        }
    };
    for (const auto& track : videoTracks) {
        tellRefused(*track);
    }
    for (const auto& track : audioTracks) {
        tellRefused(*track);
    }
    // The segments are told about here, once their outputs are finished (see Finish).
    segmentWarningsAt = warnings.size();
    // Whatever is added from here on ends up after the segment lines.
    if (videoCodecChanges > 0) {
        warnings.push_back(Messages::CodecChangedInTrack(videoCodecChanges, "video"));
    }
    if (audioCodecChanges > 0) {
        warnings.push_back(Messages::CodecChangedInTrack(audioCodecChanges, "audio"));
    }
    for (const auto& track : audioTracks) {
        if (!track->Skipped()) {
            track->AddWarnings();
        }
    }
}

std::vector<TrackSummary> TrackRouter::Summaries() const
{
    std::vector<TrackSummary> summaries;
    for (const auto& track : videoTracks) {
        summaries.push_back(track->Summary());
    }
    for (const auto& track : audioTracks) {
        summaries.push_back(track->Summary());
    }
    return summaries;
}

// Identical warnings of several outputs (a warning that does not name its track or
// segment) become one, with their number and the first's track: 256 tracks, or 64
// segments, warn once. owners: the track of each warning, "" where not known.
void TrackRouter::MergeOutputWarnings(const std::vector<std::string>& owners)
{
    // For the warnings A, B, A this gives merged = A, B and seen[A] = place 0, number 2; the entry
    // at place 0 is then reworded to tell the number.
    std::vector<std::string> merged;
    std::vector<std::string> firstOwners;
    std::map<std::string, std::pair<std::size_t, std::uint64_t>> seen; // text: its place in merged, outputs
    for (std::size_t i = 0; i < warnings.size(); ++i) {
        const auto found = seen.find(warnings[i]);
        if (found == seen.end()) {
            seen.emplace(warnings[i], std::make_pair(merged.size(), std::uint64_t{1}));
            merged.push_back(warnings[i]);
            firstOwners.push_back(i < owners.size() ? owners[i] : std::string());
        } else {
            ++found->second.second;
        }
    }
    // Rewording waits until all are counted, because the original text is the key that finds
    // duplicates.
    for (const auto& entry : seen) {
        if (entry.second.second > 1) {
            merged[entry.second.first] =
                Messages::SameForOutputs(entry.first, entry.second.second, firstOwners[entry.second.first]);
        }
    }
    warnings = std::move(merged);
}

void TrackRouter::Finish()
{
    // The warnings the tracks add as they finish, each with its track's name.
    std::vector<std::string> owners(warnings.size());
    // Gives the track's name to the warnings added since the last call: if 5 grow to 7, entries 5
    // and 6 get it. The ones from before Finish keep an empty owner.
    const auto owned = [this, &owners](const MediaTrack& track) { owners.resize(warnings.size(), track.Name()); };
    for (const auto& track : videoTracks) {
        GuardDescriptors(*track, [&track] { track->FinishOutputs(); });
        owned(*track);
    }
    fastAac = nullptr;
    for (const auto& track : audioTracks) {
        GuardDescriptors(*track, [&track] { track->Finish(); });
        owned(*track);
    }
    // Done before the segment lines are inserted, so those are not merged.
    MergeOutputWarnings(owners);
    for (const auto& track : videoTracks) {
        GuardDescriptors(*track, [&track] { track->FinishTimecodes(); });
    }
    // The sinks close after all tracks are finished, and outside GuardDescriptors: an OutputError
    // from here leaves Finish.
    for (IOutputSink* sink : sinks) {
        sink->Finish();
    }
    // A segment's file that received nothing is not written.
    std::vector<std::string> told;
    for (const SegmentLog::Segment& segment : segments.segments) {
        told.push_back(Messages::NewSegment(segment.track, segment.number, segment.codec, segment.time, segment.offset,
                                            outputs.Made(segment.path) ? segment.path : std::string(), segment.video,
                                            segment.trueRate, segment.averageRate));
    }
    // With 6 warnings, a mark of 4 and 2 segment lines, the lines take places 4 and 5 and the old
    // ones there move to 6 and 7. If the mark was never set, min turns SIZE_MAX into the end of
    // the list.
    warnings.insert(warnings.begin() + static_cast<std::ptrdiff_t>(std::min(segmentWarningsAt, warnings.size())),
                    told.begin(), told.end());
    // Covers tracks dropped during routing as well as those dropped above.
    if (tracksWithoutDescriptors > 0) {
        warnings.push_back(Messages::SkippedTracksWithoutDescriptors(tracksWithoutDescriptors));
    }
}

} // namespace Ravik
