/*
 * Writes Matroska files through MatroskaFile, reads them back from disk and checks the parsed EBML
 * tree and block list. A test hands Write() a lambda that fills the file; a track must be added
 * before its blocks, since AddTrack() returns the number they are filed under. Write() then
 * finishes the file and returns its bytes with the elements found in them. Times go in as
 * nanoseconds and come back from blocks as ticks of the TimestampScale, so 40000000 reads as 40 at
 * a scale of 1000000.
 */
#include "container/MatroskaFile.h"

#include "container/MatroskaIds.h"
#include "support/FlvBuilder.h"
#include "support/MatroskaDump.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace Ravik {
namespace {

using namespace MatroskaIds;
using Ravik::Test::EbmlElement;

MatroskaTrack Video()
{
    MatroskaTrack track;
    track.type = videoTrack;
    track.codecId = "V_VP8";
    track.pixelWidth = 64;
    track.pixelHeight = 48;
    return track;
}

MatroskaTrack Audio()
{
    MatroskaTrack track;
    track.type = audioTrack;
    track.codecId = "A_AC3";
    track.samplingFrequency = 48000;
    track.channels = 2;
    return track;
}

// The parsed elements are read with the help of the file's bytes, so both travel together. The
// Segment is the second top-level element, behind the EBML header; at() throws if the file holds
// less.
struct Written {
    ByteVector file;
    std::vector<EbmlElement> top;
    const EbmlElement& Segment() const { return top.at(1); }
};

// The inner scope destroys the MatroskaFile before the file is read, while the temporary directory
// lives on until the bytes are in memory. Finish() runs here even when fill has called it already,
// so a second call must leave the file as it is.
template <class Fill>
Written Write(Fill fill)
{
    Ravik::Test::TempDir dir;
    {
        MatroskaFile file(dir.File("out.mkv"));
        fill(file);
        file.Finish();
    }
    Written written;
    written.file = Ravik::Test::ReadFile(dir.File("out.mkv"));
    written.top = Ravik::Test::ReadEbml(written.file);
    return written;
}

// One repeated byte makes a frame easy to tell from its neighbours. Seeds wrap after 256, so in a
// run of 300 frames the block's time has to be checked as well.
ByteVector Frame(std::uint8_t seed, std::size_t size = 10)
{
    return ByteVector(size, seed);
}

TEST(MatroskaFileTest, BlocksKeepTheirTimesAndTheSegmentIsComplete)
{
    const Written written = Write([](MatroskaFile& file) {
        const int video = file.AddTrack(Video());
        const int audio = file.AddTrack(Audio());
        for (int i = 0; i < 300; ++i) {
            // Frames decoded in one order, shown in another, across many clusters.
            const std::int64_t shown = (i % 3 == 1 ? i + 2 : i % 3 == 2 ? i - 1 : i) * 40;
            file.AddBlock(video, shown * 1000000, i % 50 == 0, Frame(static_cast<std::uint8_t>(i), 3000));
            file.AddBlock(audio, std::int64_t{i} * 32 * 1000000, true, Frame(0xA0));
        }
    });
    ASSERT_EQ(written.top.size(), 2u);
    EXPECT_EQ(written.top[0].id, ebml);
    const EbmlElement& segment = written.Segment();
    ASSERT_EQ(segment.id, MatroskaIds::segment);
    // The Segment's size must be the real one and reach exactly to the end of the file.
    EXPECT_EQ(segment.dataOffset + segment.size, written.file.size());

    const EbmlElement* info = segment.Child(MatroskaIds::info);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(Ravik::Test::EbmlUInt(written.file, *info->Child(timestampScale)), 1000000u);
    ASSERT_NE(info->Child(duration), nullptr);
    // The latest picture is frame 298, shown at 300 * 40 = 12000 ms; the audio ends earlier, its
    // last block being at 299 * 32 = 9568. One average frame interval is added for the last
    // picture: 12000 / 299 is an integer division and gives 40, so 12040 is expected.
    EXPECT_DOUBLE_EQ(Ravik::Test::EbmlFloat(written.file, *info->Child(duration)), 12000 + 12000 / 299);

    const auto blocks = Ravik::Test::MatroskaBlocks(written.file, segment);
    ASSERT_EQ(blocks.size(), 600u);
    for (int i = 0; i < 300; ++i) {
        // Blocks stay in the order of the AddBlock() calls, not of their times: video frame i is
        // at 2 * i and the audio block added after it at 2 * i + 1.
        const auto& video = blocks[static_cast<std::size_t>(2 * i)];
        // Frames 0 to 3 give 0, 120, 40 and 120 ms, so times step backwards within the track and
        // must still be read back exactly.
        const std::int64_t shown = (i % 3 == 1 ? i + 2 : i % 3 == 2 ? i - 1 : i) * 40;
        EXPECT_EQ(video.track, 1u);
        EXPECT_EQ(video.time, static_cast<std::uint64_t>(shown)) << i;
        EXPECT_EQ(video.key, i % 50 == 0);
        EXPECT_EQ(video.data, Frame(static_cast<std::uint8_t>(i), 3000));
        EXPECT_EQ(blocks[static_cast<std::size_t>(2 * i + 1)].time, static_cast<std::uint64_t>(i * 32));
    }
    EXPECT_GT(segment.Children(cluster).size(), 5u);
}

TEST(MatroskaFileTest, SeekHeadAndCuesPointAtWhatTheyName)
{
    const Written written = Write([](MatroskaFile& file) {
        const int video = file.AddTrack(Video());
        for (int i = 0; i < 100; ++i) {
            file.AddBlock(video, std::int64_t{i} * 40000000, i % 25 == 0, Frame(1, 2000));
        }
        // Added in reverse on purpose for the check below: the chapters must come out sorted by
        // time, "One" at 0 before "Two" at 1 s.
        file.AddChapter(1000000000, "Two");
        file.AddChapter(0, "One");
        file.AddTag("TITLE", "A title");
    });
    const EbmlElement& segment = written.Segment();
    const EbmlElement* seekHead = segment.Child(MatroskaIds::seekHead);
    ASSERT_NE(seekHead, nullptr);
    std::vector<std::uint32_t> found;
    for (const EbmlElement* entry : seekHead->Children(seek)) {
        const ByteVector id = Ravik::Test::EbmlBinary(written.file, *entry->Child(seekId));
        const std::uint64_t position = Ravik::Test::EbmlUInt(written.file, *entry->Child(seekPosition));
        const EbmlElement* target = nullptr;
        for (const EbmlElement& child : segment.children) {
            // Seek positions count from the first data byte of the Segment, not from the start of
            // the file, and name the first byte of an element's id.
            if (child.offset == segment.dataOffset + position) {
                target = &child;
            }
        }
        ASSERT_NE(target, nullptr);
        // The id is stored as raw bytes, highest first; joining them gives the number the parser
        // reports for the element found at that position.
        std::uint32_t named = 0;
        for (std::uint8_t byte : id) {
            named = (named << 8) | byte;
        }
        EXPECT_EQ(target->id, named);
        found.push_back(named);
    }
    // The order of the entries is fixed as well, and the clusters have none.
    EXPECT_EQ(found, (std::vector<std::uint32_t>{info, tracks, cues, chapters, tags}));

    const auto blocks = Ravik::Test::MatroskaBlocks(written.file, segment);
    const EbmlElement* index = segment.Child(cues);
    ASSERT_NE(index, nullptr);
    const auto points = index->Children(cuePoint);
    // Only key frames are indexed: frames 0, 25, 50 and 75 of the 100, which at 40 ms each lie at
    // 0, 1000, 2000 and 3000 ms. Hence the i * 1000 below.
    ASSERT_EQ(points.size(), 4u);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const EbmlElement* positions = points[i]->Child(cueTrackPositions);
        // A cue finds its block in two steps with different bases: the cluster's position counts
        // from the Segment's data, the block's relative position from that cluster's data, past
        // the cluster's own id and size.
        const std::uint64_t clusterAt
            = segment.dataOffset + Ravik::Test::EbmlUInt(written.file, *positions->Child(cueClusterPosition));
        const EbmlElement* clusterElement = nullptr;
        for (const EbmlElement* candidate : segment.Children(cluster)) {
            if (candidate->offset == clusterAt) {
                clusterElement = candidate;
            }
        }
        ASSERT_NE(clusterElement, nullptr);
        const std::size_t blockAt = clusterElement->dataOffset
                                    + Ravik::Test::EbmlUInt(written.file, *positions->Child(cueRelativePosition));
        const auto block = std::find_if(blocks.begin(), blocks.end(), [&](const auto& b) { return b.offset == blockAt; });
        ASSERT_NE(block, blocks.end());
        EXPECT_TRUE(block->key);
        EXPECT_EQ(block->time, i * 1000);
        EXPECT_EQ(Ravik::Test::EbmlUInt(written.file, *points[i]->Child(cueTime)), i * 1000);
    }

    const auto atoms = segment.Child(chapters)->Child(editionEntry)->Children(chapterAtom);
    ASSERT_EQ(atoms.size(), 2u);
    EXPECT_EQ(Ravik::Test::EbmlString(written.file, *atoms[0]->Child(chapterDisplay)->Child(chapString)), "One");
    // Chapter times are plain nanoseconds, not ticks of the TimestampScale.
    EXPECT_EQ(Ravik::Test::EbmlUInt(written.file, *atoms[1]->Child(chapterTimeStart)), 1000000000u);
    const EbmlElement* simple = segment.Child(tags)->Child(tag)->Child(simpleTag);
    EXPECT_EQ(Ravik::Test::EbmlString(written.file, *simple->Child(tagString)), "A title");
}

// The first cluster decides the clock: offsets within a millisecond give a finer scale,
// and an earliest time before 0 moves every time (chapters too) by the same amount.
TEST(MatroskaFileTest, FirstClusterChoosesScaleAndShift)
{
    struct Case {
        std::vector<std::int64_t> times; // ns
        std::uint64_t scale;
        std::int64_t shift;
    };
    // Whole milliseconds keep the scale at 1000000, even where all times are multiples of 40 ms.
    // 33500000 needs half a millisecond: at 500000 it is tick 67, and 66000000 is tick 132. In the
    // last case the shift of 7 turns the times into 0 and 33366674, which only the finest scale is
    // expected to carry.
    const Case cases[] = {
        {{0, 40000000, 80000000}, 1000000, 0},
        {{-500000000, -460000000, 0}, 1000000, 500000000},
        {{0, 33500000, 66000000}, 500000, 0},
        {{1000, 33367000, 66733000}, 1000, 0},
        {{-7, 33366667}, 1, 7},
    };
    for (const Case& c : cases) {
        // Starting values that no case expects, so results that were never stored fail the checks.
        std::int64_t shift = -1;
        std::uint64_t scale = 0;
        const Written written = Write([&](MatroskaFile& file) {
            const int audio = file.AddTrack(Audio());
            for (std::int64_t time : c.times) {
                file.AddBlock(audio, time, true, Frame(2));
            }
            file.AddChapter(c.times.front(), "Start");
            // The clock is settled by the first cluster, and these few blocks may still be waiting
            // for theirs; finishing first makes both values final before they are read.
            file.Finish();
            shift = file.Shift();
            scale = file.TimestampScale();
        });
        EXPECT_EQ(scale, c.scale);
        EXPECT_EQ(shift, c.shift);
        const EbmlElement& segment = written.Segment();
        EXPECT_EQ(Ravik::Test::EbmlUInt(written.file, *segment.Child(info)->Child(timestampScale)), c.scale);
        const auto blocks = Ravik::Test::MatroskaBlocks(written.file, segment);
        ASSERT_EQ(blocks.size(), c.times.size());
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            // Ticks times scale must give back the shifted time to the nanosecond: the chosen
            // scale may not round any of these times.
            EXPECT_EQ(static_cast<std::int64_t>(blocks[i].time * c.scale), c.times[i] + c.shift);
        }
        EXPECT_EQ(Ravik::Test::EbmlUInt(written.file, *segment.Child(chapters)->Child(editionEntry)->Child(chapterAtom)
                                                   ->Child(chapterTimeStart)),
                  static_cast<std::uint64_t>(c.times.front() + c.shift));
    }
}

// The track list stands ahead of the clusters, so a track added after 200 frames must fit into
// room set aside for it. One that does not fit is refused with the number 0, and the file keeps
// the tracks it has.
TEST(MatroskaFileTest, LateTracksAndTimedBlocksFitTheRoomKept)
{
    const Written written = Write([](MatroskaFile& file) {
        const int video = file.AddTrack(Video());
        for (int i = 0; i < 200; ++i) {
            file.AddBlock(video, std::int64_t{i} * 40000000, i % 25 == 0, Frame(3, 1000));
        }
        MatroskaTrack text;
        text.type = subtitleTrack;
        text.codecId = "S_TEXT/UTF8";
        text.language = "pt-BR";
        const int subtitles = file.AddTrack(text);
        // A failed ASSERT leaves only this lambda; Write() still finishes the file and the checks
        // after it run.
        ASSERT_EQ(subtitles, 2);
        // The last picture is at 199 * 40 = 7960 ms, so this block's time lies behind what has
        // already been added; it must keep its 7000 ms and its duration.
        file.AddTimedBlock(subtitles, 7000000000, 2500000000, StringToBytes("Hello"));
        MatroskaTrack huge = Audio();
        // 8000 bytes of private data are more than the room left, while the short text entry
        // before it still fits.
        huge.codecPrivate.assign(8000, 0);
        EXPECT_EQ(file.AddTrack(huge), 0);
    });
    const EbmlElement& segment = written.Segment();
    const auto entries = segment.Child(tracks)->Children(trackEntry);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(Ravik::Test::EbmlString(written.file, *entries[1]->Child(codecId)), "S_TEXT/UTF8");
    EXPECT_EQ(Ravik::Test::EbmlString(written.file, *entries[1]->Child(languageBcp47)), "pt-BR");
    const auto blocks = Ravik::Test::MatroskaBlocks(written.file, segment);
    const auto text = std::find_if(blocks.begin(), blocks.end(), [](const auto& b) { return b.track == 2; });
    ASSERT_NE(text, blocks.end());
    EXPECT_EQ(text->time, 7000u);
    EXPECT_EQ(text->duration, 2500);
    EXPECT_EQ(text->data, StringToBytes("Hello"));
}

} // namespace
} // namespace Ravik

namespace Ravik {
namespace {

// Readers take a track's CodecDelay off its blocks' times, rounded to whole ticks: the
// blocks carry it added the same way, and it does not make the scale finer.
TEST(MatroskaFileTest, CodecDelayIsAddedInWholeTicks)
{
    const Written written = Write([](MatroskaFile& file) {
        MatroskaTrack opus = Audio();
        opus.codecId = "A_OPUS";
        // 6.5 ms rounds to 7 ticks, so the blocks at 0 and 20 ms are stored as 7 and 27. If the
        // delay counted when the scale is chosen, the half millisecond would ask for 500000.
        opus.codecDelay = 6500000;
        const int audio = file.AddTrack(opus);
        file.AddBlock(audio, 0, true, Frame(1));
        file.AddBlock(audio, 20000000, true, Frame(2));
    });
    const EbmlElement& segment = written.Segment();
    EXPECT_EQ(Ravik::Test::EbmlUInt(written.file, *segment.Child(info)->Child(timestampScale)), 1000000u);
    const auto blocks = Ravik::Test::MatroskaBlocks(written.file, segment);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].time, 7u);
    EXPECT_EQ(blocks[1].time, 27u);
}

} // namespace
} // namespace Ravik

namespace Ravik {
namespace {

MatroskaTrack Text()
{
    MatroskaTrack track;
    track.type = subtitleTrack;
    track.codecId = "S_TEXT/UTF8";
    return track;
}

// 24 s of pictures in clusters of a second; with blocks of a subtitle track inserted at
// the given frames (time, duration in ms; text).
struct Late {
    int atFrame;
    std::int64_t time;
    std::int64_t duration;
    const char* text;
};

// Both tracks exist in either variant, so the files differ only by the hold and the late blocks.
// The hold spans 10 s; the pictures add up to 600 * 5000 = 3000000 bytes, far below the second
// limit, so the time alone decides which clusters are let go.
Written HeldFile(bool hold, const std::vector<Late>& late)
{
    return Write([hold, &late](MatroskaFile& file) {
        const int video = file.AddTrack(Video());
        const int text = file.AddTrack(Text());
        if (hold) {
            file.HoldClusters(std::int64_t{10000} * 1000000, 64 * 1024 * 1024);
        }
        for (int i = 0; i < 600; ++i) {
            file.AddBlock(video, std::int64_t{i} * 40 * 1000000, i % 25 == 0,
                          Frame(static_cast<std::uint8_t>(i), 5000));
            // A late block goes in right after the picture of its frame number, so it is late by i
            // * 40 minus its own time: at frame 300, 12000 - 3020 ms.
            for (const Late& block : late) {
                if (block.atFrame == i) {
                    file.InsertTimedBlock(text, block.time * 1000000, block.duration * 1000000,
                                          StringToBytes(block.text));
                }
            }
        }
    });
}

// Held clusters change no byte of the file; a block known late joins the cluster of its
// time in time order while that cluster is held, the earliest held one after that.
TEST(MatroskaFileTest, HeldClustersTakeLateBlocksInTimeOrder)
{
    EXPECT_EQ(HeldFile(true, {}).file, HeldFile(false, {}).file);

    // At frame 300 the hold reaches back to about 2 s, so 3020 still finds its cluster. At frame
    // 500 it reaches back to about 10 s, and the cluster for 1000 is gone. At frame 550 the
    // picture at 22000 is already in, and 21990 must still land ahead of it.
    const Written written = HeldFile(true, {{300, 3020, 2000, "nine seconds late"},
                                            {500, 1000, 500, "nineteen seconds late"},
                                            {550, 21990, 1000, "in the pending cluster"}});
    const EbmlElement& segment = written.Segment();
    const auto blocks = Ravik::Test::MatroskaBlocks(written.file, segment);
    ASSERT_EQ(blocks.size(), 603u);
    // Indexes of the text blocks in file order. This is also the order of insertion here, though
    // not of time: the block at 1000 ms stands behind the one at 3020.
    std::vector<std::size_t> texts;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].track == 2) {
            texts.push_back(i);
        }
    }
    ASSERT_EQ(texts.size(), 3u);
    // In place among the pictures: after the one at 3000 ms, before the one at 3040 ms.
    EXPECT_EQ(blocks[texts[0]].data, StringToBytes("nine seconds late"));
    EXPECT_EQ(blocks[texts[0]].time, 3020u);
    EXPECT_EQ(blocks[texts[0]].duration, 2000);
    EXPECT_EQ(blocks[texts[0] - 1].time, 3000u);
    EXPECT_EQ(blocks[texts[0] + 1].time, 3040u);
    // Too late for its own cluster: first in the earliest one held, about 10 s before the
    // picture it came with, its time kept.
    EXPECT_EQ(blocks[texts[1]].data, StringToBytes("nineteen seconds late"));
    EXPECT_EQ(blocks[texts[1]].time, 1000u);
    EXPECT_EQ(blocks[texts[1]].duration, 500);
    // A range rather than one value, because the hold lets go of whole clusters of about a second.
    EXPECT_GE(blocks[texts[1] + 1].time, 9000u);
    EXPECT_LE(blocks[texts[1] + 1].time, 11000u);
    EXPECT_EQ(blocks[texts[2]].time, 21990u);
    EXPECT_EQ(blocks[texts[2] - 1].time, 21960u);
    EXPECT_EQ(blocks[texts[2] + 1].time, 22000u);
    // Every picture is still there, in its order.
    std::uint64_t expected = 0;
    for (const auto& block : blocks) {
        if (block.track == 1) {
            EXPECT_EQ(block.time, expected);
            expected += 40;
        }
    }
    // The sum also proves the count: only 600 pictures in steps of 40 ms end at 24000.
    EXPECT_EQ(expected, 600u * 40);
    EXPECT_GT(segment.Children(cluster).size(), 20u);
}

} // namespace
} // namespace Ravik
