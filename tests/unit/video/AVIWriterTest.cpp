/*
 * Drives the AVI writer with small hand-made frames and checks the finished files byte by byte.
 * Most tests take the same path: construct a writer, pass it the coded frames in order, call
 * Finish with the frame rate, then read the file back through the support parsers or the RIFF
 * walker defined here. Expected sizes and offsets are worked out by hand from the chunk layout, so
 * a change to the header layout has to be followed in these numbers. Further tests cover splitting
 * into several RIFFs, spilling index entries to a temporary file, the separate alpha file, and
 * writers that fail or are never finished.
 */
#include "video/AVIWriter.h"

#include "support/AviFile.h"
#include "support/FlvBuilder.h"
#include "support/TempDir.h"
#include "video/AVIHeaderLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace Ravik {
namespace {

using Test::AviHeaderFields;
using Test::HasPlainAviLayout;
using Test::ChunkData;
using Test::HeaderFields;
using Test::ReadAviLayout;
using Test::ReadFile;
using Test::ReadLE16;
using Test::ReadLE32;
using Test::ReadLE64;
using Test::TempDir;

// One coded frame as the writer receives it, before any prefix bytes are taken off. A frameType of
// 1 means a key frame.
struct Frame {
    ByteVector payload;
    int frameType;
};

// clip.avi gives clip.alpha.avi, as the program names them.
std::string AlphaPathOf(const std::string& path)
{
    // Takes off exactly four characters, so the path has to end in an extension such as ".avi".
    return path.substr(0, path.size() - 4) + ".alpha.avi";
}

// Writes the frames through one writer and finishes it with rate.
void WriteAvi(const std::string& path, int codecId, const std::vector<Frame>& frames, URational rate,
              std::vector<std::string>& warnings)
{
    // The alpha path is passed for every codec, though only codec 5 may make a file there. The
    // selection tests rely on this.
    AVIWriter writer(path, codecId, warnings, false, AlphaPathOf(path));
    std::uint32_t timestamp = 0;
    for (const Frame& frame : frames) {
        writer.WriteCodedFrame(frame.payload, timestamp, 0, frame.frameType);
        // The steps of 40 do not set the header's rate, which comes from Finish: the alpha test
        // uses the same steps and expects 30000/1001.
        timestamp += 40;
    }
    writer.Finish(rate);
}

// The header values that differ between tests. They are filled in by position, with scale before
// rate, so 25 frames per second reads 1, 25.
struct HeaderValues {
    std::string fourCC;
    std::uint32_t frames;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t scale;
    std::uint32_t rate;
    std::uint32_t riffSize;
    std::uint32_t moviListSize; // 4 plus the frame chunks: 8 plus the padded length each
};

// Builds the whole header for the layout with OpenDML room. The fixed sizes nest: strl is 4 + (8 +
// 56) + (8 + 40) + (8 + 4120) = 4244, and hdrl is 4 + (8 + 56) + (8 + 4244) + (8 + 260) = 4588.
// That puts the "movi" LIST at 4608, its type at 4616 and the first frame chunk at 4620. Changing
// one room size moves all the offsets after it.
HeaderFields ExpectedHeader(const HeaderValues& v)
{
    // Takes 64 bits so that the image size, a product of three factors, is not cut to 32 bits
    // before it becomes text.
    auto n = [](std::uint64_t value) { return std::to_string(value); };
    return {
        {"RIFF", "RIFF"}, {"riff size", n(v.riffSize)}, {"form type", "AVI "},
        {"hdrl LIST", "LIST"}, {"hdrl size", "4588"}, {"hdrl", "hdrl"},
        {"avih", "avih"}, {"avih size", "56"}, {"microseconds per frame", "0"},
        {"max bytes per second", "0"}, {"padding granularity", "0"}, {"avih flags", "16"},
        {"total frames", n(v.frames)}, {"avih initial frames", "0"}, {"streams", "1"},
        {"avih buffer size", "0"}, {"avih width", n(v.width)}, {"avih height", n(v.height)},
        {"reserved 0", "0"}, {"reserved 1", "0"}, {"reserved 2", "0"}, {"reserved 3", "0"},
        {"strl LIST", "LIST"}, {"strl size", "4244"}, {"strl", "strl"},
        {"strh", "strh"}, {"strh size", "56"}, {"stream type", "vids"}, {"handler", v.fourCC},
        {"strh flags", "0"}, {"priority", "0"}, {"language", "0"},
        {"strh initial frames", "0"}, {"scale", n(v.scale)}, {"rate", n(v.rate)}, {"start", "0"},
        {"length", n(v.frames)}, {"strh buffer size", "0"}, {"quality", "4294967295"}, {"sample size", "0"},
        {"frame left", "0"}, {"frame top", "0"}, {"frame right", n(v.width & 0xFFFF)},
        {"frame bottom", n(v.height & 0xFFFF)},
        {"strf", "strf"}, {"strf size", "40"}, {"bitmap header size", "40"},
        {"bitmap width", n(v.width)}, {"bitmap height", n(v.height)}, {"planes", "1"},
        {"bits per pixel", "24"}, {"compression", v.fourCC}, {"image size", n(std::uint64_t{v.width} * v.height * 6)},
        {"x pixels per metre", "0"}, {"y pixels per metre", "0"}, {"colours used", "0"},
        {"important colours", "0"}, {"super index room", "JUNK"}, {"super index room size", "4120"},
        {"odml room", "JUNK"}, {"odml room size", "260"}, {"movi LIST", "LIST"}, {"movi size", n(v.moviListSize)}, {"movi", "movi"},
    };
}

// The field name is compared before its value, so a shifted layout stops at the first misplaced
// field. A fatal assertion leaves only this helper; the calling test goes on.
void ExpectHeader(const ByteVector& file, const HeaderValues& values)
{
    const HeaderFields actual = AviHeaderFields(file);
    const HeaderFields expected = ExpectedHeader(values);
    // Without equal lengths the loop could read past the end of the expected list.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        ASSERT_EQ(actual[i].first, expected[i].first);
        EXPECT_EQ(actual[i].second, expected[i].second) << "field: " << actual[i].first;
    }
}

// An H.263 frame with picture size code 5 (320 x 240), padded to size bytes.
ByteVector H263Frame320x240(std::size_t size)
{
    // start code 0000 0000 0000 0000 1, version 0, temporal reference 0, size code 101
    ByteVector frame{0x00, 0x00, 0x80, 0x02, 0x80};
    // Rising bytes make a shifted or truncated payload differ from the right one. The counter
    // wraps from 0xFF to 0 in long frames, and a size below 5 still gives the five header bytes.
    std::uint8_t filler = 0x31;
    while (frame.size() < size) {
        frame.push_back(filler++);
    }
    return frame;
}

// With no frames the picture size stays 0 x 0, and the file is just the 4620 bytes up to the first
// chunk's place plus an index header of 8 bytes.
TEST(AVIWriterTest, EmptyStreamGivesHeaderAndEmptyIndex)
{
    TempDir dir;
    std::vector<std::string> warnings;
    WriteAvi(dir.File("empty.avi"), 4, {}, URational{15, 2}, warnings);
    const ByteVector file = ReadFile(dir.File("empty.avi"));
    ASSERT_EQ(file.size(), 4628u);
    // The RIFF size leaves out its own first 8 bytes: 4628 - 8 = 4620. The "movi" size of 4 is the
    // list type alone.
    ExpectHeader(file, {"VP6F", 0, 0, 0, 2, 15, 4620, 4});
    EXPECT_EQ(ByteVector(file.begin() + 4620, file.end()), (ByteVector{'i', 'd', 'x', '1', 0, 0, 0, 0}));
    EXPECT_TRUE(warnings.empty());
}

TEST(AVIWriterTest, FinishStatesSizesCountsPictureSizeAndRate)
{
    TempDir dir;
    std::vector<std::string> warnings;
    // Lengths 21, 30, 12: chunks of 8 + 22, 8 + 30, 8 + 12 bytes.
    WriteAvi(dir.File("clip.avi"), 2, {{H263Frame320x240(21), 1}, {H263Frame320x240(30), 2}, {H263Frame320x240(12), 2}},
             URational{25, 1}, warnings);
    const ByteVector file = ReadFile(dir.File("clip.avi"));
    // The 88 bytes are the padded chunks 30 + 38 + 20, and 56 is the index: an 8-byte header and
    // three entries of 16. The base of 4612 is 4620 less the 8 bytes that the RIFF size does not
    // count.
    ExpectHeader(file, {"FLV1", 3, 320, 240, 1, 25, 4612 + 88 + 56, 4 + 88});
    EXPECT_EQ(Ravik::Test::ReadLE32(file, 4), file.size() - 8);
    // Offset 192 is the bitmap header's image size: 172 for the start of that header, plus 20.
    EXPECT_EQ(Ravik::Test::ReadLE32(file, 192), 320u * 240u * 6u);
}

// The lengths 3, 4, 1, 0 and 5 mix odd, even and empty payloads. An empty frame still needs its
// chunk and index entry, or every later frame would move up by one.
TEST(AVIWriterTest, FrameChunksHoldThePayloadWithAPadByteAfterOddLengths)
{
    TempDir dir;
    std::vector<std::string> warnings;
    const std::vector<Frame> frames = {
        {{1, 2, 3}, 1}, {{4, 5, 6, 7}, 2}, {{8}, 2}, {{}, 2}, {{9, 10, 11, 12, 13}, 1}};
    WriteAvi(dir.File("odd.avi"), 2, frames, URational{25, 1}, warnings);
    const ByteVector file = ReadFile(dir.File("odd.avi"));
    const Ravik::Test::AviLayout layout = ReadAviLayout(file);
    ASSERT_TRUE(layout.wellFormed);
    ASSERT_TRUE(layout.indexFound);
    ASSERT_EQ(layout.moviChunks.size(), frames.size());
    ASSERT_EQ(layout.index.size(), frames.size());
    EXPECT_EQ(layout.indexSize, 16u * frames.size());
    // The index has to be the last thing in the file, with nothing after its final entry.
    EXPECT_EQ(layout.indexPosition + 8 + layout.indexSize, file.size());

    // Each chunk starts 8 + padded length after the one before: offsets 4, 16, 28, 38, 46.
    const std::uint32_t expectedOffsets[] = {4, 16, 28, 38, 46};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Ravik::Test::AviChunk& chunk = layout.moviChunks[i];
        const Ravik::Test::AviIndexEntry& entry = layout.index[i];
        EXPECT_EQ(chunk.id, "00dc") << "frame " << i;
        EXPECT_EQ(ChunkData(file, chunk), frames[i].payload) << "frame " << i;
        EXPECT_EQ(chunk.position % 2, 0u) << "frame " << i;
        // The chunk's length field holds the unpadded length, so the pad byte lies just past the
        // counted data and must be zero.
        if (chunk.length % 2 == 1) {
            EXPECT_EQ(file[chunk.position + 8 + chunk.length], 0) << "pad byte of frame " << i;
        }
        EXPECT_EQ(entry.id, "00dc") << "frame " << i;
        EXPECT_EQ(entry.offset, expectedOffsets[i]) << "frame " << i;
        // Index offsets count from the "movi" list type at 4616, not from the start of the file:
        // the first frame is 4 + 4616 = 4620.
        EXPECT_EQ(entry.offset + 4616, chunk.position) << "frame " << i;
        EXPECT_EQ(entry.length, frames[i].payload.size()) << "frame " << i;
    }
    // The list size runs from the list type to the index. Here it is 4 + 5 x 8 + 16 padded payload
    // bytes = 60.
    EXPECT_EQ(Ravik::Test::ReadLE32(file, 4612), layout.indexPosition - 4616);
}

// The test's own reading of an OpenDML file: the RIFFs at the top level, and in each
// its "movi" list's frame chunks and standard index.
struct RiffRead {
    // Zero can stand for "absent" in these positions because offset 0 of a file is taken by the
    // first RIFF itself.
    std::size_t start = 0;
    std::string form;
    std::uint32_t size = 0;
    std::size_t moviType = 0; // the "movi" list type: the standard index's base
    std::vector<std::size_t> chunks;
    std::size_t standardIndex = 0; // "ix00", 0 when absent
    std::size_t idx1 = 0;          // 0 when absent
};

// Walks the file by its stated sizes alone, never searching for an identifier, so a wrong size
// shows up as a failure instead of being skipped over. The positions it returns are absolute and
// point at chunk headers.
std::vector<RiffRead> ReadRiffs(const ByteVector& file)
{
    auto text = [&](std::size_t at) { return std::string(file.begin() + at, file.begin() + at + 4); };
    std::vector<RiffRead> riffs;
    std::size_t at = 0;
    while (at + 12 <= file.size()) {
        RiffRead riff;
        riff.start = at;
        riff.size = ReadLE32(file, at + 4);
        riff.form = text(at + 8);
        const std::size_t end = at + 8 + riff.size;
        // Stops at the first bad RIFF, since its size cannot be used to find the next one. The
        // check at the end then fails too, because the walk did not reach the end of the file.
        if (text(at) != "RIFF" || end > file.size()) {
            ADD_FAILURE() << "no RIFF at " << at;
            break;
        }
        // Starts after the 12 bytes of identifier, size and form type, and needs 8 bytes for each
        // further chunk header.
        for (std::size_t chunk = at + 12; chunk + 8 <= end;) {
            const std::uint32_t size = ReadLE32(file, chunk + 4);
            if (text(chunk) == "LIST" && text(chunk + 8) == "movi") {
                riff.moviType = chunk + 8;
                for (std::size_t inner = chunk + 12; inner < chunk + 8 + size;) {
                    const std::uint32_t length = ReadLE32(file, inner + 4);
                    if (text(inner) == "00dc") {
                        riff.chunks.push_back(inner);
                    } else if (text(inner) == "ix00") {
                        riff.standardIndex = inner;
                    }
                    // The pad byte is not part of the stated length: a frame of 9001 bytes takes 8
                    // + 9001 + 1 = 9010. Leaving it out would put the next read one byte too
                    // early.
                    inner += 8 + length + (length & 1);
                }
            } else if (text(chunk) == "idx1") {
                riff.idx1 = chunk;
            }
            chunk += 8 + size + (size & 1);
        }
        riffs.push_back(riff);
        at = end;
    }
    EXPECT_EQ(at, file.size()) << "the RIFFs end the file";
    return riffs;
}

TEST(AVIWriterTest, StreamPastTheRiffLimitTakesOpenDmlRiffsAndIndexes)
{
    namespace at = AVIHeaderLayout;
    TempDir dir;
    std::vector<std::string> warnings;
    // A small limit makes the stream split without gigabytes of test data: some 361,000 payload
    // bytes against 65,536 per RIFF.
    const std::uint64_t limit = 64 * 1024;
    // 40 frames of 9001 to 9040 bytes (odd ones padded), a key frame every tenth.
    std::vector<Frame> frames;
    for (int i = 0; i < 40; ++i) {
        frames.push_back({H263Frame320x240(9001 + static_cast<std::size_t>(i)), i % 10 == 0 ? 1 : 2});
    }
    {
        // The writer lives in its own block so that it is finished and destroyed before the file
        // is read. The alpha path is empty, as codec 2 has no alpha.
        AVIWriter writer(dir.File("long.avi"), 2, warnings, false, std::string(), limit);
        for (const Frame& frame : frames) {
            writer.WriteCodedFrame(frame.payload, 0, 0, frame.frameType);
        }
        writer.Finish(URational{25, 1});
    }
    EXPECT_TRUE(warnings.empty());
    const ByteVector file = ReadFile(dir.File("long.avi"));
    const std::vector<RiffRead> riffs = ReadRiffs(file);
    ASSERT_GE(riffs.size(), 4u);
    EXPECT_EQ(riffs[0].form, "AVI ");

    // Runs on across the RIFFs, matching the chunks found in file order with the frames that were
    // written.
    std::size_t frame = 0;
    for (std::size_t r = 0; r < riffs.size(); ++r) {
        const RiffRead& riff = riffs[r];
        SCOPED_TRACE("RIFF " + std::to_string(r));
        ASSERT_FALSE(riff.chunks.empty());
        if (r > 0) {
            EXPECT_EQ(riff.form, "AVIX");
        }
        // A new RIFF begins before the first frame that finds the RIFF past the limit.
        EXPECT_LE(riff.chunks.back() - riff.start, limit);
        // 8 + 9040 is the largest chunk here, so the sum is an upper bound for the RIFF's last
        // frame. If it stayed within the limit, the RIFF was closed too early. The last RIFF is
        // exempt, since it ends with the stream.
        if (r + 1 < riffs.size()) {
            EXPECT_GT(riff.chunks.back() + 8 + 9040 - riff.start, limit);
        }
        // The standard index: every frame of this RIFF, offsets of the data from the base.
        ASSERT_NE(riff.standardIndex, 0u);
        const std::size_t ix = riff.standardIndex;
        // The 24 bytes are the fixed fields after the chunk header, followed by 8 bytes per frame:
        // seven frames would give 80.
        EXPECT_EQ(ReadLE32(file, ix + 4), 24 + 8 * riff.chunks.size());
        // Two 32-bit values per entry; with the subtype 0 and type 1 below, this marks an index
        // that points at chunks.
        EXPECT_EQ(ReadLE16(file, ix + 8), 2u);
        EXPECT_EQ(file[ix + 10], 0);
        EXPECT_EQ(file[ix + 11], 1);
        EXPECT_EQ(ReadLE32(file, ix + 12), riff.chunks.size());
        EXPECT_EQ(std::string(file.begin() + ix + 16, file.begin() + ix + 20), "00dc");
        EXPECT_EQ(ReadLE64(file, ix + 20), riff.moviType);
        for (std::size_t i = 0; i < riff.chunks.size(); ++i, ++frame) {
            ASSERT_LT(frame, frames.size());
            const std::size_t entry = ix + 32 + 8 * i;
            // These offsets point at the frame data, 8 bytes past the chunk header, unlike the
            // idx1 offsets below, which point at the header itself.
            EXPECT_EQ(riff.moviType + ReadLE32(file, entry), riff.chunks[i] + 8);
            const std::uint32_t size = ReadLE32(file, entry + 4);
            EXPECT_EQ(size & 0x7FFFFFFFu, frames[frame].payload.size());
            // The top bit is set on frames that are not key frames, and the low 31 bits hold the
            // size. The sense is the reverse of idx1, where a set flag marks a key frame.
            EXPECT_EQ((size >> 31) == 0, frames[frame].frameType == 1) << "frame " << frame;
            EXPECT_EQ(ReadLE32(file, riff.chunks[i] + 4), frames[frame].payload.size());
        }
        // idx1 only in the first RIFF, for its frames only.
        if (r == 0) {
            ASSERT_NE(riff.idx1, 0u);
            EXPECT_EQ(ReadLE32(file, riff.idx1 + 4), 16 * riff.chunks.size());
            EXPECT_EQ(ReadLE32(file, riff.idx1 + 8 + 4), 16u) << "key frame";
            // The second entry belongs to a frame of type 2, so its flags must be empty.
            EXPECT_EQ(ReadLE32(file, riff.idx1 + 8 + 16 + 4), 0u);
            EXPECT_EQ(ReadLE32(file, riff.idx1 + 8 + 8) + at::moviListType, riff.chunks[0]);
        } else {
            EXPECT_EQ(riff.idx1, 0u);
        }
    }
    // Together with the bound check inside the loop, this shows that no frame was lost or written
    // twice where one RIFF gives way to the next.
    EXPECT_EQ(frame, frames.size());

    // The super index: one entry per RIFF, the standard index's position, size and frames.
    EXPECT_EQ(std::string(file.begin() + at::superIndex, file.begin() + at::superIndex + 4), "indx");
    // The size covers all 256 entry places, used or not, because the chunk fills the whole room
    // kept in the header: 24 + 4096 = 4120. The count of used entries is a separate field.
    EXPECT_EQ(ReadLE32(file, at::superIndex + 4), 24 + 16 * 256u);
    // Four 32-bit values per entry; the two zero bytes that follow mark an index of indexes.
    EXPECT_EQ(ReadLE16(file, at::superIndex + 8), 4u);
    EXPECT_EQ(file[at::superIndex + 10], 0);
    EXPECT_EQ(file[at::superIndex + 11], 0);
    EXPECT_EQ(ReadLE32(file, at::superIndex + 12), riffs.size());
    EXPECT_EQ(std::string(file.begin() + at::superIndex + 16, file.begin() + at::superIndex + 20), "00dc");
    for (std::size_t r = 0; r < riffs.size(); ++r) {
        const std::size_t entry = at::superIndex + 32 + 16 * r;
        // Positions here are 64 bits wide and count from the start of the file, so they can reach
        // RIFFs that 32-bit offsets could not.
        EXPECT_EQ(ReadLE64(file, entry), riffs[r].standardIndex) << r;
        // This size includes the index chunk's own 8-byte header, so it is 8 more than the size
        // that the chunk states for itself.
        EXPECT_EQ(ReadLE32(file, entry + 8), 32 + 8 * riffs[r].chunks.size()) << r;
        EXPECT_EQ(ReadLE32(file, entry + 12), riffs[r].chunks.size()) << r;
    }
    // The OpenDML header list counts every frame; avih the first RIFF's, strh all.
    EXPECT_EQ(std::string(file.begin() + at::odmlList, file.begin() + at::odmlList + 4), "LIST");
    // Reads the list type and the identifier of the chunk after it in one go. The 248 bytes below,
    // with 8 of chunk header and 4 of list type, fill the room of 260.
    EXPECT_EQ(std::string(file.begin() + at::odmlList + 8, file.begin() + at::odmlList + 16), "odmldmlh");
    EXPECT_EQ(ReadLE32(file, at::odmlList + 16), 248u);
    EXPECT_EQ(ReadLE32(file, at::dmlhTotalFrames), frames.size());
    EXPECT_EQ(ReadLE32(file, at::totalFrames), riffs[0].chunks.size());
    EXPECT_EQ(ReadLE32(file, at::length), frames.size());
    EXPECT_EQ(ReadLE32(file, at::width), 320u);
}

// The super index has room for 256 RIFFs: the last one takes every frame after that.
// Index entries past the held limit go to a temporary file: the file is byte for byte
// the one written with every entry in memory, in one RIFF and in several, and where no
// temporary file can be made.
TEST(AVIWriterTest, IndexEntriesPastTheHeldLimitGiveTheSameFile)
{
    // One way of making entries spill. The same stream is also written with the default held
    // limit, and the two files are compared.
    struct Case {
        const char* name;
        std::uint64_t riffLimit;
        std::size_t heldIndexEntries;
        const char* temporaryFolder; // null: as it is
    };
    const Case cases[] = {
        {"one RIFF", AVIWriter::defaultRiffLimit, 7, nullptr},
        {"one entry held", AVIWriter::defaultRiffLimit, 1, nullptr},
        {"OpenDML", 16 * 1024, 7, nullptr},
        {"no temporary file", 16 * 1024, 7, "/nonexistent/tessaravine-test"},
    };
    TempDir dir;
    std::vector<std::string> warnings;
    // Writes the same 300 frames each time, so that the two limits are all that can make the files
    // differ. The inner block destroys the writer before the file is read.
    const auto write = [&](const std::string& name, std::uint64_t riffLimit, std::size_t heldIndexEntries) {
        {
            AVIWriter writer(dir.File(name), 2, warnings, false, std::string(), riffLimit, heldIndexEntries);
            for (int i = 0; i < 300; ++i) {
                writer.WriteCodedFrame(H263Frame320x240(100 + static_cast<std::size_t>(i)), 0, 0, i % 10 == 0 ? 1 : 2);
            }
            writer.Finish(URational{25, 1});
        }
        return ReadFile(dir.File(name));
    };
    for (const Case& c : cases) {
        // Written before TMPDIR is changed, with the same RIFF limit, as a split at other places
        // would change the bytes for reasons unrelated to spilling.
        const ByteVector expected = write("held.avi", c.riffLimit, AVIWriter::defaultHeldIndexEntries);
        const char* before = std::getenv("TMPDIR");
        // Copies the value, because the pointer from getenv may no longer be valid once setenv has
        // changed the variable.
        const std::string saved = before != nullptr ? before : "";
        if (c.temporaryFolder != nullptr) {
            setenv("TMPDIR", c.temporaryFolder, 1);
        }
        const ByteVector file = write("spilled.avi", c.riffLimit, c.heldIndexEntries);
        if (c.temporaryFolder != nullptr) {
            // Tells an unset variable from an empty one, so that later tests find the environment
            // as it was.
            if (before != nullptr) {
                setenv("TMPDIR", saved.c_str(), 1);
            } else {
                unsetenv("TMPDIR");
            }
        }
        // Makes sure the case tests what it is meant to: several RIFFs for the small limit, a
        // single one for the default.
        EXPECT_EQ(ReadRiffs(file).size() > 1, c.riffLimit != AVIWriter::defaultRiffLimit) << c.name;
        // Compares inside EXPECT_TRUE, so a mismatch does not print two whole files.
        EXPECT_TRUE(file == expected) << c.name;
    }
    // A temporary file that cannot be made must not lead to a warning either.
    EXPECT_TRUE(warnings.empty());
}

// Without room for OpenDML: the 224-byte header of files that stay one RIFF, whatever
// the stream's length; the same file as with room, less the room.
TEST(AVIWriterTest, ThePlainLayoutHasNoRoomAndStaysOneRiff)
{
    TempDir dir;
    std::vector<std::string> warnings;
    // Both files use the same limit of 1024 bytes, so whether there is room in the header is the
    // only difference.
    const auto write = [&](const std::string& name, bool room) {
        AVIWriter writer(dir.File(name), 2, warnings, false, std::string(), 1024, AVIWriter::defaultHeldIndexEntries,
                         room);
        for (int i = 0; i < 40; ++i) {
            writer.WriteCodedFrame(H263Frame320x240(101), 40 * i, 0, i % 10 == 0 ? 1 : 2);
        }
        writer.Finish(URational{25, 1});
        return ReadFile(dir.File(name));
    };
    const ByteVector plain = write("plain.avi", false);
    ASSERT_TRUE(HasPlainAviLayout(plain));
    // Each 101-byte frame takes 8 + 102 = 110 bytes with its pad byte, so the file has 224 + 4400
    // + 8 + 640 = 5272 bytes. That is well past the limit of 1024, yet it may not split.
    EXPECT_EQ(plain.size(), 224 + 40 * (8 + 102) + 8 + 40 * 16u);
    const HeaderFields fields = AviHeaderFields(plain);
    // Without the two JUNK chunks, strl is 4 + 64 + 48 = 116 and hdrl is 4 + 64 + 8 + 116 = 192.
    const HeaderFields::value_type expected[] = {{"hdrl size", "192"}, {"strl size", "116"}, {"movi LIST", "LIST"},
                                                 {"movi size", std::to_string(4 + 40 * 110)}, {"movi", "movi"}};
    for (const auto& field : expected) {
        EXPECT_NE(std::find(fields.begin(), fields.end(), field), fields.end()) << field.first;
    }
    EXPECT_EQ(ReadAviLayout(plain).index.size(), 40u);
    // With the same limit and room, the stream takes more RIFFs.
    EXPECT_GT(ReadRiffs(write("room.avi", true)).size(), 1u);
    EXPECT_EQ(ReadRiffs(plain).size(), 1u);
    EXPECT_TRUE(warnings.empty());
}

TEST(AVIWriterTest, TheLastRiffTheSuperIndexHasRoomForTakesTheRest)
{
    namespace at = AVIHeaderLayout;
    TempDir dir;
    std::vector<std::string> warnings;
    // At one or two frames each, the first 255 RIFFs hold at most 510 frames, which leaves at
    // least 190 of the 700 for the last one.
    const std::size_t frameCount = 700;
    {
        // A frame or two per RIFF.
        AVIWriter writer(dir.File("many.avi"), 2, warnings, false, std::string(), 1024);
        for (std::size_t i = 0; i < frameCount; ++i) {
            writer.WriteCodedFrame(H263Frame320x240(600), 0, 0, 1);
        }
        writer.Finish(URational{25, 1});
    }
    EXPECT_TRUE(warnings.empty());
    const ByteVector file = ReadFile(dir.File("many.avi"));
    const std::vector<RiffRead> riffs = ReadRiffs(file);
    // Exactly 256: one more would have no place in the super index, and fewer would mean that the
    // writer stopped splitting too soon.
    ASSERT_EQ(riffs.size(), 256u);
    EXPECT_EQ(ReadLE32(file, at::superIndex + 12), 256u);
    std::size_t indexed = 0;
    for (std::size_t r = 0; r < riffs.size(); ++r) {
        ASSERT_NE(riffs[r].standardIndex, 0u);
        EXPECT_EQ(ReadLE32(file, riffs[r].standardIndex + 12), riffs[r].chunks.size());
        EXPECT_EQ(ReadLE32(file, at::superIndex + 32 + 16 * r + 12), riffs[r].chunks.size());
        indexed += riffs[r].chunks.size();
    }
    EXPECT_EQ(indexed, frameCount);
    // The last RIFF has to grow past the limit, since dropping frames or adding a RIFF without an
    // entry would lose part of the stream.
    EXPECT_GT(riffs.back().chunks.size(), 100u);
    EXPECT_EQ(ReadLE32(file, at::dmlhTotalFrames), frameCount);
}

// Frame type 1 stands among other values, at the end too, so neither the first frame nor a nonzero
// type may count as a key frame by itself.
TEST(AVIWriterTest, OnlyFrameTypeOneIsMarkedAsKeyFrame)
{
    TempDir dir;
    std::vector<std::string> warnings;
    const int frameTypes[] = {2, 1, 3, 4, 0, 6, 15, 1};
    std::vector<Frame> frames;
    for (int frameType : frameTypes) {
        frames.push_back({{0x10, 0x20}, frameType});
    }
    WriteAvi(dir.File("flags.avi"), 4, frames, URational{25, 1}, warnings);
    const Ravik::Test::AviLayout layout = ReadAviLayout(ReadFile(dir.File("flags.avi")));
    ASSERT_EQ(layout.index.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(layout.index[i].flags, frames[i].frameType == 1 ? 16u : 0u) << "frame type " << frames[i].frameType;
        // Codec 4 drops the payload's first byte, so each two-byte payload leaves a chunk of one.
        EXPECT_EQ(layout.index[i].length, 1u);
    }
}

// One payload and the part of it that each file should hold. The name also becomes the test's
// name, so it may contain only letters, digits and underscores.
struct SelectionCase {
    const char* name;
    int codecId;
    ByteVector payload;
    ByteVector colour;
    ByteVector alpha; // codec 5 only
};

class AVIWriterFrameSelectionTest : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(AVIWriterFrameSelectionTest, ChunkHoldsThisFilesPartOfThePayload)
{
    const SelectionCase& c = GetParam();
    TempDir dir;
    std::vector<std::string> warnings;
    WriteAvi(dir.File("clip.avi"), c.codecId, {{c.payload, 1}}, URational{25, 1}, warnings);

    const ByteVector colourFile = ReadFile(dir.File("clip.avi"));
    const Ravik::Test::AviLayout colour = ReadAviLayout(colourFile);
    // One chunk is expected even where the selected part is empty; both files then keep one chunk
    // for every frame written.
    ASSERT_EQ(colour.moviChunks.size(), 1u);
    EXPECT_EQ(ChunkData(colourFile, colour.moviChunks[0]), c.colour);
    ASSERT_EQ(colour.index.size(), 1u);
    EXPECT_EQ(colour.index[0].length, c.colour.size());

    // Ties the alpha file to the codec in both directions, although an alpha path was passed in
    // all cases.
    ASSERT_EQ(Ravik::Test::FileExists(dir.File("clip.alpha.avi")), c.codecId == 5);
    if (c.codecId == 5) {
        const ByteVector alphaFile = ReadFile(dir.File("clip.alpha.avi"));
        const Ravik::Test::AviLayout alpha = ReadAviLayout(alphaFile);
        ASSERT_EQ(alpha.moviChunks.size(), 1u);
        EXPECT_EQ(ChunkData(alphaFile, alpha.moviChunks[0]), c.alpha);
        ASSERT_EQ(alpha.index.size(), 1u);
        EXPECT_EQ(alpha.index[0].length, c.alpha.size());
        // The alpha file takes over the frame's key flag as well.
        EXPECT_EQ(alpha.index[0].flags, 16u);
    }
}

// For codec 5, byte 0 is dropped and bytes 1 to 3 give the colour length, highest byte first,
// counted from byte 4. A length of 2 over 10, 11, 20, 21, 22 gives colour 10, 11 and alpha 20, 21,
// 22. A length past the end is cut to what is there, so 9 with two bytes left makes both colour
// and leaves alpha empty. Payloads too short for the prefix give two empty parts.
INSTANTIATE_TEST_SUITE_P(
    Codecs, AVIWriterFrameSelectionTest,
    ::testing::Values(
        SelectionCase{"H263WholePayload", 2, {1, 2, 3}, {1, 2, 3}, {}},
        SelectionCase{"VP6OnlyAdjustmentByte", 4, {0x48}, {}, {}},
        SelectionCase{"VP6WithoutAdjustmentByte", 4, {0x48, 7, 8, 9}, {7, 8, 9}, {}},
        SelectionCase{"AlphaSplit", 5, {0, 0, 0, 2, 10, 11, 20, 21, 22}, {10, 11}, {20, 21, 22}},
        SelectionCase{"AlphaOffsetZero", 5, {0, 0, 0, 0, 10, 11}, {}, {10, 11}},
        SelectionCase{"AlphaOffsetAtEnd", 5, {0, 0, 0, 2, 10, 11}, {10, 11}, {}},
        SelectionCase{"AlphaOffsetPastEnd", 5, {0, 0, 0, 9, 10, 11}, {10, 11}, {}},
        SelectionCase{"AlphaOffsetLargest", 5, {0, 0xFF, 0xFF, 0xFF, 10, 11, 12}, {10, 11, 12}, {}},
        SelectionCase{"AlphaThreeBytes", 5, {0, 0, 0}, {}, {}},
        SelectionCase{"AlphaPrefixOnly", 5, {0, 0, 0, 0}, {}, {}}),
    [](const ::testing::TestParamInfo<SelectionCase>& info) { return std::string(info.param.name); });

TEST(AVIWriterTest, AlphaFileSitsBesideTheColourFileWithItsOwnHeaderAndIndex)
{
    TempDir dir;
    std::vector<std::string> warnings;
    // VP6 key frame, profile 3: 2 macroblock rows, 3 columns; then an inter frame.
    const ByteVector key{0x00, 0x00, 0x00, 0x09, 0x00, 0x06, 2, 3, 2, 3, 0, 0, 0, 0xA1, 0xA2, 0xA3};
    // The length 3 gives colour 80 00 00 and alpha B1 B2. In the key frame the length is 9, which
    // leaves the three bytes A1 A2 A3 for alpha.
    const ByteVector inter{0x00, 0x00, 0x00, 0x03, 0x80, 0x00, 0x00, 0xB1, 0xB2};
    WriteAvi(dir.File("clip.avi"), 5, {{key, 1}, {inter, 2}}, URational{30000, 1001}, warnings);
    const ByteVector colour = ReadFile(dir.File("clip.avi"));
    const ByteVector alpha = ReadFile(dir.File("clip.alpha.avi"));
    // The alpha file states the colour picture's size.
    ExpectHeader(colour, {"VP6F", 2, 48, 32, 1001, 30000, 4612 + 30 + 40, 4 + 30});
    // The padded alpha chunks are 8 + 4 and 8 + 2, together 22; the colour chunks are 8 + 10 and 8
    // + 4, together 30. The 40 is an index of two entries, and 48 x 32 is three by two macroblocks
    // of 16.
    ExpectHeader(alpha, {"VP6F", 2, 48, 32, 1001, 30000, 4612 + 22 + 40, 4 + 22});
    EXPECT_EQ(colour.size(), 4620 + 30 + 8 + 32u);
    EXPECT_EQ(alpha.size(), 4620 + 22 + 8 + 32u);
    const Ravik::Test::AviLayout alphaLayout = ReadAviLayout(alpha);
    ASSERT_EQ(alphaLayout.index.size(), 2u);
    EXPECT_EQ(alphaLayout.index[0].flags, 16u);
    EXPECT_EQ(alphaLayout.index[1].flags, 0u);
    EXPECT_EQ(ChunkData(alpha, alphaLayout.moviChunks[1]), (ByteVector{0xB1, 0xB2}));
}

TEST(AVIWriterTest, UnsupportedCodecThrowsBeforeTheFileExists)
{
    TempDir dir;
    std::vector<std::string> warnings;
    // Values on both sides of the codecs used in the other tests, each with a fresh writer.
    for (int codecId : {0, 1, 6, 7}) {
        try {
            AVIWriter writer(dir.File("clip.avi"), codecId, warnings, false);
            // Reached only if the constructor did not throw; without it, an accepted codec would
            // pass unnoticed.
            ADD_FAILURE() << "codec " << codecId << " accepted";
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), "Unsupported video codec.");
        }
        // The codec must be checked before anything is created, so that a refused stream leaves no
        // empty file behind.
        EXPECT_FALSE(Ravik::Test::FileExists(dir.File("clip.avi"))) << "codec " << codecId;
    }
}

TEST(AVIWriterTest, WriterDestroyedWithoutFinishLeavesNeitherFile)
{
    TempDir dir;
    std::vector<std::string> warnings;
    {
        // Codec 5 opens two outputs, so the cleanup has to cover both of them.
        AVIWriter writer(dir.File("cut.avi"), 5, warnings, false, dir.File("cut.alpha.avi"));
        writer.WriteCodedFrame(ByteVector{0x00, 0x00, 0x00, 0x02, 0xC1, 0xC2, 0xA1}, 0, 0, 1);
        EXPECT_EQ(Ravik::Test::ListDirectory(dir.Path()).size(), 2u); // the two temporary files
    }
    // Without Finish, the destructor has to remove the temporary files and must not give them
    // their final names.
    EXPECT_EQ(Ravik::Test::ListDirectory(dir.Path()), std::vector<std::string>{});
}

} // namespace
} // namespace Ravik
