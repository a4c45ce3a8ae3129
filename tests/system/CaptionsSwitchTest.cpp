// -c on captions carried by onCaption script tags (no pictures needed): the byte pairs
// go through the same decoder as the pictures' user data.
#include "support/Amf0Builder.h"
#include "support/FlvBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "util/JsonReader.h"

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

// A/53 constructs of type 708 that carry a DTVCC packet (FF: its start, FE: the rest):
// DefineWindow 0 visible, "HI", then ClearWindows, in service 1: <stem>.svc1.srt, which
// the report lists beside the 608 channel.
TEST(CaptionsSwitchTest, DtvccPacketsBecomeServiceCues)
{
    TempDir dir;
    FlvBuilder flv;
    // Packet: header (size 12 / 2), block header (service 1, 9 bytes), DF0 ... , 'H' 'I', 00.
    flv.Tag(script, 1000,
            Caption("708", {0xFF, 0x06, 0x29, 0xFE, 0x98, 0x20, 0xFE, 0x00, 0x00, 0xFE, 0x00, 0x1F, 0xFE, 0x09, 'H',
                            0xFE, 'I', 0x00}));
    flv.Tag(script, 2500, Caption("708", {0xFF, 0x42, 0x22, 0xFE, 0x88, 0x01}));
    flv.Tag(script, 3000, Caption("608", {0x94, 0x20, 0x94, 0x20, 0xC8, 0x49, 0x94, 0x2F, 0x94, 0x2F}));
    flv.Tag(script, 4000, Caption("608", {0x94, 0x2C, 0x94, 0x2C}));
    flv.WriteTo(dir.File("clip.flv"));
    const ProcessResult run = RunTessaravine({"-c", "--report", dir.File("clip.flv")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ReadText(dir.File("clip.svc1.srt")), "1\n00:00:01,000 --> 00:00:02,500\nHI\n\n");
    const JsonValue report = ParseJson(ReadText(dir.File("clip.report.json")));
    const auto& captions = report.At("captions").items;
    ASSERT_EQ(captions.size(), 2u);
    EXPECT_EQ(captions[0].At("channel").Text(), "CC1");
    EXPECT_EQ(captions[1].At("channel").Text(), "SVC1");
    EXPECT_EQ(captions[1].At("cues").Integer(), 1);
    EXPECT_EQ(captions[1].At("file.path").Text(), dir.File("clip.svc1.srt"));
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
