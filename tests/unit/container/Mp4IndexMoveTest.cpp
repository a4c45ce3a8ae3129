/*
 * Checks the arithmetic for moving the index of an MP4 file in front of its media data. Box, Join,
 * ChunkTable and Track build small moov trees by hand, and Offsets reads the chunk tables back out
 * of the bytes. ShiftChunkOffsets is expected to add the distance to each chunk offset or to
 * refuse and change nothing. MediaDataStart and BoxSize are checked on the first boxes of a file.
 */
#include "container/Mp4IndexMove.h"

#include "util/ByteOrder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ravik {
namespace {

using namespace ByteOrder;

// size 4 | type 4 | content
ByteVector Box(const char (&type)[5], const ByteVector& content)
{
    // The size field counts its own 8-byte header, so 20 bytes of content make a box of 28.
    ByteVector box(8);
    PutUInt32BE(box.data(), static_cast<std::uint32_t>(8 + content.size()));
    PutFourCC(box.data() + 4, type);
    box.insert(box.end(), content.begin(), content.end());
    return box;
}

ByteVector Join(const std::vector<ByteVector>& parts)
{
    ByteVector joined;
    for (const ByteVector& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

// version and flags 4 | count 4 | entries
ByteVector ChunkTable(const std::vector<std::uint64_t>& offsets, bool wide)
{
    // The first four bytes stay zero as version and flags; the count goes into the other four.
    ByteVector content(8, 0);
    PutUInt32BE(content.data() + 4, static_cast<std::uint32_t>(offsets.size()));
    for (std::uint64_t offset : offsets) {
        const ByteVector entry = wide ? UInt64ToBytesBE(offset) : UInt32ToBytesBE(static_cast<std::uint32_t>(offset));
        content.insert(content.end(), entry.begin(), entry.end());
    }
    return Box(wide ? "co64" : "stco", content);
}

// Nests a chunk table as trak/mdia/minf/stbl, with zero-filled sibling boxes ahead of it, so that
// a walk has to step over boxes it does not need at three levels.
ByteVector Track(const ByteVector& table)
{
    const ByteVector stbl = Box("stbl", Join({Box("stsz", ByteVector(12, 0)), table}));
    const ByteVector minf = Box("minf", Join({Box("vmhd", ByteVector(12, 0)), stbl}));
    return Box("trak", Join({Box("tkhd", ByteVector(84, 0)), Box("mdia", minf)}));
}

// The offsets of the first chunk table found after type at its place in moov.
std::vector<std::uint64_t> Offsets(const ByteVector& moov, const char* type)
{
    const std::string text(moov.begin(), moov.end());
    const std::size_t at = text.find(type);
    const bool wide = std::string(type) == "co64";
    std::vector<std::uint64_t> offsets;
    // The search stops at the type field, not at the start of the box: version and flags follow at
    // 4, the count at 8 and the entries at 12.
    const std::uint32_t count = ReadUInt32BE(moov.data() + at + 8);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = at + 12 + i * (wide ? 8 : 4);
        offsets.push_back(wide ? ReadUInt64BE(ByteSpan(moov), entry) : ReadUInt32BE(moov.data() + entry));
    }
    return offsets;
}

TEST(Mp4IndexMoveTest, EveryChunkOffsetOfEveryTrackMovesUp)
{
    ByteVector moov = Box("moov", Join({Box("mvhd", ByteVector(100, 0)), Track(ChunkTable({48, 1000, 70000}, false)),
                                        Track(ChunkTable({500, 0x1'0000'0000ull}, true)),
                                        Box("udta", ByteVector(20, 0))}));
    const std::size_t size = moov.size();
    ASSERT_TRUE(Mp4IndexMove::ShiftChunkOffsets(moov, 8192));
    // The entries are rewritten in place, with 4-byte and 8-byte tables keeping their width. A
    // change of size would make the distance itself wrong.
    EXPECT_EQ(moov.size(), size);
    EXPECT_EQ(Offsets(moov, "stco"), (std::vector<std::uint64_t>{48 + 8192, 1000 + 8192, 70000 + 8192}));
    EXPECT_EQ(Offsets(moov, "co64"), (std::vector<std::uint64_t>{500 + 8192, 0x1'0000'0000ull + 8192}));
}

TEST(Mp4IndexMoveTest, RefusalsLeaveTheIndexAsItWas)
{
    const struct {
        const char* name;
        ByteVector moov;
    } cases[] = {
        // The second track's table would pass 4 GiB; the first is checked before it.
        {"a 32-bit offset would overflow",
         Box("moov", Join({Track(ChunkTable({48}, false)), Track(ChunkTable({0xFFFFF000u}, false))}))},
        {"a table claims more entries than it holds", [] {
             // Offset 12 is the count, behind the 8-byte box header and the version and flags. The
             // table then claims three entries but has bytes for two.
             ByteVector table = ChunkTable({48, 96}, false);
             PutUInt32BE(table.data() + 12, 3);
             return Box("moov", Track(table));
         }()},
        {"a box runs past its parent", [] {
             ByteVector moov = Box("moov", Track(ChunkTable({48}, false)));
             // Offset 8 is the size field of the trak, the first child of the moov.
             PutUInt32BE(moov.data() + 8, 0x7FFF);
             return moov;
         }()},
        {"not a moov", Box("trak", ChunkTable({48}, false))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The call edits its argument, so it gets a copy and the case keeps the bytes to compare
        // with. In the overflow case, 0xFFFFF000 + 8192 needs 33 bits, and the first track's 48
        // must not have moved by then.
        ByteVector moov = c.moov;
        EXPECT_FALSE(Mp4IndexMove::ShiftChunkOffsets(moov, 8192));
        EXPECT_EQ(moov, c.moov);
    }
}

TEST(Mp4IndexMoveTest, TheMediaDataStartsAfterTheFileTypeAndItsSpareBox)
{
    // With its header the ftyp is 28 bytes long. An empty free box adds 8, which puts the mdat at
    // 36.
    const ByteVector ftyp = Box("ftyp", ByteVector(20, 'x'));
    const ByteVector mdatHeader = Box("mdat", ByteVector(8, 0));
    const struct {
        const char* name;
        ByteVector head;
        std::uint64_t start;
    } cases[] = {
        {"ftyp, free, mdat", Join({ftyp, Box("free", {}), mdatHeader}), 36},
        {"ftyp, mdat", Join({ftyp, mdatHeader}), 28},
        {"ftyp, moov", Join({ftyp, Box("moov", ByteVector(8, 0))}), 0},
        {"no ftyp", Join({mdatHeader, ftyp}), 0},
        {"cut short", ByteVector(ftyp.begin(), ftyp.begin() + 12), 0},
    };
    for (const auto& c : cases) {
        // The result is where the mdat box itself begins, header included; 0 stands for a head
        // without the expected order of boxes.
        EXPECT_EQ(Mp4IndexMove::MediaDataStart(c.head), c.start) << c.name;
    }
    EXPECT_EQ(Mp4IndexMove::BoxSize(Join({ftyp, mdatHeader}), 28), 16u);
}

} // namespace
} // namespace Ravik
