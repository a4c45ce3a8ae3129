#include "codec/Cea608Decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Ravik;

namespace {

std::uint8_t Parity(std::uint8_t byte)
{
    int bits = 0;
    for (int i = 0; i < 7; ++i) {
        bits += (byte >> i) & 1;
    }
    return static_cast<std::uint8_t>(byte | (bits % 2 == 0 ? 0x80 : 0));
}

// One pair per 10 ms of field 0; pairs given without parity.
struct Feed {
    Cea608Decoder decoder;
    std::int64_t time = 0;
    Feed& Pair(std::uint8_t first, std::uint8_t second, int field = 0)
    {
        decoder.Decode(field, Parity(first), Parity(second), time);
        time += 10;
        return *this;
    }
    Feed& Twice(std::uint8_t first, std::uint8_t second, int field = 0) { return Pair(first, second, field).Pair(first, second, field); }
    Feed& Text(const std::string& text, int field = 0)
    {
        for (std::size_t i = 0; i < text.size(); i += 2) {
            Pair(static_cast<std::uint8_t>(text[i]), i + 1 < text.size() ? static_cast<std::uint8_t>(text[i + 1]) : 0, field);
        }
        return *this;
    }
    Feed& Wait(std::int64_t ms)
    {
        time += ms;
        return *this;
    }
};

std::string Cues(const std::vector<CaptionCue>& cues)
{
    std::string text;
    for (const CaptionCue& cue : cues) {
        text += std::to_string(cue.start) + "-" + std::to_string(cue.end) + ":" + cue.text + "|";
    }
    return text;
}

TEST(Cea608DecoderTest, PopOnShowsAtEndOfCaptionUntilErase)
{
    Feed feed;
    // RCL, PAC row 15, "HI", EOC at 40 (its copy at 50 counts once), EDM at 1060.
    feed.Twice(0x14, 0x20).Pair(0x14, 0x70).Text("HI").Twice(0x14, 0x2F).Wait(1000).Twice(0x14, 0x2C);
    EXPECT_EQ(Cues(feed.decoder.Cues(0)), "40-1060:HI|");
}

TEST(Cea608DecoderTest, RollUpMovesRowsAtEachCarriageReturn)
{
    Feed feed;
    // RU2 at 0, "AB" at 20, CR at 30, "CD" at 50, CR at 60, EDM at 80.
    feed.Twice(0x14, 0x25).Text("AB").Twice(0x14, 0x2D).Text("CD").Twice(0x14, 0x2D).Twice(0x14, 0x2C);
    EXPECT_EQ(Cues(feed.decoder.Cues(0)), "20-30:AB|30-60:AB\nCD|60-80:CD|");
}

TEST(Cea608DecoderTest, PaintOnShowsFromTheFirstCharacter)
{
    Feed feed;
    // RDC, PAC row 1 indent 4 (11 52), "X" at 40, backspace at 50, "YZ" at 70, EDM at 80.
    feed.Twice(0x14, 0x29).Twice(0x11, 0x52).Text("X").Twice(0x14, 0x21).Text("YZ").Twice(0x14, 0x2C);
    EXPECT_EQ(Cues(feed.decoder.Cues(0)), "40-80:YZ|");
}

TEST(Cea608DecoderTest, CharacterSets)
{
    struct Case {
        std::vector<std::uint8_t> pairs; // first, second, ...; 0x11-0x13 pairs are sent twice
        const char* text;
    };
    const Case cases[] = {
        {{0x2A, 0x5C, 0x7E, 0x7F}, "áé" "ñ█"},
        {{0x11, 0x37, 0x11, 0x30, 0x11, 0x34}, "♪®™"},
        {{'E', 0x00, 0x12, 0x21, 'A', 0x00, 0x13, 0x38}, "ÉÅ"},   // extended ones replace the character before
        {{'A', 'B', 0x11, 0x20, 'C', 0x00}, "AB C"},           // a mid-row code is a space
        {{'A', 0x00, 0x17, 0x22, 'B', 0x00}, "A  B"},          // tab offset 2
    };
    for (const Case& test : cases) {
        Feed feed;
        feed.Twice(0x14, 0x20);
        for (std::size_t i = 0; i < test.pairs.size(); i += 2) {
            if (test.pairs[i] >= 0x10 && test.pairs[i] < 0x20) {
                feed.Twice(test.pairs[i], test.pairs[i + 1]);
            } else {
                feed.Pair(test.pairs[i], test.pairs[i + 1]);
            }
        }
        feed.Twice(0x14, 0x2F).Wait(100).Twice(0x14, 0x2C);
        ASSERT_EQ(feed.decoder.Cues(0).size(), 1u) << test.text;
        EXPECT_EQ(feed.decoder.Cues(0)[0].text, test.text);
    }
}

TEST(Cea608DecoderTest, ChannelsAndFieldsKeepTheirOwnScreens)
{
    Feed feed;
    // CC2 (1C commands) in field 1, CC3 in field 2; characters follow the last control code's channel.
    feed.Twice(0x1C, 0x20).Text("TWO").Twice(0x1C, 0x2F);
    feed.Twice(0x14, 0x20, 1).Text("THREE", 1).Twice(0x14, 0x2F, 1);
    feed.Wait(100).Twice(0x1C, 0x2C).Twice(0x14, 0x2C, 1);
    EXPECT_EQ(feed.decoder.Cues(0).size(), 0u);
    ASSERT_EQ(feed.decoder.Cues(1).size(), 1u);
    EXPECT_EQ(feed.decoder.Cues(1)[0].text, "TWO");
    ASSERT_EQ(feed.decoder.Cues(2).size(), 1u);
    EXPECT_EQ(feed.decoder.Cues(2)[0].text, "THREE");
}

TEST(Cea608DecoderTest, BadParityAndXdsAreLeftOut)
{
    Feed feed;
    feed.Twice(0x14, 0x20).Text("OK");
    feed.decoder.Decode(0, Parity('B'), 'A', feed.time); // a second byte of even parity: the pair goes
    // An XDS packet in field 2 (start 01 03, text, end 0F) writes nothing.
    feed.Pair(0x01, 0x03, 1).Text("XD", 1).Pair(0x0F, 0x10, 1);
    feed.Twice(0x14, 0x2F).Wait(100).Twice(0x14, 0x2C);
    EXPECT_EQ(Cues(feed.decoder.Cues(0)), "60-180:OK|");
    EXPECT_EQ(feed.decoder.Cues(2).size(), 0u);
}

TEST(Cea608DecoderTest, FinishEndsWhatIsShown)
{
    Feed feed;
    feed.Twice(0x14, 0x20).Text("END").Twice(0x14, 0x2F);
    feed.decoder.Finish(500);
    EXPECT_EQ(Cues(feed.decoder.Cues(0)), "40-500:END|");
}

} // namespace
