/*
 * Checks the length in time and in bytes of Opus packets, from hand-made headers with filler for
 * the audio. Durations are counted in samples at 48 kHz, so 960 is 20 ms, and 0 stands for a
 * packet that can't be used. Self-delimited packets carry the length that a plain packet leaves to
 * its container. Multistream packets need both: every stream but the last is self-delimited, and
 * all must last equally long.
 */
#include "codec/OpusPacket.h"

#include <gtest/gtest.h>

namespace Ravik {
namespace {

// Configuration in the top five bits, stereo in bit 2, frame count code in the low two: Toc(31,
// true, 0) is 0xFC.
std::uint8_t Toc(int config, bool stereo, int code)
{
    return static_cast<std::uint8_t>((config << 3) | (stereo ? 4 : 0) | code);
}

TEST(OpusPacketTest, DurationOfEveryConfigurationAndFrameCountCode)
{
    // Frame samples at 48 kHz by configuration, as the TOC table lists them.
    const std::uint32_t frame[32] = {480, 960, 1920, 2880, 480, 960, 1920, 2880, 480, 960, 1920, 2880,
                                     480, 960, 480, 960, 120, 240, 480, 960, 120, 240, 480, 960,
                                     120, 240, 480, 960, 120, 240, 480, 960};
    for (int config = 0; config < 32; ++config) {
        SCOPED_TRACE(config);
        EXPECT_EQ(OpusPacket::FrameSamples(Toc(config, false, 0)), frame[config]);
        EXPECT_EQ(OpusPacket::Duration(ByteVector{Toc(config, false, 0), 0xAA}), frame[config]);
        EXPECT_EQ(OpusPacket::Duration(ByteVector{Toc(config, true, 1), 0xAA, 0xBB}), 2 * frame[config]);
        // Code 2 gives the first frame's length, here 1, and the second frame takes the rest.
        EXPECT_EQ(OpusPacket::Duration(ByteVector{Toc(config, false, 2), 1, 0xAA, 0xBB}), 2 * frame[config]);
        for (const std::uint8_t count : {1, 3, 6, 48}) {
            // 48 frames of 120 samples make exactly 5760 and pass, while 3 of 2880 make 8640 and
            // give 0. The packet is far too short for 48 frames, so the expected duration rests on
            // the TOC and the count byte alone.
            const std::uint32_t total = count * frame[config];
            // Code 3: count byte v | p | M; a packet lasts 120 ms at most.
            EXPECT_EQ(OpusPacket::Duration(ByteVector{Toc(config, false, 3), static_cast<std::uint8_t>(0x80 | count), 0}),
                      total <= 5760 ? total : 0u)
                << int(count);
        }
        EXPECT_EQ(OpusPacket::Duration(ByteVector{Toc(config, false, 3), 0}), 0u);  // no frames
        EXPECT_EQ(OpusPacket::Duration(ByteVector{Toc(config, false, 3)}), 0u);     // count byte missing
    }
    EXPECT_EQ(OpusPacket::Duration(ByteVector{}), 0u);
}

TEST(OpusPacketTest, SelfDelimitedSizes)
{
    // The closing 0xEE stands for the next packet's data and must not be counted. With padding the
    // sum is TOC, count byte, padding length, frame length, one frame byte and two padding bytes:
    // 7. Size 0 means the packet doesn't fit in the bytes given.
    const struct {
        const char* what;
        ByteVector bytes;
        std::size_t size;
    } cases[] = {
        {"code 0", {Toc(28, false, 0), 3, 1, 2, 3, 0xEE}, 5},
        {"code 0, empty frame", {Toc(28, false, 0), 0, 0xEE}, 2},
        {"code 0, two-byte length 252 + 4 * 1", {Toc(28, false, 0), 252, 1}, 0}, // 256 bytes missing
        {"code 1: two frames of the length", {Toc(16, true, 1), 2, 1, 2, 3, 4, 0xEE}, 6},
        {"code 2: both lengths", {Toc(16, false, 2), 1, 2, 9, 8, 7, 0xEE}, 6},
        {"code 3 CBR: one length for all", {Toc(16, false, 3), 3, 1, 5, 5, 5, 0xEE}, 6},
        {"code 3 VBR: every length", {Toc(16, false, 3), 0x82, 1, 2, 5, 6, 6, 0xEE}, 7},
        {"code 3 with padding", {Toc(16, false, 3), 0x41, 2, 1, 5, 0, 0, 0xEE}, 7},
        {"code 3 cut short", {Toc(16, false, 3), 0x82, 1}, 0},
        {"frame past the end", {Toc(28, false, 0), 9, 1}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OpusPacket::SelfDelimitedSize(c.bytes), c.size) << c.what;
    }
    ByteVector longFrame{Toc(28, false, 0), 253, 2}; // 2 * 4 + 253 = 261 bytes
    // The 3 is the TOC and the two length bytes.
    longFrame.resize(3 + 261, 0x55);
    longFrame.push_back(0xEE);
    EXPECT_EQ(OpusPacket::SelfDelimitedSize(longFrame), 3u + 261);
}

TEST(OpusPacketTest, MultistreamPacketsLastAsTheirStreams)
{
    // Three streams of 20 ms CELT: two self-delimited, then a plain one.
    const ByteVector packet{Toc(31, true, 0), 2, 1, 2, Toc(31, false, 1), 1, 3, 4, Toc(31, false, 0), 5, 6, 7};
    // A single stream is the last one, so it is read as a plain packet and the rest of the bytes
    // are its frame.
    EXPECT_EQ(OpusPacket::MultistreamDuration(packet, 1), 960u);
    EXPECT_EQ(OpusPacket::MultistreamDuration(packet, 2), 0u);   // the second lasts 40 ms
    const ByteVector same{Toc(31, true, 0), 2, 1, 2, Toc(31, false, 0), 1, 3, Toc(31, false, 0), 5, 6, 7};
    EXPECT_EQ(OpusPacket::MultistreamDuration(same, 3), 960u);
    // The third stream now has to be self-delimited, so its 5 becomes a length with only two bytes
    // behind it.
    EXPECT_EQ(OpusPacket::MultistreamDuration(same, 4), 0u);     // a stream missing
    // Seven bytes hold just the first two streams, 4 + 3, and leave nothing for the third.
    EXPECT_EQ(OpusPacket::MultistreamDuration(ByteVector(same.begin(), same.begin() + 7), 3), 0u);
}

} // namespace
} // namespace Ravik
