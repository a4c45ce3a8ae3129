#include "container/Mp4File.h"

#include "container/Mp4FormatDetails.h"
#include "container/Mp4Writer.h"

#include <algorithm>

namespace Ravik {

Mp4File::Mp4File(const std::string& path, Mp4Writer::Layout layout, std::uint64_t sourceSize)
    : path(path), layout(layout), sourceSize(sourceSize)
{
}

// An unfinished file is removed with its OutputFile; the muxer goes first.
Mp4File::~Mp4File() { muxer.reset(); }

int Mp4File::AddTrack(const Mp4TrackFormat& format, const std::string& label, int trackId)
{
    Track track;
    track.format = format;
    track.label = label;
    track.trackId = trackId;
    if (started && layout == Mp4Writer::Layout::fragmented) {
        track.leftOut = true;
        lateTracks.push_back(label);
    }
    // A file's index is written at its end: a track that starts later joins it then.
    track.joining = started;
    tracks.push_back(std::move(track));
    return static_cast<int>(tracks.size() - 1);
}

void Mp4File::Configure(int track, ByteSpan record)
{
    Track& target = tracks[static_cast<std::size_t>(track)];
    if (!started || target.joining) {
        Mp4FormatDetails::ApplyConfiguration(target.format, record);
    }
}

bool Mp4File::Join(Track& target, ByteSpan data, bool key)
{
    Mp4FormatDetails::ApplyFrame(target.format, data, key);
    if (!Mp4FormatDetails::IsComplete(target.format)) {
        ++framesBeforeConfiguration;
        return false;
    }
    target.joining = false;
    // PCM and G.711 need the QuickTime flavour, chosen at the file's start.
    if (NeedsQuickTime(target.format.codec) && !quickTime) {
        target.leftOut = true;
        lateTracks.push_back(target.label);
        return false;
    }
    target.framed = true;
    target.stream = muxer->AddStream(target.format);
    return true;
}

void Mp4File::WriteFrame(int track, ByteSpan data, std::int64_t decodeTime, std::int64_t presentationTime, bool key)
{
    Track& target = tracks[static_cast<std::size_t>(track)];
    if (target.leftOut || data.empty()) {
        return;
    }
    if (!started) {
        Mp4FormatDetails::ApplyFrame(target.format, data, key);
        if (Mp4FormatDetails::NeedsConfiguration(target.format.codec) && target.format.config.empty()) {
            ++framesBeforeConfiguration;
            return;
        }
        target.framed = true;
        held.push_back({track, data.ToVector(), decodeTime, presentationTime, key});
        heldBytes += data.size();
        if (ShouldStart()) {
            Start();
        }
        return;
    }
    if (target.joining && !Join(target, data, key)) {
        return;
    }
    Send(track, data, decodeTime, presentationTime, key);
}

bool Mp4File::ShouldStart() const
{
    const std::int64_t span = held.back().decodeTime - held.front().decodeTime;
    if (heldBytes >= heldLimit || span >= longestHeldSpan) {
        return true;
    }
    const bool ready = std::all_of(tracks.begin(), tracks.end(), [](const Track& track) {
        return track.leftOut || (track.framed && Mp4FormatDetails::IsComplete(track.format));
    });
    return ready && span >= heldSpan;
}

void Mp4File::Start()
{
    started = true;
    StartMuxer();
}

void Mp4File::StartMuxer()
{
    // Opened here, at the file's first byte: a run whose MP4 gets nothing makes no file.
    output.Open(path);
    // A track not ready yet joins a file with its index at the end once it is.
    for (Track& track : tracks) {
        if (!track.leftOut && !(track.framed && Mp4FormatDetails::IsComplete(track.format))) {
            if (layout == Mp4Writer::Layout::indexAtFront) {
                track.joining = true;
            } else {
                track.leftOut = true;
                incompleteTracks.push_back(track.label);
            }
        }
        quickTime = quickTime || (!track.leftOut && !track.joining && NeedsQuickTime(track.format.codec));
    }
    muxer = std::make_unique<Mp4Writer>(output, quickTime, layout);
    for (Track& track : tracks) {
        if (!track.leftOut && !track.joining) {
            track.stream = muxer->AddStream(track.format);
        }
    }
    // A file's timed text is known at its end, when its track must exist already: a track
    // without a sample is left out of the index by the muxer.
    if (layout == Mp4Writer::Layout::indexAtFront) {
        Mp4TrackFormat text;
        text.codec = Mp4Codec::timedText;
        textStream = muxer->AddStream(text);
    }
    for (const auto& tag : tags) {
        muxer->SetTag(tag.first, tag.second);
    }
    muxer->Reserve(IndexRoom());
    // The earliest presentation of the held frames, the first of the file, is at 0 at least.
    std::int64_t earliest = 0;
    for (const HeldFrame& frame : held) {
        if (tracks[static_cast<std::size_t>(frame.track)].stream >= 0) {
            earliest = std::min(earliest, frame.presentationTime);
        }
    }
    shift = -earliest;
    muxer->Start();
    std::deque<HeldFrame> frames;
    frames.swap(held);
    heldBytes = 0;
    for (const HeldFrame& frame : frames) {
        Send(frame.track, ByteSpan(frame.data), frame.decodeTime, frame.presentationTime, frame.key);
    }
}

namespace {

// Bytes of one sample of every channel; 0 for a codec whose packets are not PCM.
std::size_t PcmFrameSize(const Mp4TrackFormat& format)
{
    if (!NeedsQuickTime(format.codec)) {
        return 0;
    }
    const std::size_t width = format.codec == Mp4Codec::pcmS16LE || format.codec == Mp4Codec::pcmS16BE ? 2 : 1;
    return width * static_cast<std::size_t>(std::max(1, format.channels));
}

// The byte of a silent sample.
std::uint8_t SilentByte(Mp4Codec codec)
{
    switch (codec) {
    case Mp4Codec::pcmU8: return 0x80;
    case Mp4Codec::alaw: return 0xD5;
    case Mp4Codec::mulaw: return 0xFF;
    default: return 0;
    }
}

} // namespace

// The index costs about 20 bytes a picture (its size, duration, composition offset, a share
// of the chunk offsets and sync samples) and 12 an audio frame: the held frames, as a share
// of the source, tell how many the whole file will have. A guess too small costs a move of
// the media data at the end; too large, a free box in the file.
std::uint64_t Mp4File::IndexRoom() const
{
    constexpr double pictureCost = 20;
    constexpr double audioCost = 12;
    constexpr double margin = 1.15;
    constexpr std::uint64_t spare = 64 * 1024;
    if (sourceSize == 0 || heldBytes == 0) {
        return 0;
    }
    double cost = 0;
    for (const HeldFrame& frame : held) {
        cost += IsVideo(tracks[static_cast<std::size_t>(frame.track)].format.codec) ? pictureCost : audioCost;
    }
    const double read = static_cast<double>(heldBytes + leftOutBytes);
    const double room = cost * static_cast<double>(sourceSize) / read * margin + spare;
    return static_cast<std::uint64_t>(std::min(room, static_cast<double>(sourceSize) / 4 + spare));
}

void Mp4File::Send(int track, ByteSpan data, std::int64_t decodeTime, std::int64_t presentationTime, bool key)
{
    Track& target = tracks[static_cast<std::size_t>(track)];
    if (target.leftOut || target.stream < 0 || !muxer) {
        return; // a held frame of a track that joins later goes with those before it
    }
    const std::size_t frameSize = PcmFrameSize(target.format);
    if (frameSize != 0) {
        FillPcmGap(target, decodeTime + shift);
        target.pcmSamples += data.size() / frameSize;
    }
    muxer->Write(target.stream, data, decodeTime + shift, presentationTime + shift, 0, key);
}

void Mp4File::FillPcmGap(Track& track, std::int64_t decodeTime)
{
    constexpr std::int64_t smallestGap = 1000; // µs: less is the rounding of the FLV's milliseconds
    const std::int64_t rate = track.format.sampleRate;
    if (!track.pcmStarted) {
        track.pcmStarted = true;
        track.pcmStart = decodeTime;
        return;
    }
    const std::int64_t next = track.pcmStart + static_cast<std::int64_t>(track.pcmSamples * 1000000 / static_cast<std::uint64_t>(rate));
    if (decodeTime - next < smallestGap) {
        return;
    }
    // A second of silence at a time: a gap of hours costs no more memory than one.
    std::uint64_t missing = static_cast<std::uint64_t>((decodeTime - next) * rate / 1000000);
    const std::size_t frameSize = PcmFrameSize(track.format);
    const ByteVector silence(std::min<std::uint64_t>(missing, static_cast<std::uint64_t>(rate)) * frameSize,
                             SilentByte(track.format.codec));
    while (missing > 0) {
        const std::uint64_t samples = std::min<std::uint64_t>(missing, silence.size() / frameSize);
        const std::int64_t at = track.pcmStart + static_cast<std::int64_t>(track.pcmSamples * 1000000 / static_cast<std::uint64_t>(rate));
        muxer->Write(track.stream, ByteSpan(silence.data(), static_cast<std::size_t>(samples) * frameSize), at, at, 0, true);
        track.pcmSamples += samples;
        missing -= samples;
    }
    ++silencedGaps;
}

void Mp4File::SetTag(const std::string& key, const std::string& value)
{
    if (!started && !value.empty()) {
        tags.emplace_back(key, value);
    }
}

// Only the first chapters in time order reach the file: the list keeps those of what came
// so far (a stable sort keeps the earlier of equal times), bounded for millions of cue points.
void Mp4File::AddChapter(std::int64_t start, const std::string& title)
{
    chapters.emplace_back(start, title);
    if (chapters.size() >= 4 * Mp4Writer::maxChapters) {
        SortChapters();
        chapters.resize(Mp4Writer::maxChapters);
    }
}

void Mp4File::SortChapters()
{
    std::stable_sort(chapters.begin(), chapters.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

void Mp4File::AddSubtitle(std::int64_t start, std::int64_t end, const std::string& text)
{
    cues.push_back({start, end, text});
}

// Timed text samples: text length 2 (big-endian) | UTF-8 text. The gaps between cues
// are filled with empty samples by the muxer.
void Mp4File::WriteText()
{
    if (layout == Mp4Writer::Layout::fragmented) {
        droppedText = !chapters.empty() || !cues.empty();
        return;
    }
    SortChapters();
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        const std::int64_t start = chapters[i].first + shift;
        muxer->AddChapter(start, chapters[i].second);
    }
    std::stable_sort(cues.begin(), cues.end(), [](const Cue& a, const Cue& b) { return a.start < b.start; });
    ByteVector sample;
    for (const Cue& cue : cues) {
        const std::size_t length = std::min<std::size_t>(cue.text.size(), 0xFFFF);
        sample.assign({static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
        sample.insert(sample.end(), cue.text.begin(), cue.text.begin() + static_cast<std::ptrdiff_t>(length));
        muxer->Write(textStream, ByteSpan(sample), cue.start + shift, cue.start + shift,
                     std::max<std::int64_t>(1000, cue.end - cue.start), true);
    }
}

void Mp4File::Finish()
{
    if (!started) {
        if (held.empty()) {
            return; // nothing came: no file
        }
        Start();
    }
    if (!muxer) {
        return;
    }
    for (const Track& track : tracks) {
        if (track.joining) {
            incompleteTracks.push_back(track.label);
        }
    }
    WriteText();
    muxer->Finish();
    output.Close();
}

std::vector<Mp4File::WrittenTrack> Mp4File::WrittenTracks() const
{
    std::vector<WrittenTrack> written;
    for (const Track& track : tracks) {
        if (!track.leftOut && track.stream >= 0) {
            written.push_back({track.label, track.format.codec, track.trackId});
        }
    }
    if (textStream >= 0 && !cues.empty()) {
        written.push_back({"subtitles", Mp4Codec::timedText, 0});
    }
    return written;
}

} // namespace Ravik
