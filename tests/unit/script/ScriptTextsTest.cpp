// Chapters from cue points and subtitles from timed text: which cues count, their
// times, names and ends.
#include "script/ChapterList.h"
#include "script/SubtitleList.h"

#include <gtest/gtest.h>

#include <string>

namespace Ravik {
namespace {

AmfValue Cue(const std::string& name, const std::string& type)
{
    AmfValue cue;
    cue.type = AmfValue::Type::object;
    for (const auto& property : {std::make_pair(std::string("name"), name), std::make_pair(std::string("type"), type)}) {
        if (!property.second.empty()) {
            AmfValue text;
            text.type = AmfValue::Type::string;
            text.text = property.second;
            cue.properties.emplace_back(property.first, text);
        }
    }
    return cue;
}

TEST(ChapterListTest, NavigationCuesAreTheChaptersInTimeOrder)
{
    ChapterList chapters;
    chapters.AddCuePoint(Cue("event", "event"), 5);
    chapters.AddCuePoint(Cue("Act\n2", "navigation"), 3723004);
    chapters.AddCuePoint(Cue("Intro", "navigation"), 10);
    EXPECT_EQ(chapters.Text(), "CHAPTER01=00:00:00.010\nCHAPTER01NAME=Intro\n"
                               "CHAPTER02=01:02:03.004\nCHAPTER02NAME=Act 2\n");
}

TEST(ChapterListTest, WithoutNavigationCuesEveryCueIsAChapter)
{
    ChapterList chapters;
    EXPECT_TRUE(chapters.Empty());
    chapters.AddCuePoint(Cue("Caf\xE9", "event"), 0);
    chapters.AddCuePoint(Cue("", ""), 1500);
    EXPECT_EQ(chapters.Text(), "CHAPTER01=00:00:00.000\nCHAPTER01NAME=Caf\xC3\xA9\n"
                               "CHAPTER02=00:00:01.500\nCHAPTER02NAME=Chapter 2\n");
}

TEST(SubtitleListTest, CuesEndWhereTheNextStartsAtMostFiveSecondsLater)
{
    SubtitleList subtitles;
    subtitles.Add("Hello", 500);
    subtitles.Add("W\xF6rld\r\n\r\nline two", 2000); // Latin-1, a blank line
    subtitles.Add("", 9000);                          // ends the cue before it, is none itself
    subtitles.Add("late", 9000);                      // the same time: one cue
    subtitles.Add("last", 12000);
    subtitles.Add("early", 100);                      // out of order
    EXPECT_FALSE(subtitles.Empty());
    EXPECT_EQ(subtitles.Srt(14000), "1\n00:00:00,100 --> 00:00:00,500\nearly\n\n"
                                    "2\n00:00:00,500 --> 00:00:02,000\nHello\n\n"
                                    "3\n00:00:02,000 --> 00:00:07,000\nW\xC3\xB6rld\nline two\n\n"
                                    "4\n00:00:09,000 --> 00:00:12,000\nlate\n\n"
                                    "5\n00:00:12,000 --> 00:00:14,000\nlast\n\n");
    // A last cue at or after the streams' end keeps its five seconds.
    EXPECT_EQ(SubtitleList().Srt(0), "");
    SubtitleList one;
    one.Add("only", 3000);
    EXPECT_EQ(one.Srt(3000), "1\n00:00:03,000 --> 00:00:08,000\nonly\n\n");
}

// A text holding a timing line and a line after it, or a blank line, stays one cue's text:
// the arrow loses a dash, blank lines are left out.
TEST(SubtitleListTest, ATextCannotFormATimingLineOrEndItsCue)
{
    SubtitleList subtitles;
    subtitles.Add("1\n00:00:00,000 --> 10:00:00,000\n \nlong--->cue", 1000);
    subtitles.Add("next", 2000);
    EXPECT_EQ(subtitles.Srt(3000), "1\n00:00:01,000 --> 00:00:02,000\n1\n00:00:00,000 -> 10:00:00,000\nlong->cue\n\n"
                                   "2\n00:00:02,000 --> 00:00:03,000\nnext\n\n");
}

TEST(SubtitleListTest, OnlyEmptyTextsAreNoSubtitles)
{
    SubtitleList subtitles;
    subtitles.Add("", 0);
    subtitles.Add(" \r\n", 100);
    EXPECT_TRUE(subtitles.Empty());
}

} // namespace
} // namespace Ravik
