#include "container/MatroskaFile.h"

#include "container/MatroskaIds.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace Ravik {

using namespace MatroskaIds;

namespace {

const std::size_t seekHeadRoom = 160;   // five Seek entries of at most 24 bytes
const std::size_t durationLength = 11;  // 44 89 88 + an 8-byte float
const std::size_t lateTracksRoom = 4096;
const std::size_t segmentSizeWidth = 8;
const int maxTracks = 126;             // a one-byte track number in every block
const std::int64_t millisecond = 1000000;
const std::int64_t maxRelativeTicks = 32767;

} // namespace

MatroskaFile::MatroskaFile(const std::string& path) : path(path), output(path) {}

int MatroskaFile::AddTrack(const MatroskaTrack& track)
{
    if (tracks.size() >= maxTracks) {
        return 0;
    }
    tracks.push_back(TrackState{track});
    tracks.back().video = track.type == videoTrack;
    tracks.back().delayTicks = DelayTicks(track);
    if (headerWritten && !RewriteTracks()) {
        tracks.pop_back();
        return 0;
    }
    hasVideo = hasVideo || track.type == videoTrack;
    return static_cast<int>(tracks.size());
}

bool MatroskaFile::UpdateTrack(int number, const MatroskaTrack& track)
{
    TrackState& state = tracks[static_cast<std::size_t>(number - 1)];
    const MatroskaTrack old = state.entry;
    state.entry = track;
    if (headerWritten && !RewriteTracks()) {
        state.entry = old;
        return false;
    }
    state.video = track.type == videoTrack;
    state.delayTicks = DelayTicks(track);
    return true;
}

void MatroskaFile::AddBlock(int number, std::int64_t nanoseconds, bool key, ByteSpan data)
{
    Append(number, nanoseconds, -1, key, data);
}

void MatroskaFile::AddTimedBlock(int number, std::int64_t nanoseconds, std::int64_t duration, ByteSpan data)
{
    Append(number, nanoseconds, duration < 0 ? 0 : duration, true, data);
}

void MatroskaFile::AddChapter(std::int64_t nanoseconds, const std::string& name)
{
    ownChapters.Add(nanoseconds, name, false);
}

void MatroskaFile::AddTag(const std::string& name, const std::string& value)
{
    tags.emplace_back(name, value);
}

// A SimpleBlock, or a BlockGroup for a block with a duration:
//   A3 size | track (vint) | relative time (int16) | flags (80: key frame) | frame
//   A0 size | A1 size | track | relative time | flags 00 | frame | 9B 88 duration (8 bytes)
// The relative times and durations are filled in when the cluster is written.
void MatroskaFile::Append(int number, std::int64_t nanoseconds, std::int64_t duration, bool key, ByteSpan data)
{
    if (ClosesCluster(number, nanoseconds, key, data.size())) {
        Flush();
    }
    if (pending.empty()) {
        clusterFirst = clusterLast = nanoseconds;
    }
    clusterFirst = std::min(clusterFirst, nanoseconds);
    clusterLast = std::max(clusterLast, nanoseconds);

    const bool timed = duration >= 0;
    const std::size_t start = clusterBytes.size();
    if (clusterBytes.capacity() == 0) {
        clusterBytes.reserve(maxClusterBytes + 64 * 1024);
    }
    const std::uint64_t blockLength = 4 + data.size();
    const std::uint64_t groupLength = timed ? EbmlWriter::ElementLength(MatroskaIds::block, blockLength) + 2 + 8 : 0;
    const std::size_t elementLength = timed ? EbmlWriter::ElementLength(blockGroup, groupLength)
                                            : EbmlWriter::ElementLength(simpleBlock, blockLength);
    // Built in place: a frame costs no allocation and one copy.
    clusterBytes.resize(start + elementLength);
    std::uint8_t* const head = clusterBytes.data() + start;
    int length = 0;
    if (!timed) {
        head[length++] = static_cast<std::uint8_t>(simpleBlock);
        length += EbmlWriter::PutSize(head + length, blockLength);
    } else {
        head[length++] = static_cast<std::uint8_t>(blockGroup);
        length += EbmlWriter::PutSize(head + length, groupLength);
        head[length++] = static_cast<std::uint8_t>(MatroskaIds::block);
        length += EbmlWriter::PutSize(head + length, blockLength);
    }
    head[length++] = static_cast<std::uint8_t>(0x80 | number); // numbers up to 126: one byte
    const int timeField = length;
    head[length++] = 0;
    head[length++] = 0;
    head[length++] = static_cast<std::uint8_t>(key && !timed ? 0x80 : 0);
    if (!data.empty()) {
        std::memcpy(head + length, data.data(), data.size());
    }
    std::size_t used = static_cast<std::size_t>(length) + data.size();
    std::size_t durationField = 0;
    if (timed) {
        head[used++] = 0x9B;
        head[used++] = 0x88;
        durationField = start + used;
        std::memset(head + used, 0, 8);
        used += 8;
    }
    // Filled field by field in its place: a copy of one built beside it stalls on its
    // stores being read back wider (a fifth of this function's time on 10 hours of AAC).
    pending.emplace_back();
    Pending& entry = pending.back();
    entry.nanoseconds = nanoseconds;
    entry.duration = duration;
    entry.ticks = 0;
    entry.start = start;
    entry.timeField = start + static_cast<std::size_t>(timeField);
    entry.durationField = durationField;
    entry.track = static_cast<std::uint32_t>(number);
    entry.key = key;

    TrackState& state = tracks[static_cast<std::size_t>(number - 1)];
    state.first = std::min(state.first, nanoseconds);
    state.last = std::max(state.last, nanoseconds + (duration < 0 ? 0 : duration));
    state.blocks += duration < 0 ? 1 : 0;
}

// A cluster ends before a video key frame once it holds keyFrameClusterBytes (as ffmpeg
// does), and after 5 seconds or 5 MiB in any case: memory stays bounded, a growing file
// plays on. Its bytes have room for that from the first block on.
const std::size_t MatroskaFile::keyFrameClusterBytes;
const std::int64_t MatroskaFile::maxClusterSpan;
const std::size_t MatroskaFile::maxClusterBytes;

// The coarsest scale that divides every block's offset within its millisecond.
void MatroskaFile::ChooseClock()
{
    std::int64_t divisor = millisecond;
    std::int64_t earliest = 0;
    for (const Pending& block : pending) {
        divisor = std::gcd(divisor, ((block.nanoseconds % millisecond) + millisecond) % millisecond);
        earliest = std::min(earliest, block.nanoseconds);
    }
    scale = static_cast<std::uint64_t>(divisor);
    shift = -earliest;
    for (TrackState& track : tracks) {
        track.delayTicks = DelayTicks(track.entry);
    }
}

// A track with a CodecDelay has its blocks that much later (readers take it off), in
// whole ticks as readers round it.
std::uint64_t MatroskaFile::DelayTicks(const MatroskaTrack& track) const
{
    return (track.codecDelay + scale / 2) / scale;
}

std::uint64_t MatroskaFile::BlockTicks(const Pending& block) const
{
    return Ticks(block.nanoseconds) + tracks[block.track - 1].delayTicks;
}

std::uint64_t MatroskaFile::Ticks(std::int64_t nanoseconds) const
{
    const std::int64_t time = nanoseconds + shift;
    if (time <= 0) {
        return 0;
    }
    // The usual scale divides as a constant does: by a multiplication.
    const std::uint64_t rounded = static_cast<std::uint64_t>(time) + scale / 2;
    return scale == static_cast<std::uint64_t>(millisecond) ? rounded / static_cast<std::uint64_t>(millisecond)
                                                            : rounded / scale;
}

void MatroskaFile::WritePending()
{
    if (!headerWritten) {
        ChooseClock();
        WriteHeader();
    }
    std::size_t first = 0;
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        const std::uint64_t ticks = pending[i].ticks = BlockTicks(pending[i]);
        if (i == first) {
            low = high = ticks;
            continue;
        }
        if (std::max(high, ticks) - std::min(low, ticks) > static_cast<std::uint64_t>(maxRelativeTicks)) {
            WriteCluster(first, i, low);
            first = i;
            low = high = ticks;
            continue;
        }
        low = std::min(low, ticks);
        high = std::max(high, ticks);
    }
    if (!pending.empty()) {
        WriteCluster(first, pending.size(), low);
    }
    pending.clear();
    clusterBytes.clear();
    // Onto the disk now: a reader of the growing file sees every complete cluster. (A
    // system call per cluster: twice the system time of 10 hours of AAC, so only live.)
    if (flushClusters) {
        output.Seek(output.Position());
    }
}

//   Cluster 1F 43 B6 75 | size | Timestamp E7 | blocks ...
void MatroskaFile::WriteCluster(std::size_t first, std::size_t end, std::uint64_t time)
{
    EbmlWriter stamp;
    stamp.UInt(timestamp, time);
    const std::size_t from = pending[first].start;
    const std::size_t to = end < pending.size() ? pending[end].start : clusterBytes.size();
    bool cued[maxTracks + 1] = {};
    const std::uint64_t clusterPosition = output.Position() - segmentData;
    std::uint8_t* const bytes = clusterBytes.data();
    for (std::size_t i = first; i < end; ++i) {
        const Pending& block = pending[i];
        const std::uint64_t relative = block.ticks - time;
        bytes[block.timeField] = static_cast<std::uint8_t>(relative >> 8);
        bytes[block.timeField + 1] = static_cast<std::uint8_t>(relative);
        if (block.duration >= 0) {
            EbmlWriter::PutUInt(bytes + block.durationField, (static_cast<std::uint64_t>(block.duration) + scale / 2) / scale, 8);
        }
        if (block.key && (tracks[block.track - 1].video || (!hasVideo && !cued[block.track]))) {
            cued[block.track] = true;
            cues.Add(MatroskaCues::Point{block.ticks, clusterPosition,
                                         static_cast<std::uint32_t>(stamp.Length() + block.start - from), block.track});
        }
    }
    EbmlWriter head;
    head.Id(cluster);
    head.Size(stamp.Length() + (to - from));
    output.Write(head.Bytes());
    output.Write(stamp.Bytes());
    output.Write(bytes + from, to - from);
}

ByteVector MatroskaFile::TracksElement() const
{
    EbmlWriter all;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const MatroskaTrack& track = tracks[i].entry;
        EbmlWriter entry;
        entry.UInt(trackNumber, i + 1);
        entry.UInt(trackUid, i + 1);
        entry.UInt(trackType, static_cast<std::uint64_t>(track.type));
        entry.UInt(flagLacing, 0);
        if (!track.name.empty()) {
            entry.String(name, track.name);
        }
        const std::string& tongue = track.language.empty() ? std::string("und") : track.language;
        const bool iso639 = tongue.size() == 3
                            && std::all_of(tongue.begin(), tongue.end(), [](char c) { return c >= 'a' && c <= 'z'; });
        entry.String(language, iso639 ? tongue : std::string("und"));
        if (!iso639) {
            entry.String(languageBcp47, tongue);
        }
        entry.String(codecId, track.codecId);
        if (!track.codecPrivate.empty()) {
            entry.Binary(codecPrivate, track.codecPrivate);
        }
        if (track.codecDelay != 0) {
            entry.UInt(codecDelay, track.codecDelay);
        }
        if (track.seekPreRoll != 0) {
            entry.UInt(seekPreRoll, track.seekPreRoll);
        }
        if (track.type == videoTrack) {
            EbmlWriter picture;
            picture.UInt(pixelWidth, track.pixelWidth);
            picture.UInt(pixelHeight, track.pixelHeight);
            entry.Master(MatroskaIds::video, picture);
        } else if (track.type == audioTrack) {
            EbmlWriter sound;
            sound.Float(samplingFrequency, track.samplingFrequency);
            sound.UInt(channels, static_cast<std::uint64_t>(track.channels));
            if (track.bitDepth != 0) {
                sound.UInt(bitDepth, static_cast<std::uint64_t>(track.bitDepth));
            }
            entry.Master(MatroskaIds::audio, sound);
        }
        all.Master(trackEntry, entry);
    }
    EbmlWriter element;
    element.Master(MatroskaIds::tracks, all);
    return element.Bytes();
}

//   EBML { EBMLVersion 1, EBMLReadVersion 1, EBMLMaxIDLength 4, EBMLMaxSizeLength 8,
//          DocType "matroska", DocTypeVersion 4, DocTypeReadVersion 2 }
//   Segment (8-byte size, unknown until Finish) { Void (SeekHead's room) |
//     Info { TimestampScale, MuxingApp, WritingApp, [Title], Void (the Duration's room) } |
//     Tracks | Void (room for late tracks)
void MatroskaFile::WriteHeader()
{
    EbmlWriter ebmlBody;
    ebmlBody.UInt(ebmlVersion, 1);
    ebmlBody.UInt(ebmlReadVersion, 1);
    ebmlBody.UInt(ebmlMaxIdLength, 4);
    ebmlBody.UInt(ebmlMaxSizeLength, 8);
    ebmlBody.String(docType, "matroska");
    ebmlBody.UInt(docTypeVersion, 4);
    ebmlBody.UInt(docTypeReadVersion, 2);
    EbmlWriter head;
    head.Master(ebml, ebmlBody);
    head.Id(segment);
    head.Size(EbmlWriter::unknownSize, segmentSizeWidth);
    segmentData = head.Length();
    head.Void(seekHeadRoom);

    EbmlWriter infoBody;
    infoBody.UInt(timestampScale, scale);
    infoBody.String(muxingApp, "Tessaravine");
    infoBody.String(writingApp, "Tessaravine");
    if (!title.empty()) {
        infoBody.String(MatroskaIds::title, title);
    }
    infoBody.Void(durationLength);
    head.Master(info, infoBody);
    durationAt = head.Length() - durationLength;

    tracksAt = head.Length();
    const ByteVector tracksElement = TracksElement();
    head.Raw(tracksElement);
    head.Void(lateTracksRoom);
    tracksRoom = tracksElement.size() + lateTracksRoom;
    output.Write(head.Bytes());
    headerWritten = true;
}

bool MatroskaFile::RewriteTracks()
{
    const ByteVector element = TracksElement();
    if (element.size() != tracksRoom && element.size() + 2 > tracksRoom) {
        return false;
    }
    EbmlWriter bytes;
    bytes.Raw(element);
    if (element.size() != tracksRoom) {
        bytes.Void(tracksRoom - element.size());
    }
    const std::uint64_t end = output.Position();
    output.Seek(tracksAt);
    output.Write(bytes.Bytes());
    output.Seek(end);
    return true;
}

// Cues, Chapters and Tags after the last cluster, and the SeekHead that finds them.
void MatroskaFile::WriteTail()
{
    std::vector<std::pair<std::uint32_t, std::uint64_t>> seeks = {{info, seekHeadRoom}, {MatroskaIds::tracks, tracksAt - segmentData}};
    if (!cues.Empty()) {
        seeks.emplace_back(MatroskaIds::cues, output.Position() - segmentData);
        cues.WriteTo(output);
    }
    if (!chapters->Empty()) {
        seeks.emplace_back(MatroskaIds::chapters, output.Position() - segmentData);
        chapters->WriteTo(output, shift);
    }
    if (!tags.empty()) {
        EbmlWriter target;
        target.UInt(targetTypeValue, 50); // the whole file: an album, a film, an episode
        EbmlWriter body;
        body.Master(targets, target);
        for (const auto& tag : tags) {
            EbmlWriter simple;
            simple.String(tagName, tag.first);
            simple.String(tagString, tag.second);
            body.Master(simpleTag, simple);
        }
        EbmlWriter all;
        all.Master(MatroskaIds::tag, body);
        EbmlWriter element;
        element.Master(MatroskaIds::tags, all);
        seeks.emplace_back(MatroskaIds::tags, output.Position() - segmentData);
        output.Write(element.Bytes());
    }
    EbmlWriter entries;
    for (const auto& target : seeks) {
        EbmlWriter id;
        id.Id(target.first);
        EbmlWriter entry;
        entry.Binary(seekId, id.Bytes());
        entry.UInt(seekPosition, target.second);
        entries.Master(seek, entry);
    }
    EbmlWriter seekHeadBytes;
    seekHeadBytes.Master(seekHead, entries);
    seekHeadBytes.Void(seekHeadRoom - seekHeadBytes.Length());
    const std::uint64_t end = output.Position();
    output.Seek(segmentData);
    output.Write(seekHeadBytes.Bytes());
    output.Seek(end);
}

void MatroskaFile::Finish()
{
    if (!pending.empty()) {
        Flush();
    }
    WriteHeld(true);
    if (!headerWritten) {
        ChooseClock();
        WriteHeader();
    }
    WriteTail();
    const std::uint64_t end = output.Position();
    std::int64_t last = 0;
    for (const TrackState& track : tracks) {
        // The last frame lasts as long as the track's frames do on average.
        const std::int64_t step = track.blocks > 1 ? (track.last - track.first) / static_cast<std::int64_t>(track.blocks - 1) : 0;
        if (track.last != INT64_MIN) {
            last = std::max(last, track.last + step);
        }
    }
    EbmlWriter length;
    length.Float(duration, static_cast<double>(Ticks(last)));
    output.Seek(durationAt);
    output.Write(length.Bytes());
    std::uint8_t size[segmentSizeWidth];
    EbmlWriter::PutUInt(size, end - segmentData, segmentSizeWidth);
    size[0] = 0x01;
    output.Seek(segmentData - segmentSizeWidth);
    output.Write(size, segmentSizeWidth);
    output.Seek(end);
    output.Close();
}

} // namespace Ravik
