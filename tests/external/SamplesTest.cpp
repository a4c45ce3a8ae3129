// Every real FLV file beside the repository runs to "Finished.", with the frame rates
// of a table checked by hand, and timecodes that list the pictures' presentation times
// (the tags' timestamps, which ffprobe must read alike, Enhanced FLV files apart).
#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/FlvTags.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <sstream>

namespace Ravik {
namespace {

using namespace Ravik::Test;
namespace fs = boost::filesystem;

std::vector<std::uint32_t> VideoTimestamps(const std::string& path)
{
    const ProcessResult result = RunShell("ffprobe -v error -select_streams v -show_entries packet=dts -of csv=p=0 "
                                          + ShellQuote(path));
    std::vector<std::uint32_t> timestamps;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty()) {
            timestamps.push_back(static_cast<std::uint32_t>(std::stoul(line)));
        }
    }
    return timestamps;
}

struct VideoTag {
    std::uint32_t timestamp;
    bool picture; // false for an H.264 sequence header or end of sequence, which ffprobe does not list
};

// The video tags the program routes (frame type 5 excluded), read by the test's own tag reader.
std::vector<VideoTag> RoutedVideoTags(const std::vector<FlvTag>& flvTags)
{
    std::vector<VideoTag> tags;
    for (const FlvTag& tag : flvTags) {
        if (tag.type == 9 && !tag.body.empty() && (tag.body[0] >> 4) != 5) {
            const bool avc = (tag.body[0] & 0x0F) == 7;
            const bool sequenceHeaderOrEnd = avc && tag.body.size() > 1 && (tag.body[1] == 0 || tag.body[1] == 2);
            tags.push_back({tag.timestamp, !sequenceHeaderOrEnd});
        }
    }
    return tags;
}

// The rates the program reports for each sample: worked out once from the pictures'
// presentation times, sorted for H.264 (average: frame intervals over the time from the first to the last frame;
// true: the shortest interval that, with the next longer millisecond, a tenth of the
// intervals show) and checked by hand against the interval counts given beside them.
// "" where the file has fewer than two video frames.
struct ExpectedRates {
    const char* file;
    const char* trueRate;
    const char* averageRate;
};
const ExpectedRates expectedRates[] = {
    {"aac-mono22k-tone-ruffle", "", ""},                         // no video
    {"avc-aac-avatar-srs", "25/1", "7025/283"},                  // 280 x 40 ms, 1 x 120; 80 .. 11400 ms
    {"avc-multinalu-ruffle", "8/1", "8/1"},                      // 7 x 125 ms; 250 .. 1125 ms
    {"avc-speex-flashcontent-red5", "96500/6029", "39400/2837"}, // 101 x 62 + 92 x 63 ms; 395 pictures, 1090 .. 29460 ms
    {"exav01-exopus-testsrc-ertmp", "299000/9967", "299000/9967"}, // 300 pictures: 199 x 33 + 100 x 34 ms; 7 .. 9974 ms
    {"h263-adpcm22k-zelda-flavors", "12/1", "12/1"},             // 238 x 83 + 119 x 84 ms = 29750 ms
    {"h263-mp3-22k-tika", "24/1", "24/1"},                       // 9 x 41 + 18 x 42 ms = 1125 ms
    {"h263-mp3-square-gnash", "5/1", "5/1"},                     // 10 x 200 ms
    {"mp3-audioonly-xgplayer", "", ""},                          // no video
    {"nelly8k-audioonly-fcs2005-emptyfirsttag-red5svn", "", ""}, // no video
    {"screen1-single-frame-ruffle", "", ""},                     // one frame
    {"vp6-adj0-videoonly-red5", "11000/917", "4000/361"},        // 7 x 83 + 4 x 84 + 1 x 166 ms; 167 .. 1250 ms
    {"vp6-frametype5-mp3-napnap-red5", "30000/1001", "30000/1001"}, // 532 x 33 + 308 x 34 ms = 28028 ms
    // 13 uneven intervals of 5 to 84 ms (one of 5 ms: the shortest, and a tenth of them); 0 .. 666 ms
    {"vp6-navcuepoints-antmedia", "200/1", "6500/333"},
    {"vp6alpha-mp3-22k-onxmp-talkingheads", "24250/809", "24250/809"}, // 62 x 33 + 35 x 34 ms = 3236 ms; 54 .. 3290 ms
};

const ExpectedRates* FindExpectedRates(const std::string& name)
{
    for (const ExpectedRates& rates : expectedRates) {
        if (name == rates.file) {
            return &rates;
        }
    }
    return nullptr;
}

std::string RateLine(const std::string& report, const std::string& label)
{
    const std::size_t start = report.find(label);
    if (start == std::string::npos) {
        return "";
    }
    const std::size_t open = report.find('(', start);
    return report.substr(open + 1, report.find(')', open) - open - 1);
}

TEST(SamplesTest, RatesAndTimecodesMatchTheVideoTimestamps)
{
    REQUIRE_SAMPLES(samples);
    const std::vector<std::string> paths = SampleFiles();
    ASSERT_FALSE(paths.empty()) << samples << " holds no FLV file";
    for (const std::string& path : paths) {
        const std::string name = fs::path(path).stem().string();
        SCOPED_TRACE(name);
        TempDir out;
        const ProcessResult result = RunTessaravine({"-t", "-d", out.Path(), path});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.output.substr(result.output.size() - 10), "Finished.\n");

        const ExpectedRates* rates = FindExpectedRates(name);
        if (rates == nullptr) {
            ADD_FAILURE() << "no expected rates for this sample: add them to the table, checked against its timestamps";
        } else {
            EXPECT_EQ(RateLine(result.output, "True Frame Rate: "), rates->trueRate);
            EXPECT_EQ(RateLine(result.output, "Average Frame Rate: "), rates->averageRate);
        }

        const std::vector<FlvTag> flvTags = ReadFlvTags(path);
        const std::vector<VideoTag> routed = RoutedVideoTags(flvTags);
        std::vector<std::uint32_t> pictures;
        for (const VideoTag& tag : routed) {
            if (tag.picture) {
                pictures.push_back(tag.timestamp);
            }
        }
        // ffmpeg 5.1 misreads Enhanced FLV files: their timestamps are checked against the tags alone.
        if (!HasEnhancedTags(flvTags)) {
            EXPECT_EQ(pictures, VideoTimestamps(path)) << "the tags' timestamps as ffprobe reads them";
        }

        std::string timecodes = "# timecode format v2\n";
        for (std::int64_t time : PicturePresentationTimes(flvTags)) {
            timecodes += std::to_string(time < 0 ? 0 : time) + "\n";
        }
        const std::string timecodePath = out.File(name + ".txt");
        const ByteVector written = FileExists(timecodePath) ? ReadFile(timecodePath) : ByteVector();
        EXPECT_EQ(std::string(written.begin(), written.end()), routed.empty() ? "" : timecodes);
    }
}

TEST(SamplesTest, EverySwitchRunsToFinished)
{
    REQUIRE_SAMPLES(samples);
    for (const std::string& path : SampleFiles()) {
        TempDir out;
        const ProcessResult result = RunTessaravine({"-v", "-a", "-t", "-o", "-d", out.Path(), path});
        EXPECT_EQ(result.exitCode, 0) << path;
        EXPECT_NE(result.output.find("\nFinished.\n"), std::string::npos) << path << result.output;
    }
}

} // namespace
} // namespace Ravik
