/*
 * Writes the same two-track recording with each Mp4Writer layout under test and rebuilds every
 * sample's place and time from the finished bytes. Samples makes the input, WriteFile runs the
 * writer through its whole sequence, and Children and Find walk the boxes. The tests decode the
 * tables themselves, without a demuxer, and compare them with the input converted by Ticks. One
 * covers an index in front of the media data, the other fragments. Samples are matched by their
 * index within a track, so order counts as much as content.
 */
#include "container/Mp4Writer.h"

#include "support/FlvBuilder.h"
#include "support/TempDir.h"
#include "util/ByteOrder.h"
#include "util/OutputFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace Ravik {
namespace {

using ByteOrder::ReadUInt32BE;
using ByteOrder::ReadUInt64BE;

// A box of a file: type, where its content begins and where it ends.
struct Box {
    // Left empty when Find has no match, which the tests use to check that a table is absent.
    std::string type;
    std::size_t content = 0;
    std::size_t end = 0;
};

// Lists the boxes that lie directly between from and to. A malformed size records a failure and
// ends the walk, and the boxes read so far are returned.
std::vector<Box> Children(const ByteVector& bytes, std::size_t from, std::size_t to)
{
    std::vector<Box> boxes;
    while (to - from >= 8) {
        std::uint64_t size = ReadUInt32BE(bytes.data() + from);
        std::size_t header = 8;
        // A size of 1 means that the real size is a 64-bit number behind the type, which makes the
        // header 16 bytes long.
        if (size == 1) {
            size = ReadUInt64BE(ByteSpan(bytes), from + 8);
            header = 16;
        }
        // A size below the header, such as 0, would keep the walk from advancing. One beyond the
        // parent would take from past to, and the unsigned difference in the loop condition would
        // wrap.
        if (size < header || size > to - from) {
            ADD_FAILURE() << "a box runs past its parent at " << from;
            break;
        }
        boxes.push_back({std::string(bytes.begin() + from + 4, bytes.begin() + from + 8), from + header,
                         from + static_cast<std::size_t>(size)});
        from += static_cast<std::size_t>(size);
    }
    EXPECT_EQ(from, to) << "boxes end where their parent does";
    return boxes;
}

// The first box of a path of types below parent ("mdia/minf/stbl/stsz").
Box Find(const ByteVector& bytes, const Box& parent, const std::string& path)
{
    Box at = parent;
    std::size_t start = 0;
    while (start < path.size()) {
        // For the last name of the path find returns npos, which min turns into the end of the
        // string; start then passes the end and the loop stops.
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string type = path.substr(start, slash - start);
        const std::vector<Box> children = Children(bytes, at.content, at.end);
        const auto found = std::find_if(children.begin(), children.end(), [&](const Box& box) { return box.type == type; });
        if (found == children.end()) {
            return Box{};
        }
        at = *found;
        start = slash + 1;
    }
    return at;
}

std::uint32_t U32(const ByteVector& bytes, std::size_t at) { return ReadUInt32BE(bytes.data() + at); }

struct Sample {
    int track;
    std::int64_t decode; // µs
    std::int64_t presentation;
    bool key;
    ByteVector data;
};

// Ten pictures of 40 ms, pictures 1, 4, 7 shown after the next (a B-frame order), a key
// frame every fifth; 23 AAC frames of 23 ms at 44.1 kHz. Each sample's bytes are its own.
std::vector<Sample> Samples()
{
    std::vector<Sample> samples;
    for (int i = 0; i < 10; ++i) {
        const std::int64_t decode = 40000 * i;
        // Picture 1 is decoded at 40000 and shown at 160000, picture 2 is decoded at 80000 and
        // shown at 120000. Sizes and fill bytes differ from sample to sample, so a wrong offset
        // shows up in the data.
        samples.push_back({0, decode, decode + (i % 3 == 1 ? 120000 : 40000), i % 5 == 0,
                           ByteVector(static_cast<std::size_t>(100 + i), static_cast<std::uint8_t>(i + 1))});
    }
    for (int i = 0; i < 23; ++i) {
        samples.push_back({1, 100000 + 23000 * i, 100000 + 23000 * i, true,
                           ByteVector(static_cast<std::size_t>(10 + i), static_cast<std::uint8_t>(0x80 + i))});
    }
    // Interleaves the tracks by decoding time, the order in which the writer gets them. The order
    // within a track is unchanged, and the comparisons by index depend on that.
    std::stable_sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.decode < b.decode; });
    return samples;
}

// Rounds to the nearest tick, for times that are not negative. At 44100 Hz, 100000 µs is 4410
// ticks, 123000 is 5424 and 146000 is 6439, so equal steps of 23 ms last 1014 or 1015 ticks.
std::int64_t Ticks(std::int64_t microseconds, std::int64_t rate) { return (microseconds * rate * 2 + 1000000) / 2000000; }

// Runs one recording from the first stream to the closed file and returns its bytes. Streams are
// added and room is reserved before Start, and the file is read only after Finish and Close.
ByteVector WriteFile(const std::string& path, Mp4Writer::Layout layout, std::uint64_t room, bool& moved)
{
    OutputFile output(path);
    Mp4Writer writer(output, false, layout);
    Mp4TrackFormat video;
    video.codec = Mp4Codec::h264;
    // An avcC record with no SPS and no PPS: the samples are filler bytes that nothing here
    // decodes.
    video.config = {1, 0x42, 0, 0x1E, 0xFF, 0xE0, 0};
    video.width = 64;
    video.height = 48;
    Mp4TrackFormat audio;
    audio.codec = Mp4Codec::aac;
    audio.config = {0x12, 0x10};
    audio.sampleRate = 44100;
    audio.channels = 2;
    // The returned numbers have to match Sample::track, which is passed to Write as the stream.
    EXPECT_EQ(writer.AddStream(video), 0);
    EXPECT_EQ(writer.AddStream(audio), 1);
    writer.Reserve(room);
    writer.Start();
    for (const Sample& sample : Samples()) {
        writer.Write(sample.track, ByteSpan(sample.data), sample.decode, sample.presentation, 0, sample.key);
    }
    writer.Finish();
    output.Close();
    // Decoding times rise within each track, so the writer has no reason to adjust one.
    EXPECT_EQ(writer.MovedTimes(), 0u);
    moved = writer.IndexMoved();
    return Ravik::Test::ReadFile(path);
}

// Every sample where the chunk tables say, its decoding time from the durations, its
// presentation from the composition offsets and the edit list, the key frames listed;
// with room in front for the index and with none (a gap opened at the start).
TEST(Mp4WriterTest, TheIndexInFrontHasEverySampleAtItsTime)
{
    for (const std::uint64_t room : {std::uint64_t{64 * 1024}, std::uint64_t{0}}) {
        SCOPED_TRACE(room);
        Ravik::Test::TempDir dir;
        bool moved = false;
        const ByteVector file = WriteFile(dir.File("out.mp4"), Mp4Writer::Layout::indexAtFront, room, moved);
        // 64 KiB holds this small index, so the media data stays in place; with no room it has to
        // move. The order of boxes checked below is the same for both.
        EXPECT_EQ(moved, room == 0);
        const std::vector<Box> top = Children(file, 0, file.size());
        std::vector<std::string> types;
        for (const Box& box : top) {
            types.push_back(box.type);
        }
        ASSERT_EQ(types, (std::vector<std::string>{"ftyp", "moov", "free", "mdat"}));
        std::vector<Box> traks;
        for (const Box& box : Children(file, top[1].content, top[1].end)) {
            if (box.type == "trak") {
                traks.push_back(box);
            }
        }
        ASSERT_EQ(traks.size(), 2u);
        for (int track = 0; track < 2; ++track) {
            SCOPED_TRACE(track);
            std::vector<Sample> expected;
            for (const Sample& sample : Samples()) {
                if (sample.track == track) {
                    expected.push_back(sample);
                }
            }
            const Box& trak = traks[static_cast<std::size_t>(track)];
            // In a version 0 mdhd the timescale follows version and flags and two 4-byte dates,
            // hence offset 12.
            const std::int64_t rate = U32(file, Find(file, trak, "mdia/mdhd").content + 12);
            EXPECT_EQ(rate, track == 0 ? 1000000 : 44100);
            const Box stbl = Find(file, trak, "mdia/minf/stbl");
            // Offsets from stco and stsc, sizes from stsz.
            const Box stco = Find(file, stbl, "stco");
            const Box stsc = Find(file, stbl, "stsc");
            const Box stsz = Find(file, stbl, "stsz");
            ASSERT_EQ(U32(file, stsz.content + 8), expected.size());
            std::vector<std::uint64_t> offsets;
            const std::uint32_t chunks = U32(file, stco.content + 4);
            const std::uint32_t runs = U32(file, stsc.content + 4);
            // An stsc entry holds for all chunks from its first chunk up to that of the next
            // entry. Chunks are numbered from 1, so the stco entry of chunk 1 is at 4 + 4, right
            // behind the count.
            for (std::uint32_t chunk = 1, run = 0; chunk <= chunks; ++chunk) {
                while (run + 1 < runs && U32(file, stsc.content + 8 + 12 * (run + 1)) <= chunk) {
                    ++run;
                }
                std::uint64_t at = U32(file, stco.content + 4 + 4 * chunk);
                for (std::uint32_t i = 0; i < U32(file, stsc.content + 8 + 12 * run + 4); ++i) {
                    offsets.push_back(at);
                    // The offset was pushed just before, so size() is already one past this
                    // sample's index; the - 4 steps back to its own stsz entry.
                    at += U32(file, stsz.content + 12 + 4 * offsets.size() - 4);
                }
            }
            ASSERT_EQ(offsets.size(), expected.size());
            // Decoding times from stts, composition offsets from ctts (version 1, signed).
            std::vector<std::int64_t> decode;
            const Box stts = Find(file, stbl, "stts");
            std::int64_t time = 0;
            // Each stts entry is a count and a duration. The first sample is at 0, and the
            // duration of the last one is added but not checked.
            for (std::uint32_t entry = 0; entry < U32(file, stts.content + 4); ++entry) {
                for (std::uint32_t i = 0; i < U32(file, stts.content + 8 + 8 * entry); ++i) {
                    decode.push_back(time);
                    time += U32(file, stts.content + 12 + 8 * entry);
                }
            }
            std::vector<std::int64_t> composition = decode;
            const Box ctts = Find(file, stbl, "ctts");
            EXPECT_EQ(ctts.type.empty(), track == 1) << "audio has no composition offsets";
            // For audio the box is missing and the loop does not run, which leaves composition
            // equal to decode. For video, sample runs on across the entries, since each covers a
            // run of pictures with one offset.
            for (std::size_t entry = 0, sample = 0; !ctts.type.empty() && entry < U32(file, ctts.content + 4); ++entry) {
                EXPECT_EQ(file[ctts.content], 1);
                for (std::uint32_t i = 0; i < U32(file, ctts.content + 8 + 8 * entry); ++i) {
                    composition[sample++] += static_cast<std::int32_t>(U32(file, ctts.content + 12 + 8 * entry));
                }
            }
            ASSERT_EQ(decode.size(), expected.size());
            // The edit list: an empty edit up to the earliest presentation, then media time 0.
            const Box elst = Find(file, trak, "edts/elst");
            std::int64_t earliest = expected.front().presentation;
            for (const Sample& sample : expected) {
                earliest = std::min(earliest, sample.presentation);
            }
            ASSERT_EQ(U32(file, elst.content + 4), 2u);
            // Entries of a version 0 elst take 12 bytes: duration, media time and rate. The first
            // lasts until the earliest presentation, 40000 for the video and 100000 for the audio;
            // its media time of all ones is -1, an empty edit. Offset 24 is the media time of the
            // second.
            EXPECT_EQ(U32(file, elst.content + 8), earliest); // the movie counts in µs
            EXPECT_EQ(U32(file, elst.content + 12), 0xFFFFFFFFu);
            EXPECT_EQ(U32(file, elst.content + 24), 0u);
            const std::int64_t firstTicks = Ticks(expected.front().decode, rate);
            for (std::size_t i = 0; i < expected.size(); ++i) {
                const Sample& sample = expected[i];
                EXPECT_EQ(U32(file, stsz.content + 12 + 4 * i), sample.data.size());
                // Has to stop the test here, because the comparison below would read past the end
                // of the file.
                ASSERT_LE(offsets[i] + sample.data.size(), file.size());
                EXPECT_TRUE(std::equal(sample.data.begin(), sample.data.end(), file.begin() + static_cast<std::ptrdiff_t>(offsets[i])))
                    << "sample " << i;
                // Media time begins at the track's first sample, so its ticks are subtracted. Both
                // times are rounded before the subtraction: the second audio frame is expected at
                // 5424 - 4410 = 1014.
                EXPECT_EQ(decode[i], Ticks(sample.decode, rate) - firstTicks) << i;
                // Picture 1 is decoded at 40000 and has an offset of 80000, which gives 120000:
                // its presentation at 160000 less the earliest at 40000.
                EXPECT_EQ(composition[i], Ticks(sample.presentation, rate) - Ticks(earliest, rate)) << i;
            }
            const Box stss = Find(file, stbl, "stss");
            if (track == 0) {
                // Sync samples are numbered from 1, so pictures 0 and 5 are listed as 1 and 6.
                ASSERT_EQ(U32(file, stss.content + 4), 2u);
                EXPECT_EQ(U32(file, stss.content + 8), 1u);
                EXPECT_EQ(U32(file, stss.content + 12), 6u);
            } else {
                EXPECT_TRUE(stss.type.empty()) << "every audio frame is a sync sample";
            }
        }
    }
}

// A fragment per key frame of the video: each traf's base time and durations give the
// samples' decoding times, its data offset their bytes.
TEST(Mp4WriterTest, FragmentsHoldEverySampleAtItsTime)
{
    Ravik::Test::TempDir dir;
    bool moved = false;
    const ByteVector file = WriteFile(dir.File("live.mp4"), Mp4Writer::Layout::fragmented, 0, moved);
    const std::vector<Box> top = Children(file, 0, file.size());
    std::vector<std::string> types;
    for (const Box& box : top) {
        types.push_back(box.type);
    }
    // The key frames are pictures 0 and 5, hence two pairs of moof and mdat.
    ASSERT_EQ(types, (std::vector<std::string>{"ftyp", "moov", "moof", "mdat", "moof", "mdat"}));
    EXPECT_FALSE(Find(file, top[1], "mvex/trex").type.empty());
    std::map<int, std::vector<std::pair<std::int64_t, std::size_t>>> found; // track: decoding time, offset
    std::map<int, std::vector<std::uint32_t>> offsets;
    for (const std::size_t fragment : {std::size_t{2}, std::size_t{4}}) {
        const Box& moof = top[fragment];
        for (const Box& traf : Children(file, moof.content, moof.end)) {
            if (traf.type != "traf") {
                continue;
            }
            // Track ids in the file start at 1, the tests' track numbers at 0.
            const int track = static_cast<int>(U32(file, Find(file, traf, "tfhd").content + 4)) - 1;
            const Box tfdt = Find(file, traf, "tfdt");
            std::int64_t time = static_cast<std::int64_t>(ReadUInt64BE(ByteSpan(file), tfdt.content + 4));
            const Box trun = Find(file, traf, "trun");
            const std::uint32_t flags = U32(file, trun.content) & 0xFFFFFF;
            // 0x100 and 0x200 announce a duration and a size per sample. The field positions below
            // count on both being there, so the test stops without them.
            ASSERT_EQ(flags & 0x300, 0x300u) << "every sample's duration and size";
            const bool withFlags = (flags & 0x400) != 0;
            const bool withOffsets = (flags & 0x800) != 0;
            EXPECT_EQ(withFlags, track == 0) << "the audio's flags are the traf's default";
            // The data offset counts from the first byte of the moof, which is its 8-byte header
            // before content.
            std::size_t at = moof.content - 8 + U32(file, trun.content + 8);
            std::size_t field = trun.content + 12;
            for (std::uint32_t i = 0; i < U32(file, trun.content + 4); ++i) {
                found[track].push_back({time, at});
                time += U32(file, field);
                at += U32(file, field + 4);
                if (withOffsets) {
                    // The fields of a sample come in the order duration, size, flags, composition
                    // offset. The last is therefore at 12 with flags and at 8 without; a sample
                    // with all four takes 16 bytes.
                    offsets[track].push_back(U32(file, field + (withFlags ? 12 : 8)));
                }
                field += 8 + (withFlags ? 4 : 0) + (withOffsets ? 4 : 0);
            }
        }
    }
    for (int track = 0; track < 2; ++track) {
        SCOPED_TRACE(track);
        std::vector<Sample> expected;
        for (const Sample& sample : Samples()) {
            if (sample.track == track) {
                expected.push_back(sample);
            }
        }
        const std::int64_t rate = track == 0 ? 1000000 : 44100;
        ASSERT_EQ(found[track].size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const Sample& sample = expected[i];
            // No first time is subtracted here, unlike with the index in front: the base time
            // keeps the track's own start, so the first audio frame is at 4410.
            EXPECT_EQ(found[track][i].first, Ticks(sample.decode, rate)) << i;
            EXPECT_TRUE(std::equal(sample.data.begin(), sample.data.end(),
                                   file.begin() + static_cast<std::ptrdiff_t>(found[track][i].second))) << i;
            if (track == 0) {
                // The video counts in microseconds, so the offset needs no conversion: 120000 for
                // picture 1 and 40000 for picture 0.
                EXPECT_EQ(offsets[track][i], sample.presentation - sample.decode) << i;
            }
        }
    }
}

} // namespace
} // namespace Ravik
