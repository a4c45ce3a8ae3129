/*
 * Feeds hand-built Opus packets to the writer and checks the Ogg pages it leaves on disk. Write
 * runs a feed function against a writer on a temporary file, finishes it, and returns the parsed
 * pages with the warnings. ExpectHeaderPages then checks the two header pages and the page fields,
 * so audio is looked for from page index 2 on. Granule positions count samples at 48 kHz, so a
 * packet of 20 ms adds 960.
 */
#include "audio/OpusWriter.h"

#include "codec/OpusHead.h"
#include "support/FlvBuilder.h"
#include "support/OggPages.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace Ravik {
namespace {

using Test::OggPage;
using Test::ReadFile;
using Test::TempDir;

const std::uint32_t serial = 0x1234ABCD;

// Packs the first byte of an Opus packet: config in the top five bits, the stereo flag in bit 2,
// the frame count code in the low two. Toc(31, true, 0) gives 0xFC. Code 0 means one frame, 1
// means two, and 3 means that a count byte follows.
std::uint8_t Toc(int config, bool stereo, int code)
{
    return static_cast<std::uint8_t>((config << 3) | (stereo ? 4 : 0) | code);
}

struct Output {
    std::vector<OggPage> pages;
    std::vector<std::string> warnings;
};

Output Write(const std::function<void(OpusWriter&)>& feed)
{
    TempDir dir;
    // Declared outside the inner block so that the warnings list outlives the writer that is given
    // it.
    Output out;
    {
        OpusWriter writer(dir.File("out.opus"), serial, out.warnings);
        feed(writer);
        writer.Finish();
    }
    // Finish and the writer's destructor have both run by now, so the file is read in its final
    // state.
    out.pages = Test::ParseOggPages(ReadFile(dir.File("out.opus")));
    return out;
}

// Builds an OpusHead by hand, independently of OpusHead::Make. Pre-skip is little-endian (312
// becomes 0x38, 0x01), and 0x80, 0xBB, 0, 0 is the rate 48000. The tail holds the stream counts
// and channel mapping that follow a non-zero family.
ByteVector Head(int channels, std::uint16_t preSkip, int family, ByteVector tail = {})
{
    ByteVector head = StringToBytes("OpusHead");
    head.insert(head.end(), {1, static_cast<std::uint8_t>(channels), static_cast<std::uint8_t>(preSkip),
                             static_cast<std::uint8_t>(preSkip >> 8), 0x80, 0xBB, 0, 0, 0, 0,
                             static_cast<std::uint8_t>(family)});
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// A failed ASSERT in here returns only from this helper and the calling test goes on, so a caller
// that indexes pages needs its own check of the page count.
void ExpectHeaderPages(const Output& out, const ByteVector& head)
{
    ASSERT_GE(out.pages.size(), 2u);
    for (std::size_t i = 0; i < out.pages.size(); ++i) {
        EXPECT_EQ(out.pages[i].sequenceNumber, i);
        EXPECT_EQ(out.pages[i].serialNumber, serial);
        EXPECT_EQ(out.pages[i].storedChecksum, out.pages[i].computedChecksum);
        // Bit 1 marks a page that begins with the rest of an earlier packet. This helper therefore
        // does not suit streams whose packets span pages.
        EXPECT_EQ(out.pages[i].headerType & 1, 0);
    }
    EXPECT_EQ(out.pages[0].headerType & 2, 2);
    ASSERT_EQ(out.pages[0].packets.size(), 1u);
    EXPECT_EQ(out.pages[0].packets[0], head);
    EXPECT_EQ(out.pages[0].granulePosition, 0u);
    ASSERT_EQ(out.pages[1].packets.size(), 1u);
    const ByteVector& tags = out.pages[1].packets[0];
    ByteVector expectedTags = StringToBytes("OpusTags");
    // The little-endian length of the vendor string; it must change together with that string. The
    // four zeros after the vendor are the number of comments.
    expectedTags.insert(expectedTags.end(), {11, 0, 0, 0});
    const ByteVector vendor = StringToBytes("Tessaravine");
    expectedTags.insert(expectedTags.end(), vendor.begin(), vendor.end());
    expectedTags.insert(expectedTags.end(), {0, 0, 0, 0});
    EXPECT_EQ(tags, expectedTags);
    EXPECT_EQ(out.pages[1].granulePosition, 0u);
    EXPECT_EQ(out.pages.back().headerType & 4, 4);
    for (std::size_t i = 0; i + 1 < out.pages.size(); ++i) {
        EXPECT_EQ(out.pages[i].headerType & 4, 0);
    }
}

TEST(OpusWriterTest, HeadersFirstThenOnePacketPerFrameWithGranulesFromDurations)
{
    const ByteVector head = Head(2, 312, 0);
    // The durations follow from the first byte, plus the second for code 3, where the low six bits
    // of 0x85 give 5 frames.
    const std::vector<ByteVector> packets = {
        {Toc(31, true, 0), 1, 2, 3},              // 20 ms
        {Toc(3, true, 1), 4, 5},                  // 2 x 60 ms
        {Toc(16, true, 3), 0x85, 1, 1, 1, 1, 9},  // 5 x 2.5 ms
    };
    const Output out = Write([&](OpusWriter& w) {
        w.WriteSequenceStart(head);
        for (const ByteVector& p : packets) {
            w.WritePacket(p, 0);
        }
    });
    ExpectHeaderPages(out, head);
    ASSERT_EQ(out.pages.size(), 3u);
    EXPECT_EQ(out.pages[2].packets, packets);
    // The page carries the running total after its last packet, 7320 samples. The pre-skip of 312
    // is not subtracted.
    EXPECT_EQ(out.pages[2].granulePosition, 960u + 5760 + 600);
    EXPECT_TRUE(out.warnings.empty());
}

TEST(OpusWriterTest, HeaderFromTheStreamTheChannelConfigurationOrTheFirstPacket)
{
    // Six channels in 4 streams, 2 of them coupled, followed by one mapping entry per channel.
    const ByteVector surround = Head(6, 312, 1, {4, 2, 0, 4, 1, 2, 3, 5});
    const struct {
        const char* what;
        ByteVector sequenceStart;
        ByteVector channelConfig;
        std::uint8_t toc;
        // The expected header. A valid one from the stream wins even over a differing channel
        // configuration, as the first case shows; next comes the channel configuration, and last
        // the stereo bit of the first packet.
        ByteVector head;
    } cases[] = {
        {"the stream's own", surround, {1, 2, 0, 0, 0, 3}, Toc(31, true, 0), surround},
        {"empty: mono from the TOC", {}, {}, Toc(31, false, 0), OpusHead::Make(1)},
        {"empty: stereo from the TOC", {}, {}, Toc(31, true, 0), OpusHead::Make(2)},
        {"empty: 5.1 from the channel configuration", {}, {1, 6, 0, 0, 0, 0x3F}, Toc(31, true, 0),
         Head(6, 0, 1, {4, 2, 0, 4, 1, 2, 3, 5})},
        {"not a header: stereo from the TOC", StringToBytes("OpusHeaX"), {}, Toc(31, true, 0), OpusHead::Make(2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One stream per stream of the header: self-delimited (TOC, length 1, frame), the last plain.
        ByteVector packet;
        // Starts at 1 because the last stream is added after the loop. The 5.1 header has 4
        // streams, which gives three parts of 3 bytes and one of 2.
        for (int i = 1; i < OpusHead::StreamCount(c.head); ++i) {
            packet.insert(packet.end(), {c.toc, 1, 0xAA});
        }
        packet.insert(packet.end(), {c.toc, 0xAA});
        const Output out = Write([&](OpusWriter& w) {
            // Both configurations go in before the packet, because the first packet fixes the
            // header.
            w.WriteChannelConfig(c.channelConfig);
            w.WriteSequenceStart(c.sequenceStart);
            w.WritePacket(packet, 0);
        });
        ExpectHeaderPages(out, c.head);
        ASSERT_EQ(out.pages.size(), 3u);
        EXPECT_EQ(out.pages[2].granulePosition, 960u) << "packet lasts 20 ms in every stream";
    }
}

TEST(OpusWriterTest, LateOrUnusableConfigurationsAndUnreadablePacketsAreCounted)
{
    const ByteVector head = Head(1, 0, 0);
    const Output out = Write([&](OpusWriter& w) {
        // No configuration has arrived yet, so this packet makes the writer settle on a mono
        // header taken from its own first byte.
        w.WritePacket(ByteVector{Toc(31, false, 0), 1}, 0);
        w.WriteSequenceStart(OpusHead::Make(1)); // the same again: fine
        w.WriteSequenceStart(Head(2, 312, 0));   // too late to be used
        w.WriteSequenceStart(StringToBytes("junk"));
        w.WritePacket(ByteVector{Toc(31, false, 3), 0}, 20); // no frames
        w.WritePacket(ByteVector{Toc(31, false, 0), 2}, 40);
    });
    ExpectHeaderPages(out, OpusHead::Make(1));
    ASSERT_EQ(out.pages.size(), 3u);
    EXPECT_EQ(out.pages[2].packets.size(), 2u);
    // Only the two readable packets count, 2 x 960; the skipped one does not advance the position.
    EXPECT_EQ(out.pages[2].granulePosition, 1920u);
    // The order is fixed by the kind of warning, not by the order of events: the junk came after
    // the changed header but is reported first.
    EXPECT_EQ(out.warnings, (std::vector<std::string>{
                                "Ignored 1 Opus configuration that is not a valid OpusHead.",
                                "The Opus configuration changed after the stream's headers were written; the first one is kept.",
                                "Skipped 1 Opus packet whose duration could not be read.",
                            }));
}

TEST(OpusWriterTest, AStreamWithoutPacketsStillGetsItsHeaders)
{
    const ByteVector head = Head(2, 312, 0);
    const Output out = Write([&](OpusWriter& w) { w.WriteSequenceStart(head); });
    ExpectHeaderPages(out, head);
    // With no audio page, the page with the tags is the last one and carries the end flag that
    // ExpectHeaderPages looks for.
    EXPECT_EQ(out.pages.size(), 2u);
}

TEST(OpusWriterTest, PagesCloseAtTheirLimitsAndLongPacketsSpanPages)
{
    // 300 small packets: 255 lacing values fill the first audio page.
    const Output small = Write([](OpusWriter& w) {
        // Each packet is 2 bytes and takes one lacing value, and lasts 2.5 ms or 120 samples. The
        // remaining 45 go to the last page.
        for (int i = 0; i < 300; ++i) {
            w.WritePacket(ByteVector{Toc(16, false, 0), 1}, 0);
        }
    });
    ASSERT_EQ(small.pages.size(), 4u);
    EXPECT_EQ(small.pages[2].packets.size(), 255u);
    EXPECT_EQ(small.pages[2].granulePosition, 255u * 120);
    EXPECT_EQ(small.pages[3].granulePosition, 300u * 120);

    // One packet of 70000 bytes needs 275 lacing values: it starts on one page, ends on the next.
    ByteVector big(70000, 0x5A);
    big[0] = Toc(31, false, 0);
    const Output large = Write([&](OpusWriter& w) {
        w.WritePacket(ByteVector{Toc(31, false, 0), 1}, 0);
        w.WritePacket(big, 20);
    });
    ASSERT_EQ(large.pages.size(), 5u);
    EXPECT_EQ(large.pages[2].packets.size(), 1u); // the small one; the big one does not fit after it
    EXPECT_EQ(large.pages[3].lacingValues.size(), 255u);
    EXPECT_TRUE(large.pages[3].packets.empty());
    // All bits set means that no packet ends on this page, so it has no position of its own.
    EXPECT_EQ(large.pages[3].granulePosition, ~std::uint64_t{0});
    // Continued and last: the page holds the remaining 20 lacing values, 19 of 255 and one of 130.
    EXPECT_EQ(large.pages[4].headerType, 1 | 4);
    EXPECT_EQ(large.pages[4].granulePosition, 1920u);
    ASSERT_EQ(large.pages[4].packets.size(), 1u);
    EXPECT_EQ(large.pages[4].packets[0], big);
    for (const OggPage& page : large.pages) {
        EXPECT_EQ(page.storedChecksum, page.computedChecksum);
    }
}

} // namespace
} // namespace Ravik
