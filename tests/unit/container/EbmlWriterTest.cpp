/*
 * Compares the bytes of EbmlWriter with sequences worked out by hand, for size fields, whole
 * elements and Void padding. Bytes() returns all that a writer has taken so far, so each size and
 * Void length gets a fresh writer.
 */
#include "container/EbmlWriter.h"

#include <gtest/gtest.h>

namespace Ravik {
namespace {

TEST(EbmlWriterTest, SizesTakeTheFewestBytesAndKeepAllOnesForUnknown)
{
    struct Case {
        std::uint64_t size;
        ByteVector field;
    };
    const Case cases[] = {
        {0, {0x80}},
        {126, {0xFE}},
        {127, {0x40, 0x7F}}, // 0xFF would mean "unknown"
        {16382, {0x7F, 0xFE}},
        {16383, {0x20, 0x3F, 0xFF}},
        {EbmlWriter::unknownSize, {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        EbmlWriter writer;
        writer.Size(c.size);
        EXPECT_EQ(writer.Bytes(), c.field) << c.size;
    }
    // The second argument sets the width: 5 would fit in one byte as 0x85 but is padded to 8.
    EbmlWriter wide;
    wide.Size(5, 8);
    EXPECT_EQ(wide.Bytes(), (ByteVector{0x01, 0, 0, 0, 0, 0, 0, 5}));
}

TEST(EbmlWriterTest, ElementsCarryIdSizeAndMinimalData)
{
    EbmlWriter writer;
    writer.UInt(0xD7, 0);
    writer.UInt(0x2AD7B1, 1000000);
    writer.SInt(0xFB, -2);
    writer.String(0x86, "A_AAC");
    writer.Float(0xB5, 48000.0);
    const ByteVector expected = {0xD7, 0x81, 0x00,                                   // 0 in one byte
                                 0x2A, 0xD7, 0xB1, 0x83, 0x0F, 0x42, 0x40,           // 1000000
                                 0xFB, 0x81, 0xFE,                                   // -2
                                 0x86, 0x85, 'A',  '_',  'A',  'A',  'C',
                                 0xB5, 0x88, 0x40, 0xE7, 0x70, 0, 0, 0, 0, 0};       // 48000.0
    EXPECT_EQ(writer.Bytes(), expected);
}

TEST(EbmlWriterTest, VoidFillsExactlyTheRoomGiven)
{
    // The total counts the id and the size field too. 129 is the awkward one: after the id and a
    // one-byte size 127 bytes remain, and 127 is the reserved pattern, so the size field must be
    // wider, as in 1 + 2 + 126.
    for (std::size_t total : {2u, 9u, 128u, 129u, 130u, 4096u, 20000u}) {
        EbmlWriter writer;
        writer.Void(total);
        ASSERT_EQ(writer.Length(), total);
        EXPECT_EQ(writer.Bytes()[0], 0xEC);
    }
}

} // namespace
} // namespace Ravik
