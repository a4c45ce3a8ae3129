/*
 * Writes the samples of several tracks into an MP4 or QuickTime file, in one of two layouts.
 * Tracks are added first, since the file type box depends on their codecs; then come Start, Write
 * for the packets, and Finish. In the plain layout the data goes straight to the output while
 * tables of durations, offsets, sizes and chunks grow, and Finish makes the index of them and puts
 * it before the media data. In the fragmented layout samples go to the current fragment instead.
 * Times arrive in microseconds and are kept in the ticks of each track's own clock.
 */
#include "container/Mp4Writer.h"

#include "container/Mp4SampleEntry.h"
#include "util/ByteOrder.h"
#include "util/OutputFile.h"

#include <algorithm>
#include <limits>

namespace Ravik {

namespace {

constexpr std::int64_t microseconds = 1000000;
constexpr std::size_t mediaHeaderSize = 16; // size 1 | 'mdat' | 64-bit size

// Microseconds to ticks of a clock of rate ticks a second, rounded to nearest (halves up).
// 64 bits hold the product for times of a year and more; beyond, 128.
std::int64_t ToTicks(std::int64_t time, std::uint32_t rate)
{
    if (rate == microseconds) {
        return time;
    }
    constexpr std::int64_t safe = std::int64_t{1} << 40; // µs, 12 days: times 2 * rate (< 2^21) stay below 2^62
    if (time > -safe && time < safe) {
        // Doubling both sides lets the half be added as a whole number: 5000 µs at 44100 is 220.5
        // ticks, and (5000 * 44100 * 2 + 1000000) / 2000000 gives 221.
        const std::int64_t numerator = time * rate * 2 + microseconds;
        std::int64_t ticks = numerator / (2 * microseconds);
        // Division cuts towards zero, which leaves an inexact negative result one too high: -1000
        // µs at 44100 gives -87200000 / 2000000 = -43, corrected to -44.
        if (numerator % (2 * microseconds) != 0 && numerator < 0) {
            --ticks; // floor
        }
        return ticks;
    }
    const __int128 numerator = static_cast<__int128>(time) * rate * 2 + microseconds;
    const __int128 denominator = static_cast<__int128>(microseconds) * 2;
    __int128 ticks = numerator / denominator;
    if (numerator % denominator != 0 && numerator < 0) {
        --ticks;
    }
    return static_cast<std::int64_t>(ticks);
}

std::uint32_t Clamp32(std::int64_t value)
{
    // A value outside 32 bits is held at the nearer end of the range instead of wrapping around.
    return static_cast<std::uint32_t>(std::max<std::int64_t>(0, std::min<std::int64_t>(value, 0xFFFFFFFF)));
}

std::uint32_t TimescaleOf(const Mp4TrackFormat& format)
{
    // Video, text and audio of unknown rate count in microseconds, so ToTicks returns their times
    // unchanged.
    if (IsVideo(format.codec) || format.codec == Mp4Codec::timedText || format.sampleRate <= 0) {
        return microseconds;
    }
    // Opus in MP4 counts in 48000 ticks a second, whatever the rate of its input was.
    return static_cast<std::uint32_t>(format.codec == Mp4Codec::opus ? 48000 : format.sampleRate);
}

} // namespace

Mp4Writer::Mp4Writer(OutputFile& output, bool quickTime, Layout layout)
    : output(output), quickTime(quickTime), fragmented(layout == Layout::fragmented)
{
}

Mp4Writer::~Mp4Writer() = default;

int Mp4Writer::AddStream(const Mp4TrackFormat& format)
{
    auto track = std::make_unique<Track>();
    track->format = format;
    track->timescale = TimescaleOf(format);
    track->pcmFrame = Mp4SampleEntry::PcmFrameSize(format);
    // The tables of all tracks share one budget. It belongs to the writer and the lists keep its
    // address.
    track->durations.Share(&tableBudget);
    track->offsets.Share(&tableBudget);
    track->sizes.Share(&tableBudget);
    track->syncSamples.Share(&tableBudget);
    track->chunkOffsets.Share(&tableBudget);
    track->chunkRuns.Share(&tableBudget);
    tracks.push_back(std::move(track));
    // The index is the stream number that Write expects.
    return static_cast<int>(tracks.size() - 1);
}

void Mp4Writer::AddChapter(std::int64_t start, const std::string& title)
{
    chapters.push_back({start, title});
}

// ftyp: major brand 4 | minor version 4 | compatible brands 4 each
void Mp4Writer::WriteFileType()
{
    Mp4Boxes boxes;
    boxes.Begin("ftyp");
    if (quickTime) {
        boxes.FourCC("qt  ");
        boxes.U32(0x200);
        boxes.FourCC("qt  ");
    } else {
        boxes.FourCC("isom");
        boxes.U32(0x200);
        boxes.FourCC("isom");
        boxes.FourCC("iso2");
        boxes.FourCC("iso4"); // signed composition offsets
        // The brands follow the tracks known at this moment. Finish may write the box again at the
        // start of the file, so the tracks must still be the same then, or its length would
        // change.
        const bool avc = std::any_of(tracks.begin(), tracks.end(),
                                     [](const std::unique_ptr<Track>& track) { return track->format.codec == Mp4Codec::h264; });
        const bool av1 = std::any_of(tracks.begin(), tracks.end(),
                                     [](const std::unique_ptr<Track>& track) { return track->format.codec == Mp4Codec::av1; });
        if (avc) {
            boxes.FourCC("avc1");
        }
        if (av1) {
            boxes.FourCC("av01");
        }
        boxes.FourCC("mp41");
    }
    boxes.End();
    fileTypeSize = boxes.Size();
    boxes.WriteTo(output);
}

void Mp4Writer::Start()
{
    if (fragmented) {
        return; // the header waits for the first fragment's times
    }
    WriteFileType();
    if (reserved != 0) {
        // The media data's bytes begin on a page: the file's blocks are then written whole.
        constexpr std::uint64_t page = 4096;
        // With a file type box of 36 bytes and 10000 reserved, end is 10052, which is 1860 past a
        // page; 2236 more bytes make reserved 12236, and the data begins at 12288, three pages in.
        // The outer remainder adds nothing when end is already on a page, and the cap keeps the
        // room within the free box's 32-bit size.
        const std::uint64_t end = fileTypeSize + reserved + mediaHeaderSize;
        reserved = std::min<std::uint64_t>(reserved + (page - end % page) % page, 0xFFFFFFF0u);
        // A free box over the whole room, until the index takes it; its content is left
        // unwritten (a hole where the file system keeps them).
        std::uint8_t freeBox[8];
        ByteOrder::PutUInt32BE(freeBox, static_cast<std::uint32_t>(std::min<std::uint64_t>(reserved, 0xFFFFFFFF)));
        ByteOrder::PutFourCC(freeBox + 4, "free");
        output.Write(freeBox, sizeof freeBox);
        output.Seek(fileTypeSize + reserved);
    }
    mediaStart = output.Position();
    // The 64-bit size stays 0 until Finish knows the end of the data and writes it at mediaStart +
    // 8.
    std::uint8_t header[mediaHeaderSize] = {0, 0, 0, 1, 'm', 'd', 'a', 't'};
    output.Write(header, sizeof header);
}

void Mp4Writer::AddRun(Run& run, Mp4SampleList<Run>& list, std::uint32_t value, std::uint32_t count)
{
    // The open run is kept outside the list and added only when the value changes or the count
    // would overflow. Values 1024, 1024, 1000 put {2, 1024} in the list and leave {1, 1000} open,
    // for CloseTrack to add.
    if (run.count != 0 && run.value == value && run.count <= 0xFFFFFFFFu - count) {
        run.count += count;
        return;
    }
    if (run.count != 0) {
        list.Add(run);
    }
    run = {count, value};
}

void Mp4Writer::CloseChunk(Track& track)
{
    if (track.chunkSamples == 0) {
        return;
    }
    // A run is a first chunk, counted from 1, and the samples in each chunk from there on; an
    // entry is needed only when that number changes. Chunks of 5, 5 and 3 samples give {1, 5} and
    // {3, 3}. The count of offsets is the number of the chunk being closed, so this must run
    // before the next offset is added.
    if (track.chunkRun.samples != track.chunkSamples) {
        if (track.chunkRun.samples != 0) {
            track.chunkRuns.Add(track.chunkRun);
        }
        track.chunkRun = {static_cast<std::uint32_t>(track.chunkOffsets.Count()), track.chunkSamples};
    }
    track.chunkSamples = 0;
}

void Mp4Writer::Place(Track& track, ByteSpan data, bool newChunk)
{
    const std::uint64_t at = output.Position();
    // A chunk must be one unbroken stretch of the file, so it ends as soon as another track has
    // written in between. A single sample above chunkLimit still gets a chunk to itself.
    if (newChunk || track.chunkSamples == 0 || at != track.chunkEnd || track.chunkBytes + data.size() > chunkLimit) {
        CloseChunk(track);
        track.chunkOffsets.Add(at);
        track.chunkBytes = 0;
    }
    output.Write(data);
    ++track.chunkSamples;
    track.chunkBytes += data.size();
    track.chunkEnd = at + data.size();
    track.bytes += data.size();
    track.largest = std::max(track.largest, static_cast<std::uint32_t>(std::min<std::size_t>(data.size(), 0xFFFFFFFF)));
}

void Mp4Writer::Write(int stream, ByteSpan data, std::int64_t decodeTime, std::int64_t presentationTime,
                      std::int64_t duration, bool key)
{
    Track& track = *tracks[static_cast<std::size_t>(stream)];
    // For PCM the presentation time, duration and key flag are not used.
    if (track.pcmFrame != 0) {
        WritePcm(track, data, decodeTime);
        return;
    }
    std::int64_t dts = ToTicks(decodeTime, track.timescale);
    std::int64_t pts = presentationTime == decodeTime ? dts : ToTicks(presentationTime, track.timescale);
    bool moved = false;
    // Decode times must rise by at least one tick, because their differences become the sample
    // durations. A time that repeats or goes back is set just after the last one.
    if (track.started && dts <= track.lastDecode) {
        dts = track.lastDecode + 1;
        moved = true;
    }
    // The composition offset, pts - dts, is kept from going below 0; a sample with both times
    // changed still counts once in movedTimes.
    if (pts < dts) {
        pts = dts;
        moved = true;
    }
    movedTimes += moved ? 1 : 0;
    // 0 stands for an unknown duration, so a known one that rounds to nothing is raised to one
    // tick.
    const std::int64_t ticks = duration > 0 ? std::max<std::int64_t>(1, ToTicks(duration, track.timescale)) : 0;
    if (track.format.codec == Mp4Codec::timedText) {
        // Timed text shows a cue until the next sample: the time without one is an empty
        // sample (text length 0), from the track's start at 0 on.
        static const std::uint8_t empty[2] = {0, 0};
        // With cues from 1 s to 3.5 s and from 5 s on, blanks fill 0 to 1 s and 3.5 to 5 s. A cue
        // that starts before the last one ends gets no blank before it.
        const std::int64_t blankFrom = track.started ? track.textEnd : 0;
        if (dts > blankFrom) {
            AddSample(track, ByteSpan(empty, 2), blankFrom, blankFrom, true, dts - blankFrom);
        }
        track.textEnd = std::max(track.textEnd, dts + ticks);
    }
    AddSample(track, data, dts, pts, key, ticks);
}

void Mp4Writer::AddSample(Track& track, ByteSpan data, std::int64_t dts, std::int64_t pts, bool key,
                          std::int64_t duration)
{
    if (!track.started) {
        track.started = true;
        track.firstDecode = dts;
        track.earliest = pts;
        track.latest = pts;
    } else {
        // The blank text samples come here without passing Write's check, so rising times are
        // enforced once more.
        if (dts <= track.lastDecode) {
            dts = track.lastDecode + 1;
        }
        track.lastStep = dts - track.lastDecode;
        if (!fragmented) {
            // This is the duration of the sample before: it is known only now that the next one
            // has come. CloseTrack adds the one of the last sample.
            AddRun(track.duration, track.durations, Clamp32(track.lastStep));
            track.mediaDuration += static_cast<std::uint64_t>(track.lastStep);
        }
    }
    track.lastDecode = dts;
    track.lastDuration = duration;
    track.earliest = std::min(track.earliest, pts);
    track.latest = std::max(track.latest, pts);
    if (fragmented) {
        AddToFragment(track, data, dts, pts, key);
        return;
    }
    const std::int64_t offset = pts - dts;
    if (track.samples == 0) {
        track.smallestOffset = offset;
        track.largestOffset = offset;
    }
    track.smallestOffset = std::min(track.smallestOffset, offset);
    track.largestOffset = std::max(track.largestOffset, offset);
    AddRun(track.offset, track.offsets, static_cast<std::uint32_t>(std::min<std::int64_t>(offset, INT32_MAX)));
    ++track.samples;
    track.sizes.Add(static_cast<std::uint32_t>(data.size()));
    // Sync samples are listed only once a sample is not one: audio lists none.
    if (!key && track.allSync) {
        track.allSync = false;
        // samples already counts the current one, which is not a sync sample and is left out: if
        // the third sample is the first without key, 1 and 2 are listed now.
        for (std::uint64_t sample = 1; sample < track.samples; ++sample) {
            track.syncSamples.Add(static_cast<std::uint32_t>(sample));
        }
    } else if (key && !track.allSync) {
        track.syncSamples.Add(static_cast<std::uint32_t>(track.samples));
    }
    Place(track, data, false);
}

// PCM and G.711: a sample is one audio frame, of one tick; the packet is a chunk of its
// own, whose time is its place in the stream (Mp4File fills gaps with silence).
void Mp4Writer::WritePcm(Track& track, ByteSpan data, std::int64_t decodeTime)
{
    // Bytes after the last whole frame are dropped: with frames of 4 bytes, a packet of 4098 gives
    // 1024 frames and loses 2 bytes.
    const std::uint32_t frames = static_cast<std::uint32_t>(data.size() / track.pcmFrame);
    if (frames == 0) {
        return;
    }
    if (!track.started) {
        track.started = true;
        // Only the first packet's time is used; from there on the track's time advances by the
        // frames written.
        track.firstDecode = ToTicks(decodeTime, track.timescale);
        track.earliest = track.firstDecode;
    }
    if (fragmented) {
        AddPcmToFragment(track, data.Subspan(0, std::size_t{frames} * track.pcmFrame), frames);
        return;
    }
    AddRun(track.duration, track.durations, 1, frames);
    track.mediaDuration += frames;
    track.samples += frames;
    track.lastStep = 1;
    track.latest = track.firstDecode + static_cast<std::int64_t>(track.samples) - 1;
    const ByteSpan whole = data.Subspan(0, std::size_t{frames} * track.pcmFrame);
    Place(track, whole, true);
    // Place has counted the packet as one sample, so the number is set to its frames before the
    // chunk is closed.
    track.chunkSamples = frames;
}

void Mp4Writer::CloseTrack(Track& track)
{
    if (!track.started) {
        return;
    }
    if (track.pcmFrame == 0) {
        // No sample follows to give the last one its duration, so it takes the one it came with,
        // or else repeats the step before it, and lasts at least one tick.
        const std::int64_t last = track.lastDuration > 0 ? track.lastDuration : std::max<std::int64_t>(1, track.lastStep);
        AddRun(track.duration, track.durations, Clamp32(last));
        track.mediaDuration += static_cast<std::uint64_t>(last);
        track.lastStep = last;
    }
    if (track.duration.count != 0) {
        track.durations.Add(track.duration);
        track.duration = {0, 0};
    }
    if (track.offset.count != 0) {
        track.offsets.Add(track.offset);
        track.offset = {0, 0};
    }
    // CloseChunk may still replace the open chunk run, so that run is added to the table only
    // afterwards.
    CloseChunk(track);
    if (track.chunkRun.samples != 0) {
        track.chunkRuns.Add(track.chunkRun);
        track.chunkRun = {0, 0};
    }
}

void Mp4Writer::Finish()
{
    if (fragmented) {
        WriteFragment();
        WriteMovieOnce();
        return;
    }
    for (const std::unique_ptr<Track>& track : tracks) {
        CloseTrack(*track);
    }
    // Read before any seek, while the position is still the end of the media data. The size counts
    // from the box's first byte, so it includes the 16-byte header.
    const std::uint64_t mediaEnd = output.Position();
    std::uint8_t size[8];
    ByteOrder::UInt64ToBytesBE(mediaEnd - mediaStart, size);
    output.Seek(mediaStart + 8);
    output.Write(size, sizeof size);

    std::uint64_t lastChunk = 0;
    for (const std::unique_ptr<Track>& track : tracks) {
        // No chunk offset can be larger than this, so it tells whether 32 bits are enough for
        // them.
        lastChunk = std::max(lastChunk, track->chunkEnd);
    }
    const std::uint64_t room = reserved;
    Mp4Boxes moov;
    BuildMovie(moov, 0, lastChunk > 0xFFFFFFFFu);
    // The index must fill the room exactly or leave at least 8 bytes, the size of an empty free
    // box. In a room of 1000, sizes of 1000 or up to 992 fit, but 995 does not.
    const bool fits = moov.Size() == room || moov.Size() + 8 <= room;
    std::uint64_t gap = 0;
    if (!fits) {
        // The gap may be a file-system block larger than asked.
        constexpr std::uint64_t blockSlack = 1024 * 1024;
        const bool wide = lastChunk + moov.Size() + 8 + blockSlack > 0xFFFFFFFFu;
        moov = Mp4Boxes();
        // Built twice: first to learn its size, then with offsets moved by the gap. wide is
        // settled beforehand, so that the offsets keep their width and the size does not change
        // between the two.
        BuildMovie(moov, 0, wide);
        gap = output.OpenGapAtStart(moov.Size() + 8);
        moov = Mp4Boxes();
        BuildMovie(moov, gap, wide);
        // The old file type box has moved back with the data, so a new one is written at the
        // start.
        output.Seek(0);
        WriteFileType();
    } else {
        output.Seek(fileTypeSize);
    }
    moov.WriteTo(output);
    // The free box covers all that lies between the index and the media data, including the old
    // file type box after a move. With no room, an index of 5000 and a gap of 8192, left is 3192,
    // and 36 + 5000 + 3192 reaches the data at 8192 + 36.
    const std::uint64_t left = gap + room - moov.Size();
    if (left != 0) {
        std::uint8_t freeBox[8];
        ByteOrder::PutUInt32BE(freeBox, static_cast<std::uint32_t>(left));
        ByteOrder::PutFourCC(freeBox + 4, "free");
        output.Write(freeBox, sizeof freeBox);
    }
    indexAtFront = true;
    indexMoved = gap != 0;
}

} // namespace Ravik
