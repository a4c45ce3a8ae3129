// The index (moov) of Mp4Writer's file, built at its end from the sample tables.
#include "container/Mp4SampleEntry.h"
#include "container/Mp4Writer.h"
#include "util/ByteOrder.h"
#include "util/OutputFile.h"

#include <algorithm>

namespace Ravik {

namespace {

constexpr std::uint32_t movieTimescale = 1000000;

std::uint64_t ToMovie(std::int64_t ticks, std::uint32_t timescale)
{
    if (ticks <= 0) {
        return 0;
    }
    return static_cast<std::uint64_t>((static_cast<__int128>(ticks) * movieTimescale + timescale / 2) / timescale);
}

bool Wide(std::uint64_t value) { return value > 0xFFFFFFFFu; }

// The unity matrix of the movie and track headers: a, b, u, c, d, v, x, y, w (16.16 and 2.30)
void Matrix(Mp4Boxes& boxes)
{
    const std::uint32_t matrix[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
    for (const std::uint32_t value : matrix) {
        boxes.U32(value);
    }
}

// ISO 639-2 as three 5-bit letters less 0x60; "und" for a code that is not three small letters.
std::uint16_t PackedLanguage(const std::string& language)
{
    const bool valid = language.size() == 3 && std::all_of(language.begin(), language.end(), [](char c) {
                           return c >= 'a' && c <= 'z';
                       });
    const std::string code = valid ? language : "und";
    return static_cast<std::uint16_t>(((code[0] - 0x60) << 10) | ((code[1] - 0x60) << 5) | (code[2] - 0x60));
}

// A table's entries, written big-endian at WriteTo: width bytes each, encode(entry, bytes).
template <class Entry, class Encode>
void Entries(Mp4Boxes& boxes, const Mp4SampleList<Entry>& list, std::size_t width, Encode encode)
{
    boxes.Later(list.Count() * width, [&list, width, encode](OutputFile& output) {
        ByteVector buffer;
        list.ForEachBlock([&](const Entry* entries, std::size_t count) {
            buffer.resize(count * width);
            for (std::size_t i = 0; i < count; ++i) {
                encode(entries[i], buffer.data() + i * width);
            }
            output.Write(buffer.data(), buffer.size());
        });
    });
}

// The tags of onMetaData as iTunes-style items: ilst { key { data { type 1 (UTF-8) | locale 0 | text } } }
const struct {
    const char* key;
    char item[5];
} itemKeys[] = {
    {"title", "\251nam"},     {"artist", "\251ART"}, {"description", "desc"}, {"copyright", "cprt"},
    {"comment", "\251cmt"}, {"keywords", "keyw"},
};

} // namespace

std::uint64_t Mp4Writer::MovieDuration(const Track& track) const
{
    const std::int64_t end = track.latest + track.lastStep;
    return ToMovie(track.earliest, track.timescale) + ToMovie(end - track.earliest, track.timescale);
}

void Mp4Writer::BuildMovie(Mp4Boxes& moov, std::uint64_t shift, bool wide) const
{
    std::uint64_t duration = 0;
    std::uint32_t count = 0;
    for (const std::unique_ptr<Track>& track : tracks) {
        if (track->samples != 0 || fragmented) {
            duration = std::max(duration, fragmented ? 0 : MovieDuration(*track));
            ++count;
        }
    }
    moov.Begin("moov");
    // mvhd: times of creation and modification | timescale 4 | duration | rate 16.16 | volume 8.8 |
    // reserved 10 | matrix 36 | pre-defined 24 | next track id 4 (times and duration 8 bytes in version 1)
    const bool longMovie = Wide(duration);
    moov.BeginFull("mvhd", longMovie ? 1 : 0, 0);
    moov.Sized(longMovie, 0);
    moov.Sized(longMovie, 0);
    moov.U32(movieTimescale);
    moov.Sized(longMovie, duration);
    moov.U32(0x00010000);
    moov.U16(0x0100);
    moov.Zeros(10);
    Matrix(moov);
    moov.Zeros(24);
    moov.U32(count + 1);
    moov.End();
    std::uint32_t trackId = 0;
    for (const std::unique_ptr<Track>& track : tracks) {
        if (track->samples != 0 || fragmented) {
            BuildTrack(moov, *track, ++trackId, shift, wide);
        }
    }
    if (fragmented) {
        // mvex { trex: track id 4 | default sample description 4 (1) | duration, size, flags 4 each (0) }
        moov.Begin("mvex");
        for (std::uint32_t track = 1; track <= count; ++track) {
            moov.BeginFull("trex", 0, 0);
            moov.U32(track);
            moov.U32(1);
            moov.Zeros(12);
            moov.End();
        }
        moov.End();
    }
    BuildUserData(moov);
    moov.End();
}

void Mp4Writer::BuildTrack(Mp4Boxes& moov, const Track& track, std::uint32_t trackId, std::uint64_t shift,
                           bool wide) const
{
    const Mp4TrackFormat& format = track.format;
    const std::uint64_t duration = fragmented ? 0 : MovieDuration(track);
    const std::uint64_t empty = fragmented ? 0 : ToMovie(track.earliest, track.timescale);
    const bool audio = !IsVideo(format.codec) && format.codec != Mp4Codec::timedText;
    moov.Begin("trak");
    // tkhd (flags: enabled, in the movie): creation, modification | track id 4 | reserved 4 |
    // duration | reserved 8 | layer 2 | alternate group 2 | volume 2 | reserved 2 | matrix 36 |
    // width, height 16.16
    const bool longTrack = Wide(duration);
    moov.BeginFull("tkhd", longTrack ? 1 : 0, 3);
    moov.Sized(longTrack, 0);
    moov.Sized(longTrack, 0);
    moov.U32(trackId);
    moov.U32(0);
    moov.Sized(longTrack, duration);
    moov.Zeros(8);
    moov.U16(0);
    moov.U16(0);
    moov.U16(audio ? 0x0100 : 0);
    moov.U16(0);
    Matrix(moov);
    moov.U32(static_cast<std::uint32_t>(IsVideo(format.codec) ? format.width : 0) << 16);
    moov.U32(static_cast<std::uint32_t>(IsVideo(format.codec) ? format.height : 0) << 16);
    moov.End();
    // edts { elst: count 4 | (segment duration, media time (-1: empty), rate 16.16) ... }: the
    // earliest composition, media time 0, is shown at its time on the movie's clock. In a
    // fragmented file media time 0 is the movie's 0, or the first decoding time where that
    // is earlier: one edit (of the whole track, 0) skips to the movie's 0.
    const bool longEdit = Wide(duration);
    if (!fragmented || track.decodeBase < 0) {
        moov.Begin("edts");
        moov.BeginFull("elst", longEdit ? 1 : 0, 0);
        moov.U32(empty != 0 ? 2 : 1);
        if (empty != 0) {
            moov.Sized(longEdit, empty);
            moov.Sized(longEdit, longEdit ? ~std::uint64_t{0} : 0xFFFFFFFFu);
            moov.U32(0x00010000);
        }
        moov.Sized(longEdit, duration - empty);
        moov.Sized(longEdit, fragmented ? static_cast<std::uint64_t>(-track.decodeBase) : 0);
        moov.U32(0x00010000);
        moov.End();
        moov.End();
    }

    moov.Begin("mdia");
    // mdhd: creation, modification | timescale 4 | duration | language 2 | quality 2
    const bool longMedia = Wide(track.mediaDuration);
    moov.BeginFull("mdhd", longMedia ? 1 : 0, 0);
    moov.Sized(longMedia, 0);
    moov.Sized(longMedia, 0);
    moov.U32(track.timescale);
    moov.Sized(longMedia, track.mediaDuration);
    moov.U16(PackedLanguage(format.language));
    moov.U16(0);
    moov.End();
    // hdlr: pre-defined 4 | handler type 4 | reserved 12 | name (a C string; QuickTime's is counted)
    const char* handler = Mp4SampleEntry::HandlerOf(format.codec);
    const std::string name = IsVideo(format.codec) ? "VideoHandler" : audio ? "SoundHandler" : "SubtitleHandler";
    moov.BeginFull("hdlr", 0, 0);
    if (quickTime) {
        moov.FourCC("mhlr");
    } else {
        moov.U32(0);
    }
    moov.Bytes(ByteSpan(reinterpret_cast<const std::uint8_t*>(handler), 4));
    moov.Zeros(12);
    if (quickTime) {
        moov.U8(static_cast<std::uint8_t>(name.size()));
    }
    moov.Bytes(ByteSpan(reinterpret_cast<const std::uint8_t*>(name.data()), name.size()));
    if (!quickTime) {
        moov.U8(0);
    }
    moov.End();
    moov.Begin("minf");
    if (IsVideo(format.codec)) {
        moov.BeginFull("vmhd", 0, 1); // graphics mode 2 | opcolor 6
        moov.Zeros(8);
    } else if (audio) {
        moov.BeginFull("smhd", 0, 0); // balance 2 | reserved 2
        moov.Zeros(4);
    } else {
        moov.BeginFull("nmhd", 0, 0);
    }
    moov.End();
    // dinf { dref: count 1 { url  (flags 1: the data is in this file) } }
    moov.Begin("dinf");
    moov.BeginFull("dref", 0, 0);
    moov.U32(1);
    moov.BeginFull("url ", 0, 1);
    moov.End();
    moov.End();
    moov.End();
    BuildSampleTable(moov, track, trackId, shift, wide);
    moov.End();
    moov.End();
    if (!format.name.empty()) {
        // udta { name: the track's title as it is }
        moov.Begin("udta");
        moov.Begin("name");
        moov.Bytes(ByteSpan(reinterpret_cast<const std::uint8_t*>(format.name.data()), format.name.size()));
        moov.End();
        moov.End();
    }
    moov.End();
}

void Mp4Writer::BuildSampleTable(Mp4Boxes& moov, const Track& track, std::uint32_t trackId, std::uint64_t shift,
                                 bool wide) const
{
    using ByteOrder::PutUInt32BE;
    moov.Begin("stbl");
    Mp4SampleEntry::Facts facts;
    facts.trackId = trackId;
    facts.largestSample = track.largest;
    const std::uint64_t seconds = std::max<std::uint64_t>(1, track.mediaDuration / track.timescale);
    facts.averageBitrate = static_cast<std::uint32_t>(std::min<std::uint64_t>(track.bytes * 8 / seconds, 0xFFFFFFFFu));
    Mp4SampleEntry::WriteStsd(moov, track.format, facts);
    // stts: count 4 | (sample count 4, duration 4)...
    moov.BeginFull("stts", 0, 0);
    moov.U32(static_cast<std::uint32_t>(track.durations.Count()));
    Entries(moov, track.durations, 8, [](const Run& run, std::uint8_t* bytes) {
        PutUInt32BE(bytes, run.count);
        PutUInt32BE(bytes + 4, run.value);
    });
    moov.End();
    if (track.smallestOffset != track.largestOffset && !fragmented) {
        // ctts version 1: count 4 | (sample count 4, signed offset 4)..., the earliest
        // presentation at media time 0.
        const std::int64_t base = track.earliest - track.firstDecode;
        moov.BeginFull("ctts", 1, 0);
        moov.U32(static_cast<std::uint32_t>(track.offsets.Count()));
        Entries(moov, track.offsets, 8, [base](const Run& run, std::uint8_t* bytes) {
            PutUInt32BE(bytes, run.count);
            PutUInt32BE(bytes + 4, static_cast<std::uint32_t>(static_cast<std::int32_t>(run.value - base)));
        });
        moov.End();
    }
    if (!track.allSync && !fragmented) {
        // stss: count 4 | sample numbers (1-based) 4...
        moov.BeginFull("stss", 0, 0);
        moov.U32(static_cast<std::uint32_t>(track.syncSamples.Count()));
        Entries(moov, track.syncSamples, 4, [](std::uint32_t sample, std::uint8_t* bytes) { PutUInt32BE(bytes, sample); });
        moov.End();
    }
    // stsc: count 4 | (first chunk 4, samples per chunk 4, sample description 4)...
    moov.BeginFull("stsc", 0, 0);
    moov.U32(static_cast<std::uint32_t>(track.chunkRuns.Count()));
    Entries(moov, track.chunkRuns, 12, [](const ChunkRun& run, std::uint8_t* bytes) {
        PutUInt32BE(bytes, run.firstChunk);
        PutUInt32BE(bytes + 4, run.samples);
        PutUInt32BE(bytes + 8, 1);
    });
    moov.End();
    // stsz: sample size 4 (0: each its own) | count 4 | [sizes 4...]
    moov.BeginFull("stsz", 0, 0);
    moov.U32(track.pcmFrame);
    moov.U32(static_cast<std::uint32_t>(fragmented ? 0 : track.samples));
    if (track.pcmFrame == 0) {
        Entries(moov, track.sizes, 4, [](std::uint32_t size, std::uint8_t* bytes) { PutUInt32BE(bytes, size); });
    }
    moov.End();
    // stco / co64: count 4 | offsets of 4 / 8 bytes
    moov.BeginFull(wide ? "co64" : "stco", 0, 0);
    moov.U32(static_cast<std::uint32_t>(track.chunkOffsets.Count()));
    if (wide) {
        Entries(moov, track.chunkOffsets, 8, [shift](std::uint64_t offset, std::uint8_t* bytes) {
            std::uint8_t value[8];
            ByteOrder::UInt64ToBytesBE(offset + shift, value);
            std::copy(value, value + 8, bytes);
        });
    } else {
        Entries(moov, track.chunkOffsets, 4, [shift](std::uint64_t offset, std::uint8_t* bytes) {
            PutUInt32BE(bytes, static_cast<std::uint32_t>(offset + shift));
        });
    }
    moov.End();
    moov.End();
}

void Mp4Writer::BuildUserData(Mp4Boxes& moov) const
{
    if (chapters.empty() && tags.empty()) {
        return;
    }
    moov.Begin("udta");
    if (!chapters.empty()) {
        // chpl (version 1): reserved 4 | count 1 | (start in 100 ns 8 | title length 1 | title)...
        const std::size_t count = std::min(chapters.size(), maxChapters);
        moov.BeginFull("chpl", 1, 0);
        moov.U32(0);
        moov.U8(static_cast<std::uint8_t>(count));
        for (std::size_t i = 0; i < count; ++i) {
            const Chapter& chapter = chapters[i];
            moov.U64(static_cast<std::uint64_t>(std::max<std::int64_t>(0, chapter.start)) * 10);
            const std::size_t length = std::min<std::size_t>(chapter.title.size(), 255);
            moov.U8(static_cast<std::uint8_t>(length));
            moov.Bytes(ByteSpan(reinterpret_cast<const std::uint8_t*>(chapter.title.data()), length));
        }
        moov.End();
    }
    if (!tags.empty()) {
        // meta (version 0) { hdlr: pre-defined 4 | 'mdir' | 'appl' | reserved 8 | name "" } { ilst }
        moov.BeginFull("meta", 0, 0);
        moov.BeginFull("hdlr", 0, 0);
        moov.U32(0);
        moov.FourCC("mdir");
        moov.FourCC("appl");
        moov.Zeros(9);
        moov.End();
        moov.Begin("ilst");
        for (const auto& tag : tags) {
            for (const auto& key : itemKeys) {
                if (tag.first == key.key) {
                    moov.Begin(key.item);
                    moov.Begin("data");
                    moov.U32(1);
                    moov.U32(0);
                    moov.Bytes(ByteSpan(reinterpret_cast<const std::uint8_t*>(tag.second.data()), tag.second.size()));
                    moov.End();
                    moov.End();
                }
            }
        }
        moov.End();
        moov.End();
    }
    moov.End();
}

} // namespace Ravik
