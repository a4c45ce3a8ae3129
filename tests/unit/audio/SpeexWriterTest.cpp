/*
 * Builds Speex payloads bit by bit from strings of '0' and '1', passes them through the writer and
 * compares the packets read back from the Ogg file. A payload may hold several frames that do not
 * end on byte boundaries, and the writer must give each frame a packet of its own. Bits packs a
 * string as a payload, while Padded builds the packet expected for one frame. WriteAndRead joins
 * the two ends for most of the writer tests, and the last two tests run the demuxer on a small FLV
 * file instead.
 */
#include "audio/SpeexWriter.h"

#include "support/DemuxRun.h"
#include "support/FlvBuilder.h"
#include "support/Process.h"
#include "support/SpeexFileCheck.h"
#include "support/TempDir.h"
#include "writer/Messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace Ravik {
namespace {

namespace support = ::Ravik::Test;

using support::ReadSpeexFile;
using support::TempDir;

// Bytes from a string of '0' and '1' (other characters are ignored), most
// significant bit first; the last byte is filled with 0 bits.
ByteVector Bits(const std::string& text)
{
    ByteVector bytes;
    int count = 0;
    for (char c : text) {
        if (c != '0' && c != '1') {
            continue;
        }
        // A byte is added only when a bit needs it, so an empty text gives an empty payload.
        if (count % 8 == 0) {
            bytes.push_back(0);
        }
        if (c == '1') {
            // The first bit of a byte goes to 0x80: the bit with count 10 sets 0x20 in the second
            // byte.
            bytes.back() = static_cast<std::uint8_t>(bytes.back() | (0x80 >> (count % 8)));
        }
        ++count;
    }
    return bytes;
}

// n bits of a fixed pseudo-random pattern, so that a shifted copy shows.
std::string Pattern(int n, std::uint32_t seed)
{
    std::string bits;
    for (int i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps in a defined way, so a seed gives the same bits on every
        // platform. Bit 16 is taken because the low bits of such a generator repeat after short
        // periods.
        seed = seed * 1103515245u + 12345u;
        bits += (seed >> 16) & 1 ? '1' : '0';
    }
    return bits;
}

// Elements of the Speex bit stream, header bits and body.
std::string NarrowBand(int submode, int totalBits, std::uint32_t seed)
{
    // A 0 bit opens a narrow-band element and four submode bits follow, highest first.
    std::string header = "0";
    for (int bit = 3; bit >= 0; --bit) {
        header += (submode >> bit) & 1 ? '1' : '0';
    }
    // totalBits includes the 5 header bits, so a 43-bit frame has a body of 38.
    return header + Pattern(totalBits - 5, seed);
}

// Shares the 5-bit layout of a narrow-band header, with submode 15. Submodes 14 and 13 open the
// in-band and user blocks below.
const std::string terminator = "01111";
const std::string nb0 = "00000";                                   // null frame, 5 bits
const std::string wb0 = "1000";                                    // null wide-band layer, 4 bits
const std::string nb1 = NarrowBand(1, 43, 1);                      // 43 bits
const std::string nb3 = NarrowBand(3, 160, 3);                     // 160 bits
const std::string nb3b = NarrowBand(3, 160, 33);                   // another one
const std::string nb7 = NarrowBand(7, 492, 7);                     // 492 bits
const std::string wb1 = "1001" + Pattern(32, 11);                  // 36 bits
const std::string inBand2 = "01110" "0010" + Pattern(4, 21);       // code 2: 4 bits follow
const std::string inBand14 = "01110" "1110" + Pattern(64, 22);     // code 14: 64 bits follow
const std::string user2 = "01101" "00010" + Pattern(16, 23);       // 2 bytes follow

// The length is in bytes and has a 5-bit field, so 31 is the largest that fits. A block takes 10 +
// 8 x length bits, 258 for 31 bytes.
std::string UserBlock(int length, std::uint32_t seed)
{
    std::string header = "01101";
    for (int bit = 4; bit >= 0; --bit) {
        header += (length >> bit) & 1 ? '1' : '0';
    }
    return header + Pattern(8 * length, seed);
}

// A frame padded as a packet: a 0 bit and 1 bits up to the byte boundary.
ByteVector Padded(const std::string& frame)
{
    std::string bits;
    for (char c : frame) {
        if (c == '0' || c == '1') {
            bits += c;
        }
    }
    // A frame that already fills its last byte gets no padding: 160 bits stay 20 bytes. A frame of
    // 43 bits gets 0 and four 1 bits to reach 48.
    if (bits.size() % 8 != 0) {
        bits += '0';
        while (bits.size() % 8 != 0) {
            bits += '1';
        }
    }
    return Bits(bits);
}

std::string Repeat(const std::string& text, int count)
{
    std::string repeated;
    for (int i = 0; i < count; ++i) {
        repeated += text;
    }
    return repeated;
}

const std::uint32_t serial = 0xDEADBEEF;

// Feeds the payloads to a writer on a fresh file, finishes it and reads it back.
support::SpeexFile WriteAndRead(const std::vector<ByteVector>& payloads)
{
    TempDir directory;
    const std::string path = directory.File("out.spx");
    {
        // Dropped at the end of the block; a test that checks warnings has to set up its own
        // writer.
        std::vector<std::string> warnings;
        SpeexWriter writer(path, serial, warnings);
        for (const ByteVector& payload : payloads) {
            writer.WritePacket(payload, 0);
        }
        writer.Finish();
    }
    return ReadSpeexFile(path, serial);
}

struct SplitCase {
    const char* name;
    std::string payload;
    // The bits of each expected packet before padding; the test applies Padded to them.
    std::vector<std::string> frames;
};

TEST(SpeexWriterTest, SplitsPayloadsIntoOnePaddedPacketPerFrame)
{
    // Fill bits matter here. Fewer than 5 bits after a frame cannot hold a narrow-band header and
    // are ignored, but nb1 leaves exactly 5 in its sixth byte, and as zeros they would read as
    // another null frame. That is why a lone nb1 is followed by the terminator.
    const SplitCase cases[] = {
        {"empty payload", "", {}},
        {"terminator only (0x78)", "01111000", {}},
        {"single zero byte: a null frame", "00000000", {nb0}},
        {"DTX frame as the encoder writes it", nb0 + wb0 + terminator + "11", {nb0 + wb0}},
        {"one submode-3 frame, 20 bytes", nb3, {nb3}},
        {"two submode-3 frames", nb3 + nb3b, {nb3, nb3b}},
        {"43-bit frame, then the terminator", nb1 + terminator, {nb1}},
        {"43-bit frame, then a null frame", nb1 + nb0, {nb1, nb0}},
        {"submode 3 with a wide-band layer", nb3 + wb1 + "0000", {nb3 + wb1}},
        {"leading wide-band layer dropped", wb1 + nb1 + terminator, {nb1}},
        {"leading in-band signal dropped", inBand2 + nb1, {nb1}},
        {"in-band data travels with its frame", nb1 + inBand2 + user2 + wb1 + nb3 + inBand14,
         {nb1 + inBand2 + user2 + wb1, nb3 + inBand14}},
        {"nothing after the terminator", nb1 + terminator + nb3, {nb1}},
        {"two frames, two bits left over", nb1 + nb1, {nb1, nb1}},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const support::SpeexFile file = WriteAndRead({Bits(c.payload)});
        std::vector<ByteVector> expected;
        for (const std::string& frame : c.frames) {
            expected.push_back(Padded(frame));
        }
        EXPECT_EQ(file.audioPackets, expected);
    }
}

TEST(SpeexWriterTest, PaddingFollowsTheFrameToTheByteBoundary)
{
    // 43 bits: the sixth byte holds the last 3 frame bits, a 0 bit and four 1 bits.
    const ByteVector payload = Bits(nb1 + terminator);
    const support::SpeexFile file = WriteAndRead({payload});
    ASSERT_EQ(file.audioPackets.size(), 1u);
    const ByteVector& packet = file.audioPackets[0];
    ASSERT_EQ(packet.size(), 6u);
    EXPECT_TRUE(std::equal(packet.begin(), packet.begin() + 5, payload.begin()));
    EXPECT_EQ(packet[5] & 0xE0, payload[5] & 0xE0);
    EXPECT_EQ(packet[5] & 0x1F, 0x0F);

    // 196 bits: the 25th byte holds 4 frame bits, a 0 bit and three 1 bits.
    const support::SpeexFile wide = WriteAndRead({Bits(nb3 + wb1)});
    ASSERT_EQ(wide.audioPackets.size(), 1u);
    ASSERT_EQ(wide.audioPackets[0].size(), 25u);
    EXPECT_EQ(wide.audioPackets[0][24] & 0x0F, 0x07);
}

// An invalid payload is skipped whole, frames before the fault included, and the
// stream goes on with the next payload; Finish counts the skipped payloads.
TEST(SpeexWriterTest, SkipsInvalidPayloadsWhole)
{
    // Most of the short cases are one header plus fill. Three bits remain after "01110" or
    // "01101", too few for the 4-bit code or the 5-bit length. The cut user block has 100 of its
    // 258 bits.
    const std::pair<const char*, std::string> cases[] = {
        {"narrow-band submode 9", "01001000"},
        {"narrow-band submode 10", "01010000"},
        {"narrow-band submode 11", "01011000"},
        {"narrow-band submode 12", "01100000"},
        {"wide-band submode 5", "11010000"},
        {"wide-band submode 6", "11100000"},
        {"wide-band submode 7", "11110000"},
        {"in-band signal without its code", "01110000"},
        {"user in-band block without its length", "01101000"},
        {"submode-3 frame in 19 bytes", nb3.substr(0, 152)},
        {"in-band data past the end", "01110" "1100" + Pattern(7, 5)},
        {"user block past the end", nb1 + UserBlock(31, 6).substr(0, 100)},
        {"a fault after whole frames", nb1 + nb3 + "01001000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        TempDir directory;
        const std::string path = directory.File("out.spx");
        std::vector<std::string> warnings;
        {
            SpeexWriter writer(path, serial, warnings);
            // Valid payloads before and after the first bad one show that a skip neither loses
            // earlier packets nor stops later ones.
            writer.WritePacket(Bits(nb3), 0);
            EXPECT_NO_THROW(writer.WritePacket(Bits(c.second), 20));
            writer.WritePacket(Bits(nb1 + terminator), 40);
            EXPECT_NO_THROW(writer.WritePacket(Bits(c.second), 60));
            writer.Finish();
        }
        const support::SpeexFile file = ReadSpeexFile(path, serial);
        // The last case starts with whole nb1 and nb3 frames, and neither may turn up here as an
        // extra packet.
        EXPECT_EQ(file.audioPackets, (std::vector<ByteVector>{Padded(nb3), Padded(nb1)}));
        EXPECT_EQ(warnings, std::vector<std::string>{"Skipped 2 invalid Speex packets."});
    }
}

// A 43-bit frame with user in-band blocks: 7 of 31 bytes and one of n bytes.
std::string LongFrame(int lastBlockLength)
{
    // Seven blocks bring the frame to 43 + 7 x 258 = 1849 bits, and the last adds 10 + 8 x
    // lastBlockLength. With 21 that is 2027 bits, with 22 it is 2035.
    std::string frame = nb1;
    for (int i = 0; i < 7; ++i) {
        frame += UserBlock(31, 100 + static_cast<std::uint32_t>(i));
    }
    return frame + UserBlock(lastBlockLength, 200);
}

TEST(SpeexWriterTest, PacketsOf255BytesAreRefused)
{
    // A packet of up to 254 bytes fits one lacing value, while 255 bytes would need a second one
    // of 0. These two lengths lie on either side of that limit.
    const std::string longest = LongFrame(21);  // 2027 bits: 254 bytes
    const std::string tooLong = LongFrame(22);  // 2035 bits: 255 bytes
    ASSERT_EQ(Padded(longest).size(), 254u);
    ASSERT_EQ(Padded(tooLong).size(), 255u);

    TempDir directory;
    const std::string path = directory.File("out.spx");
    {
        std::vector<std::string> warnings;
        SpeexWriter writer(path, serial, warnings);
        writer.WritePacket(Bits(longest + terminator), 0);
        // Unlike an invalid payload, which is skipped and counted, a frame that is too long throws
        // out of WritePacket.
        try {
            writer.WritePacket(Bits(tooLong + terminator), 0);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Packet exceeds maximum size.");
        }
        // The writer must stay usable after the exception.
        writer.WritePacket(Bits(nb3), 0);
        writer.Finish();
    }
    // The refused packet is not queued and leaves the queue as it was.
    const support::SpeexFile file = ReadSpeexFile(path, serial);
    EXPECT_EQ(file.audioPackets, (std::vector<ByteVector>{Padded(longest), Padded(nb3)}));
}

struct PageCase {
    const char* name;
    std::string frame;
    int frameCount;
    // Audio pages only; the two header pages come before them.
    std::vector<std::size_t> packetsPerPage;
};

TEST(SpeexWriterTest, PagesCloseAt255PacketsOr4096Bytes)
{
    // A page closes once its packets reach 4096 bytes, not before they would pass it: 66 packets
    // of 62 bytes make 4092, so a 67th still goes in. In the same way 16 x 254 = 4064 leaves room
    // for a 17th.
    const PageCase cases[] = {
        {"6-byte packets: 255 per page", nb1, 300, {255, 45}},
        {"62-byte packets: 67 reach 4096 bytes", nb7, 100, {67, 33}},
        {"254-byte packets: 17 reach 4096 bytes", LongFrame(21), 40, {17, 17, 6}},
        {"one packet", nb3, 1, {1}},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One frame per payload, and all frames in one payload, give the same pages.
        std::vector<ByteVector> onePerPayload(static_cast<std::size_t>(c.frameCount), Bits(c.frame + terminator));
        // The joined payload has no terminator, so its fill must stay below 5 bits. 300 x 43 =
        // 12900 bits leave 4, and the other cases end on a byte boundary. Another frameCount could
        // add a null frame.
        for (const std::vector<ByteVector>& payloads :
             {onePerPayload, std::vector<ByteVector>{Bits(Repeat(c.frame, c.frameCount))}}) {
            const support::SpeexFile file = WriteAndRead(payloads);
            ASSERT_EQ(file.pages.size(), 2 + c.packetsPerPage.size());
            for (std::size_t i = 0; i < c.packetsPerPage.size(); ++i) {
                const support::OggPage& page = file.pages[2 + i];
                EXPECT_EQ(page.packets.size(), c.packetsPerPage[i]) << "page " << 2 + i;
                // Taking off the 27 fixed header bytes and the lacing table leaves the body. It is
                // at most 4095 bytes before the last packet plus 254 for that packet, 4349.
                EXPECT_LE(page.size - 27 - page.lacingValues.size(), 4349u) << "page " << 2 + i;
            }
            EXPECT_EQ(file.audioPackets.size(), static_cast<std::size_t>(c.frameCount));
            EXPECT_EQ(file.audioPackets.back(), Padded(c.frame));
        }
    }
}

TEST(SpeexWriterTest, StreamWithoutFramesHoldsOnlyTheHeaderPages)
{
    // The first payload is just a terminator with fill and the second is empty, so neither yields
    // a frame.
    const support::SpeexFile file = WriteAndRead({Bits("01111000"), ByteVector()});
    EXPECT_EQ(file.bytes.size(), static_cast<std::size_t>(SpeexWriter::headerAreaSize));
    // The literal catches a change that moves headerAreaSize and the written headers together.
    EXPECT_EQ(file.bytes.size(), 155u);
    ASSERT_EQ(file.pages.size(), 2u);
    EXPECT_TRUE(file.audioPackets.empty());
}

TEST(SpeexWriterTest, DemuxerWritesSpeexTagsWithTheFileSizeAsSerialNumber)
{
    TempDir directory;
    const std::string source = directory.File("clip.flv");
    // The second tag holds two frames of 20 ms, so the next one at 60 leaves no gap. The empty tag
    // adds no packet, which makes three in all.
    support::FlvBuilder()
        .Audio(0xB2, Bits(nb3 + wb1), 0)
        .Audio(0xB2, Bits(nb1 + nb1 + terminator), 20)
        .Audio(0xB2, ByteVector(), 60)
        .WriteTo(source);
    // Taken from the finished source file, since its size is the serial number that ReadSpeexFile
    // expects.
    const std::uint32_t fileSize = static_cast<std::uint32_t>(support::ReadFile(source).size());

    support::Demux(source, true, false, false);
    const support::SpeexFile file = ReadSpeexFile(directory.File("clip.spx"), fileSize);
    EXPECT_EQ(file.audioPackets, (std::vector<ByteVector>{Padded(nb3 + wb1), Padded(nb1), Padded(nb1)}));
}

TEST(SpeexWriterTest, DemuxerSkipsInvalidSpeexData)
{
    TempDir directory;
    const std::string source = directory.File("clip.flv");
    // The middle payload is the wide-band submode 7 case from above. The demuxer must carry on to
    // the tag at 40 instead of failing.
    support::FlvBuilder().Audio(0xB2, Bits(nb3), 0).Audio(0xB2, Bits("11110000"), 20).Audio(0xB2, Bits(nb1 + terminator), 40).WriteTo(source);
    const std::uint32_t fileSize = static_cast<std::uint32_t>(support::ReadFile(source).size());
    // The packet skipped leaves a gap of one frame that the .spx cannot hold.
    EXPECT_EQ(support::Demux(source, true, false, false).warnings,
              (std::vector<std::string>{Messages::AudioGaps(1, 20, "audio", ".spx"), "Skipped 1 invalid Speex packet."}));
    const support::SpeexFile file = ReadSpeexFile(directory.File("clip.spx"), fileSize);
    EXPECT_EQ(file.audioPackets, (std::vector<ByteVector>{Padded(nb3), Padded(nb1)}));
}

} // namespace
} // namespace Ravik
