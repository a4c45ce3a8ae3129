#include "container/AvMuxer.h"

#include "container/AvFormatLibrary.h"
#include "container/Mp4CodecParameters.h"
#include "container/Mp4IndexMove.h"
#include "util/ByteOrder.h"
#include "util/ByteVector.h"
#include "util/OutputFile.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

namespace Ravik {

using namespace ByteOrder;

namespace {

constexpr std::int64_t microseconds = 1000000;
// The file's first bytes are kept: the index move reads where the media data begins.
constexpr std::size_t headSize = 64;
constexpr int ioBufferSize = 256 * 1024;

// Microseconds to ticks of timeBase, rounded to nearest (halves up).
std::int64_t ToTicks(std::int64_t time, AVRational timeBase)
{
    const __int128 numerator = static_cast<__int128>(time) * timeBase.den * 2 + static_cast<__int128>(microseconds) * timeBase.num;
    const __int128 denominator = static_cast<__int128>(microseconds) * timeBase.num * 2;
    __int128 ticks = numerator / denominator;
    if (numerator % denominator != 0 && numerator < 0) {
        --ticks; // floor
    }
    return static_cast<std::int64_t>(ticks);
}

std::string ErrorText(const AvFormatLibrary& av, int error)
{
    char text[128] = {};
    av.errorText(error, text, sizeof text);
    return text;
}

// A fragmented file's last packet of a stream, until the next one tells its length.
struct PendingPacket {
    bool waiting = false;
    ByteVector data;
    std::int64_t dts = 0;
    std::int64_t pts = 0;
    bool key = false;
};

struct StreamClock {
    bool started = false;
    std::int64_t lastDecode = 0; // ticks
    std::int64_t lastStep = 0;
    PendingPacket pending;
};

} // namespace

struct AvMuxer::State {
    const AvFormatLibrary& av = AvFormatLibrary::Get();
    OutputFile* output = nullptr;
    Layout layout = Layout::indexAtFront;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    AVPacket* packet = nullptr;
    std::vector<StreamClock> clocks;
    bool started = false;
    bool finished = false;
    std::uint64_t movedTimes = 0;
    bool indexAtFront = false;
    bool indexMoved = false;

    // The byte stream the muxer writes, as it sees it.
    std::uint64_t position = 0;
    std::uint64_t end = 0;
    ByteVector head;
    bool capturing = false; // the trailer: what goes past captureFrom is the index
    std::uint64_t captureFrom = 0;
    ByteVector index;
    std::exception_ptr failure;
    std::uint64_t reserved = 0; // room for the index after ftyp (Reserve)
    bool reservedMarked = false;

    ~State()
    {
        if (format) {
            av.freeContext(format);
        }
        if (io) {
            av.free(io->buffer);
            av.freeIOContext(&io);
        }
        av.packetFree(&packet);
    }

    void Store(const std::uint8_t* data, std::size_t size)
    {
        if (capturing && position >= captureFrom) {
            const std::size_t at = static_cast<std::size_t>(position - captureFrom);
            if (index.size() < at + size) {
                index.resize(at + size);
            }
            std::memcpy(index.data() + at, data, size);
        } else {
            if (position < headSize) {
                const std::size_t kept = std::min<std::size_t>(size, headSize - position);
                if (head.size() < position + kept) {
                    head.resize(static_cast<std::size_t>(position + kept));
                }
                std::memcpy(head.data() + position, data, kept);
            }
            // The room kept for the index lies between ftyp and the rest.
            const std::uint64_t split = ReservedFrom();
            if (position < split) {
                const std::size_t before = static_cast<std::size_t>(std::min<std::uint64_t>(size, split - position));
                Put(position, data, before);
                Put(split + reserved, data + before, size - before);
            } else {
                Put(position + reserved, data, size);
            }
        }
        position += size;
        end = std::max(end, position);
    }

    // Where the reserved room begins in the muxer's bytes: after the ftyp box, once its
    // size is written; never without room.
    std::uint64_t ReservedFrom()
    {
        if (reserved == 0 || head.size() < 8 || std::memcmp(head.data() + 4, "ftyp", 4) != 0) {
            return UINT64_MAX;
        }
        if (!reservedMarked) {
            // A free box over the whole room, until the index takes it.
            reservedMarked = true;
            std::uint8_t freeBox[8];
            PutUInt32BE(freeBox, static_cast<std::uint32_t>(reserved));
            PutFourCC(freeBox + 4, "free");
            Put(ReadUInt32BE(head.data()), freeBox, sizeof freeBox);
        }
        return ReadUInt32BE(head.data());
    }

    void Put(std::uint64_t at, const std::uint8_t* data, std::size_t size)
    {
        if (size == 0) {
            return;
        }
        if (output->Position() != at) {
            output->Seek(at);
        }
        output->Write(data, size);
    }

    // The libraries call these two; an exception must not pass through them.
    static int WritePacket(void* opaque, std::uint8_t* data, int size)
    {
        auto* state = static_cast<State*>(opaque);
        try {
            state->Store(data, static_cast<std::size_t>(size));
            return size;
        } catch (...) {
            state->failure = std::current_exception();
            return AVERROR(EIO);
        }
    }

    static std::int64_t Seek(void* opaque, std::int64_t offset, int whence)
    {
        auto* state = static_cast<State*>(opaque);
        const std::uint64_t length = state->capturing ? std::max(state->end, state->captureFrom + state->index.size())
                                                      : state->end;
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return static_cast<std::int64_t>(length);
        case SEEK_SET: break;
        case SEEK_CUR: offset += static_cast<std::int64_t>(state->position); break;
        case SEEK_END: offset += static_cast<std::int64_t>(length); break;
        default: return AVERROR(EINVAL);
        }
        if (offset < 0) {
            return AVERROR(EINVAL);
        }
        state->position = static_cast<std::uint64_t>(offset);
        return offset;
    }

    // A library call's result: a failure of the output is rethrown as it was.
    int Check(int result)
    {
        if (failure) {
            std::exception_ptr stored = failure;
            failure = nullptr;
            std::rethrow_exception(stored);
        }
        return result;
    }

    void MoveIndexToFront();
    // One packet to the muxer, times in the stream's ticks. Throws OutputError, Unavailable.
    void Send(int stream, ByteSpan data, std::int64_t dts, std::int64_t pts, std::int64_t duration, bool key);
};

std::string AvMuxer::Missing()
{
    const AvFormatLibrary& av = AvFormatLibrary::Get();
    return av.loaded ? std::string() : av.missing;
}

AvMuxer::AvMuxer(OutputFile& output, bool quickTime, Layout layout) : state(std::make_unique<State>())
{
    const AvFormatLibrary& av = state->av;
    if (!av.loaded) {
        throw Unavailable("libavformat cannot be loaded (" + av.missing + ")");
    }
    state->output = &output;
    state->layout = layout;
    state->packet = av.packetAlloc();
    if (!state->packet) {
        throw std::bad_alloc();
    }
    const int made = av.allocOutputContext(&state->format, nullptr, quickTime ? "mov" : "mp4", nullptr);
    if (made < 0 || !state->format) {
        throw Unavailable("libavformat has no MP4 muxer (" + ErrorText(av, made) + ")");
    }
    auto* buffer = static_cast<unsigned char*>(av.malloc(ioBufferSize));
    if (!buffer) {
        throw std::bad_alloc();
    }
    const bool seekable = layout == Layout::indexAtFront;
    state->io = av.allocIOContext(buffer, ioBufferSize, 1, state.get(), nullptr, &State::WritePacket,
                                  seekable ? &State::Seek : nullptr);
    if (!state->io) {
        av.free(buffer);
        throw std::bad_alloc();
    }
    // Payloads go from the packet straight to the file's own buffer (or, when large, to the
    // file): through the context's buffer they would be copied once more. A fragmented file
    // needs that buffer: the muxer fills in its boxes' sizes there, unable to seek.
    state->io->direct = seekable ? 1 : 0;
    state->format->pb = state->io;
    state->format->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;
}

AvMuxer::~AvMuxer()
{
    // An unfinished muxer writes nothing more: its file is removed with the OutputFile.
    if (state->format) {
        state->format->pb = nullptr;
    }
}

int AvMuxer::AddStream(const Mp4TrackFormat& format)
{
    const AvFormatLibrary& av = state->av;
    AVStream* stream = av.newStream(state->format, nullptr);
    if (!stream) {
        throw std::bad_alloc();
    }
    FillCodecParameters(av, format, *stream->codecpar);
    // libavformat 5 still calls FLAC in MP4 (its fLaC and dfLa boxes) experimental.
    if (format.codec == Mp4Codec::flac) {
        state->format->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    }
    stream->time_base = AVRational{1, static_cast<int>(microseconds)};
    if (!format.language.empty()) {
        av.dictSet(&stream->metadata, "language", format.language.c_str(), 0);
    }
    if (!format.name.empty()) {
        av.dictSet(&stream->metadata, "title", format.name.c_str(), 0);
    }
    state->clocks.emplace_back();
    return stream->index;
}

void AvMuxer::SetTag(const std::string& key, const std::string& value)
{
    state->av.dictSet(&state->format->metadata, key.c_str(), value.c_str(), 0);
}

void AvMuxer::AddChapter(std::int64_t start, std::int64_t end, const std::string& title)
{
    const AvFormatLibrary& av = state->av;
    auto* chapter = static_cast<AVChapter*>(av.mallocz(sizeof(AVChapter)));
    if (!chapter) {
        throw std::bad_alloc();
    }
    chapter->id = state->format->nb_chapters + 1;
    chapter->time_base = AVRational{1, static_cast<int>(microseconds)};
    chapter->start = start;
    chapter->end = std::max(start, end);
    av.dictSet(&chapter->metadata, "title", title.c_str(), 0);
    int count = static_cast<int>(state->format->nb_chapters);
    if (av.arrayAdd(&state->format->chapters, &count, chapter) < 0) {
        av.dictFree(&chapter->metadata);
        av.free(chapter);
        throw std::bad_alloc();
    }
    state->format->nb_chapters = static_cast<unsigned>(count);
}

void AvMuxer::Start()
{
    const AvFormatLibrary& av = state->av;
    AVDictionary* options = nullptr;
    // Signed composition offsets (ctts version 1): the first picture's offset is 0, so that no
    // edit has to skip the first composition time. A fragmented file keeps unsigned ones: with
    // delay_moov (the first fragment's times known when the moov is written, so that its edit
    // lists put every track's first frame at its time) libavformat 5 would count the first
    // offset twice.
    std::string flags = "negative_cts_offsets";
    if (state->layout == Layout::fragmented) {
        flags = "frag_keyframe+empty_moov+default_base_moof+delay_moov";
        const bool video = std::any_of(state->format->streams, state->format->streams + state->format->nb_streams,
                                       [](const AVStream* stream) { return stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO; });
        if (!video) {
            av.dictSet(&options, "frag_duration", "1000000", 0);
        }
    }
    av.dictSet(&options, "movflags", flags.c_str(), 0);
    // Edit lists count in the movie's timescale: in microseconds, an audio track's first
    // frame starts where its samples say, not at the millisecond below.
    av.dictSet(&options, "movie_timescale", "1000000", 0);
    const int written = state->Check(av.writeHeader(state->format, &options));
    av.dictFree(&options);
    if (written < 0) {
        throw Unavailable("libavformat refused the file's tracks (" + ErrorText(av, written) + ")");
    }
    state->started = true;
}

void AvMuxer::Write(int stream, ByteSpan data, std::int64_t decodeTime, std::int64_t presentationTime,
                    std::int64_t duration, bool key)
{
    AVStream* target = state->format->streams[stream];
    const AVRational timeBase = target->time_base;
    StreamClock& clock = state->clocks[static_cast<std::size_t>(stream)];
    std::int64_t dts = ToTicks(decodeTime, timeBase);
    std::int64_t pts = ToTicks(presentationTime, timeBase);
    bool moved = false;
    if (clock.started && dts <= clock.lastDecode) {
        dts = clock.lastDecode + 1;
        moved = true;
    }
    if (pts < dts) {
        pts = dts;
        moved = true;
    }
    state->movedTimes += moved ? 1 : 0;
    if (clock.started) {
        clock.lastStep = dts - clock.lastDecode;
    }
    clock.started = true;
    clock.lastDecode = dts;
    const std::int64_t ticks = duration > 0 ? ToTicks(duration, timeBase) : 0;
    // A fragment's last sample lasts as long as its packet says, and the next fragment
    // starts there: each packet waits for the next one of its stream to know its length.
    if (state->layout == Layout::fragmented && ticks == 0) {
        PendingPacket& pending = clock.pending;
        if (pending.waiting) {
            state->Send(stream, ByteSpan(pending.data), pending.dts, pending.pts, dts - pending.dts, pending.key);
        }
        pending.data.assign(data.begin(), data.end());
        pending.dts = dts;
        pending.pts = pts;
        pending.key = key;
        pending.waiting = true;
        return;
    }
    state->Send(stream, data, dts, pts, ticks > 0 ? ticks : clock.lastStep, key);
}

void AvMuxer::State::Send(int stream, ByteSpan data, std::int64_t dts, std::int64_t pts, std::int64_t duration, bool key)
{
    // The muxer copies what it keeps: the payload is lent, not copied.
    packet->data = const_cast<std::uint8_t*>(data.data());
    packet->size = static_cast<int>(data.size());
    packet->stream_index = stream;
    packet->dts = dts;
    packet->pts = pts;
    packet->duration = duration;
    packet->flags = key ? AV_PKT_FLAG_KEY : 0;
    packet->buf = nullptr;
    const int written = Check(av.writeFrame(format, packet));
    packet->data = nullptr;
    packet->size = 0;
    if (written < 0) {
        throw Unavailable("libavformat refused a packet (" + ErrorText(av, written) + ")");
    }
}

void AvMuxer::Finish()
{
    const AvFormatLibrary& av = state->av;
    for (std::size_t stream = 0; stream < state->clocks.size(); ++stream) {
        StreamClock& clock = state->clocks[stream];
        if (clock.pending.waiting) {
            clock.pending.waiting = false;
            state->Send(static_cast<int>(stream), ByteSpan(clock.pending.data), clock.pending.dts, clock.pending.pts,
                        clock.lastStep, clock.pending.key);
        }
    }
    if (state->layout == Layout::indexAtFront) {
        av.flushIO(state->io);
        state->Check(0);
        state->capturing = true;
        state->captureFrom = state->end;
    }
    const int written = state->Check(av.writeTrailer(state->format));
    if (written < 0) {
        throw Unavailable("libavformat could not finish the file (" + ErrorText(av, written) + ")");
    }
    state->finished = true;
    if (state->layout == Layout::indexAtFront) {
        state->capturing = false;
        state->MoveIndexToFront();
    }
}

// The file is  ftyp | [free: the reserved room] | [free 8] | mdat ... | moov, where the
// trailer wrote the end of the mdat (chapter samples) and the moov, held back. The moov
// goes in front, into the room where it fits, else into a gap opened at the start:
//   ftyp | moov | free (the rest of the room, what was before mdat) | mdat ...
// The muxer's offsets are those of a file without the room: the room, and the gap, are
// added to them.
void AvMuxer::State::MoveIndexToFront()
{
    const std::uint64_t mediaStart = Mp4IndexMove::MediaDataStart(head);
    const std::uint64_t mediaEnd = mediaStart + Mp4IndexMove::BoxSize(head, mediaStart);
    const std::uint64_t ftypSize = head.size() >= 4 ? ReadUInt32BE(head.data()) : 0;
    const std::uint64_t room = reservedMarked ? reserved : 0;
    const bool placed = mediaStart != 0 && mediaEnd >= captureFrom && mediaEnd <= captureFrom + index.size();
    if (!placed) {
        Put(captureFrom + room, index.data(), index.size());
        return;
    }
    // The media data's last bytes go where they belong.
    const std::size_t mediaTail = static_cast<std::size_t>(mediaEnd - captureFrom);
    Put(captureFrom + room, index.data(), mediaTail);
    ByteVector& moov = index; // in place: the index of hours of audio is tens of MB
    moov.erase(moov.begin(), moov.begin() + static_cast<std::ptrdiff_t>(mediaTail));
    // A stream that got no packet (timed text of a file without any) has nothing to show.
    for (std::size_t stream = 0; stream < clocks.size(); ++stream) {
        if (!clocks[stream].started) {
            Mp4IndexMove::RemoveTrack(moov, static_cast<std::uint32_t>(stream + 1));
        }
    }
    constexpr std::uint64_t freeHeader = 8;
    const std::uint64_t before = room + mediaStart - ftypSize; // bytes between ftyp and mdat
    const bool fits = moov.size() + freeHeader <= before;
    const std::uint64_t needed = fits ? 0 : moov.size() + freeHeader;
    // Checked with the largest shift the file could need (a gap is at most a block more than
    // needed), so that a refusal leaves the index as the muxer wrote it.
    if (ftypSize > mediaStart || !Mp4IndexMove::CanShiftChunkOffsets(moov, room + needed + 1024 * 1024)) {
        Put(mediaEnd + room, moov.data(), moov.size());
        return;
    }
    const std::uint64_t gap = fits ? 0 : output->OpenGapAtStart(needed);
    Mp4IndexMove::ShiftChunkOffsets(moov, room + gap);
    std::uint8_t freeBox[8];
    PutUInt32BE(freeBox, static_cast<std::uint32_t>(gap + before - moov.size()));
    PutFourCC(freeBox + 4, "free");
    Put(0, head.data(), static_cast<std::size_t>(ftypSize));
    Put(ftypSize, moov.data(), moov.size());
    Put(ftypSize + moov.size(), freeBox, sizeof freeBox);
    indexAtFront = true;
    indexMoved = !fits;
}

void AvMuxer::Reserve(std::uint64_t bytes)
{
    state->reserved = state->layout == Layout::indexAtFront ? std::min<std::uint64_t>(bytes, 0xFFFFFFF0u) : 0;
}

bool AvMuxer::IndexMoved() const { return state->indexMoved; }

std::uint64_t AvMuxer::MovedTimes() const { return state->movedTimes; }

bool AvMuxer::IndexAtFront() const { return state->indexAtFront; }

} // namespace Ravik
