// Finding the Speex frames of an FLV Speex payload, element by element at bit level.
#include "codec/SpeexFrames.h"

#include <gtest/gtest.h>

#include <vector>

namespace Ravik {
namespace {

TEST(SpeexFramesTest, FramesRunFromOneNarrowBandLayerToTheNext)
{
    const struct {
        const char* what;
        std::vector<std::uint8_t> payload;
        bool valid;
        std::vector<std::int32_t> bounds;
    } cases[] = {
        // 00000 | 01111 | padding
        {"a null frame, then the terminator", {0x03, 0xC0}, true, {0, 5}},
        // 00000 | 00000 | 01111 | padding
        {"two null frames", {0x00, 0x1E, 0x00}, true, {0, 5, 10}},
        // 00000 | 1000 | 01111 | padding: the wide-band layer belongs to the frame
        {"a wide-band layer", {0x04, 0x3C}, true, {0, 9}},
        // 0 1110 0000 + 1 bit | 00000 | 01111: an in-band signal is no frame of its own
        {"an in-band signal before a frame", {0x70, 0x00, 0xF0}, true, {10, 15}},
        {"nothing", {}, true, {}},
        // 1 101: a wide-band submode above 4
        {"a wide-band submode out of range", {0xD0}, false, {}},
        // 00001: a narrow-band layer of 43 bits in 8
        {"a layer past the end", {0x08}, false, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::int32_t> bounds = {99};
        EXPECT_EQ(FindSpeexFrames(ByteSpan(c.payload.data(), c.payload.size()), bounds), c.valid) << c.what;
        if (c.valid) {
            EXPECT_EQ(bounds, c.bounds) << c.what;
        }
    }
}

} // namespace
} // namespace Ravik
