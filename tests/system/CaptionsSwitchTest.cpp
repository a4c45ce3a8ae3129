// -c on captions carried by onCaption script tags (no pictures needed): the byte pairs
// go through the same decoder as the pictures' user data.
#include "support/Amf0Builder.h"
#include "support/FlvBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ravik {
namespace {

using namespace Ravik::Test;
using namespace Ravik::Test::Amf0;

const std::uint8_t script = 18;

std::string Base64(const ByteVector& bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t chunk = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0)
                                    | (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        for (int k = 0; k < 4; ++k) {
            text += i * 4 / 3 + k <= (bytes.size() * 4 + 2) / 3 - 1 ? alphabet[(chunk >> (18 - 6 * k)) & 63] : '=';
        }
    }
    return text;
}

ByteVector Caption(const std::string& type, const ByteVector& data)
{
    return ScriptBody("onCaptionInfo", {Object({{"type", String(type)}, {"data", String(Base64(data))}})});
}

TEST(CaptionsSwitchTest, OnCaptionPairsBecomeCues)
{
    TempDir dir;
    FlvBuilder flv;
    // 608 pairs with parity: RCL RCL, "HI", EOC EOC at 1000 ms; EDM EDM at 3000 ms, as
    // field-1 pairs and as A/53 constructs (FC: valid, field 1).
    flv.Tag(script, 1000, Caption("608", {0x94, 0x20, 0x94, 0x20, 0xC8, 0x49, 0x94, 0x2F, 0x94, 0x2F}));
    flv.Tag(script, 3000, Caption("708", {0xFC, 0x94, 0x2C, 0xFC, 0x94, 0x2C}));
    flv.Tag(script, 3500, ScriptBody("onCaption", {Object({{"text", String("plain text")}})}));
    flv.WriteTo(dir.File("clip.flv"));
    const ProcessResult run = RunTessaravine({"-c", dir.File("clip.flv")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ReadText(dir.File("clip.cc.srt")), "1\n00:00:01,000 --> 00:00:03,000\nHI\n\n");
}

TEST(CaptionsSwitchTest, WithoutTheSwitchNothingIsWritten)
{
    TempDir dir;
    FlvBuilder flv;
    flv.Tag(script, 1000, Caption("608", {0x94, 0x20, 0xC8, 0x49, 0x94, 0x2F}));
    flv.Tag(script, 2000, Caption("608", {0x94, 0x2C}));
    flv.WriteTo(dir.File("clip.flv"));
    const ProcessResult run = RunTessaravine({dir.File("clip.flv")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ListDirectory(dir.Path()), std::vector<std::string>{"clip.flv"});
}

} // namespace
} // namespace Ravik
