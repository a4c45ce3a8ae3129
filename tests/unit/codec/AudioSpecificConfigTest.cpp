#include "codec/AudioSpecificConfig.h"

#include <gtest/gtest.h>

namespace Ravik {
namespace {

TEST(AudioSpecificConfigTest, CoreFieldsBehindSBRAndPSAndEscapes)
{
    const struct {
        const char* what;
        ByteVector bytes;
        bool read;
        int objectType, coreObjectType, sampleRateIndex, extensionSampleRateIndex, channelConfig;
    } cases[] = {
        // 00010 0100 0010 000: LC, 44.1 kHz, stereo
        {"LC", {0x12, 0x10}, true, 2, 2, 4, -1, 2},
        // 00101 0110 0010 0011 00010 ...: SBR, core 24 kHz, stereo, 48 kHz out, core LC
        {"SBR", {0x2B, 0x11, 0x88, 0x00}, true, 5, 2, 6, 3, 2},
        // 11101 0110 0001 0011 00010 ...: PS, core 24 kHz, mono, 48 kHz out, core LC
        {"PS", {0xEB, 0x09, 0x88, 0x00}, true, 29, 2, 6, 3, 1},
        // 11111 001010 0011 0001: escaped 32 + 10, 48 kHz, mono
        {"escape 31", {0xF9, 0x46, 0x20}, true, 42, 42, 3, -1, 1},
        // 00101 0110 0010 1111 + 24 bits + 00010: SBR with an explicit output rate
        {"SBR, explicit rate", {0x2B, 0x17, 0x80, 0x56, 0x22, 0x08}, true, 5, 2, 6, 15, 2},
        // 00101 0110 0010 0011 11111 000001: SBR over escaped type 33
        {"SBR over an escaped core", {0x2B, 0x11, 0xFC, 0x10}, true, 5, 33, 6, 3, 2},
        {"SBR cut before its core", {0x2B, 0x11}, true, 5, 0, 6, -1, 2},
        // 00010 1111: explicit core rate; reading stops there
        {"explicit core rate", {0x17, 0x80}, true, 2, 2, 15, -1, 0},
        {"too short", {0x12}, false, 0, 0, 0, -1, 0},
        {"escape cut short", {0xF9}, false, 0, 0, 0, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AudioSpecificConfig config;
        ASSERT_EQ(AudioSpecificConfig::Read(c.bytes, config), c.read);
        EXPECT_EQ(config.objectType, c.objectType);
        EXPECT_EQ(config.coreObjectType, c.coreObjectType);
        EXPECT_EQ(config.sampleRateIndex, c.sampleRateIndex);
        EXPECT_EQ(config.extensionSampleRateIndex, c.extensionSampleRateIndex);
        EXPECT_EQ(config.channelConfig, c.channelConfig);
    }
}

} // namespace
} // namespace Ravik
