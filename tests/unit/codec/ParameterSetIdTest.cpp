/*
 * Checks the key that identifies a parameter set by its kind and id, for H.264 and HEVC. The
 * helpers write units bit by bit, only as far as the id and a closing one bit, because the key
 * needs nothing after that. Units of other kinds, cut units and ids out of range must give -1.
 */
#include "codec/ParameterSetId.h"

#include "support/BitWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace Ravik {
namespace {

using Test::BitWriter;

ByteVector WithHeader(ByteVector header, const BitWriter& bits)
{
    header.insert(header.end(), bits.Bytes().begin(), bits.Bytes().end());
    return header;
}

ByteVector AvcSps(std::uint32_t id)
{
    // Three whole bytes come before the id, which is Exp-Golomb coded and so varies in length.
    BitWriter bits;
    bits.Put(100, 8).Put(0, 8).Put(30, 8);
    bits.Ue(id).Put(1, 1);
    return WithHeader({0x67}, bits);
}

ByteVector AvcPps(std::uint32_t id)
{
    BitWriter bits;
    bits.Ue(id).Put(1, 1);
    return WithHeader({0x68}, bits);
}

// An HEVC SPS with subLayers sub-layers, the first announcing its profile and level.
ByteVector HevcSps(std::uint32_t id, int subLayers)
{
    BitWriter bits;
    bits.Put(0, 4).Put(static_cast<std::uint64_t>(subLayers), 3).Put(1, 1);
    bits.Put(0x01600000, 32).Put(0, 32).Put(0, 24).Put(93, 8); // general profile and level
    // Two flags for each sub-layer: 3 says that both profile and level follow, 0 that neither
    // does.
    for (int i = 0; i < subLayers; ++i) {
        bits.Put(i == 0 ? 3 : 0, 2);
    }
    if (subLayers > 0) {
        // Fills the flags up to 16 bits: two sub-layers use 4 and leave 12, seven use 14 and leave
        // 2. Without sub-layers there is no filling.
        bits.Put(0, 2 * (8 - subLayers));
        // 88 bits of profile and 8 of level. A reader that skips a wrong number of bits here
        // misses the id.
        bits.Put(0x0160000, 32).Put(0, 32).Put(0, 24).Put(90, 8);
    }
    bits.Ue(id).Put(1, 1);
    return WithHeader({0x42, 0x01}, bits);
}

ByteVector HevcPps(std::uint32_t id)
{
    BitWriter bits;
    bits.Ue(id).Put(1, 1);
    return WithHeader({0x44, 0x01}, bits);
}

TEST(ParameterSetIdTest, KindAndIdMakeTheKey)
{
    // The key is the unit type times 256 plus the id. An id of 256 must be refused, since 8 * 256
    // + 256 would equal type 9 with id 0. The VPS id is a plain four-bit field: 0x3C begins with
    // 0011, so 3.
    const struct {
        const char* name;
        ByteVector unit;
        bool hevc;
        int key;
    } cases[] = {
        {"H.264 SPS 0", AvcSps(0), false, 7 * 256},
        {"H.264 SPS 31", AvcSps(31), false, 7 * 256 + 31},
        {"H.264 PPS 0", AvcPps(0), false, 8 * 256},
        {"H.264 PPS 200", AvcPps(200), false, 8 * 256 + 200},
        {"H.264 IDR slice", {0x65, 0x88, 0x84}, false, -1},
        {"H.264 SPS cut before its id", {0x67, 0x64, 0x00}, false, -1},
        {"H.264 PPS id too large", AvcPps(256), false, -1},
        {"HEVC VPS 3", {0x40, 0x01, 0x3C, 0xFF}, true, 32 * 256 + 3},
        {"HEVC SPS 0", HevcSps(0, 0), true, 33 * 256},
        {"HEVC SPS 5, two sub-layers", HevcSps(5, 2), true, 33 * 256 + 5},
        {"HEVC SPS 9, seven sub-layers", HevcSps(9, 7), true, 33 * 256 + 9},
        {"HEVC PPS 63", HevcPps(63), true, 34 * 256 + 63},
        {"HEVC IDR slice", {0x26, 0x01, 0xAF}, true, -1},
        {"HEVC SPS cut in its profile", {0x42, 0x01, 0x01, 0x01, 0x60}, true, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.hevc ? HevcParameterSetKey(c.unit) : AvcParameterSetKey(c.unit), c.key) << c.name;
    }
}

} // namespace
} // namespace Ravik
