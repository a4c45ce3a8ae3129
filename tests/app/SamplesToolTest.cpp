// Every real FLV file beside the repository runs to "Finished.", and the frame
// rates and timecodes match the video timestamps that ffprobe reads from it.
#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/FlvTags.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace Ravik {
namespace {

using namespace Ravik::Test;
namespace fs = boost::filesystem;

// With csv=p=0 ffprobe prints bare values, one packet per line, and its time base for FLV is the
// millisecond, so they compare directly with tag timestamps. A line that does not start with a
// number makes stoul throw, which fails the test.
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

// Keeps a timestamp for each timed tag, while the flag lets the test pick out the subset that can
// be compared with ffprobe.
struct VideoTag {
    std::uint32_t timestamp;
    bool picture; // false for an H.264 sequence header or end of sequence, which ffprobe does not list
};

// One tag is enough to mark the file. In audio the format value 9 announces the enhanced header
// (0x90 >> 4 is 9); in video it is the top bit of the first byte.
bool IsEnhanced(const std::vector<FlvTag>& tags)
{
    for (const FlvTag& tag : tags) {
        if ((tag.type == 8 && !tag.body.empty() && (tag.body[0] >> 4) == 9)
            || (tag.type == 9 && !tag.body.empty() && (tag.body[0] & 0x80) != 0)) {
            return true;
        }
    }
    return false;
}

// The video tags the program times, read by the test's own tag reader.
std::vector<VideoTag> WalkVideoTags(const std::vector<FlvTag>& flvTags)
{
    std::vector<VideoTag> tags;
    for (const FlvTag& tag : flvTags) {
        if (tag.type == 9 && IsTimedVideoTag(tag.body)) {
            // Codec 7 is H.264, as in 0x17 & 0x0F. Its second byte is the packet type: 0 for the
            // sequence header, 1 for pictures, 2 for the end of the sequence. Other codecs have no
            // such byte, so their tags count as pictures.
            const bool avc = (tag.body[0] & 0x0F) == 7;
            const bool sequenceHeaderOrEnd = avc && tag.body.size() > 1 && (tag.body[1] == 0 || tag.body[1] == 2);
            tags.push_back({tag.timestamp, !sequenceHeaderOrEnd});
        }
    }
    return tags;
}

// Euclid's algorithm: Gcd(2000, 80) calls Gcd(80, 0), which returns 80.
std::uint32_t Gcd(std::uint32_t a, std::uint32_t b)
{
    return b == 0 ? a : Gcd(b, a % b);
}

// Reduces to lowest terms, so 2000 and 80 give "25/1". The two arguments must not both be 0, since
// the divisor would then be 0 as well.
std::string Fraction(std::uint32_t numerator, std::uint32_t denominator)
{
    const std::uint32_t g = Gcd(numerator, denominator);
    return std::to_string(numerator / g) + "/" + std::to_string(denominator / g);
}

// Frame intervals over the time from the first to the last frame.
std::string AverageRate(const std::vector<std::uint32_t>& t)
{
    // The factor 1000 turns frames per millisecond into frames per second: frames at 0, 40 and 80
    // give 2000/80, or "25/1". Below two timestamps there is no interval, and the empty string
    // equals what RateLine returns for a report without the line.
    return t.size() < 2 ? "" : Fraction(static_cast<std::uint32_t>(t.size() - 1) * 1000, t.back() - t.front());
}

// The shortest interval that, with the next longer millisecond, a tenth of the frames show.
std::string TrueRate(const std::vector<std::uint32_t>& t)
{
    // The map is sorted by interval, so the loop below meets the shortest one first.
    std::map<std::int64_t, std::uint32_t> counts;
    for (std::size_t i = 1; i < t.size(); ++i) {
        // Subtracting in 64 signed bits keeps a step backwards negative, so the next line drops
        // it; unsigned arithmetic would make it a huge interval.
        const std::int64_t delta = static_cast<std::int64_t>(t[i]) - t[i - 1];
        if (delta > 0) {
            ++counts[delta];
        }
    }
    for (const auto& entry : counts) {
        // The count check keeps operator[] from adding a zero entry that the loop would then
        // visit.
        const std::uint32_t next = counts.count(entry.first + 1) ? counts[entry.first + 1] : 0;
        // The division is integral: 25 frames need 2 hits, and below 10 frames the limit is 0, so
        // the shortest interval wins at once.
        if (entry.second + next >= t.size() / 10) {
            const auto d = static_cast<std::uint32_t>(entry.first);
            // Averages the two neighbouring intervals by weight, since whole milliseconds split
            // one rate over both. Two steps of 33 and one of 34 give 3000/(66 + 34), or "30/1".
            return Fraction((entry.second + next) * 1000, d * entry.second + (d + 1) * next);
        }
    }
    return "";
}

// Returns the text between the first parentheses after the label: "True Frame Rate: 25 (25/1)"
// gives "25/1".
std::string RateLine(const std::string& report, const std::string& label)
{
    const std::size_t start = report.find(label);
    if (start == std::string::npos) {
        return "";
    }
    const std::size_t open = report.find('(', start);
    return report.substr(open + 1, report.find(')', open) - open - 1);
}

TEST(SamplesToolTest, RatesAndTimecodesMatchTheVideoTimestamps)
{
    REQUIRE_SAMPLES(samples);
    int files = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(samples)) {
        if (entry.path().extension() != ".flv") {
            continue;
        }
        ++files;
        const std::string path = entry.path().string();
        const std::string name = entry.path().stem().string();
        TempDir out;
        const ProcessResult result = RunTessaravine({"-t", "-d", out.Path(), path});
        EXPECT_EQ(result.exitCode, 0) << name;
        // "Finished.\n" is 10 characters long, so this compares the very end of the output.
        EXPECT_EQ(result.output.substr(result.output.size() - 10), "Finished.\n") << name;

        const std::vector<FlvTag> flvTags = ReadFlvTags(path);
        const std::vector<VideoTag> tags = WalkVideoTags(flvTags);
        // All timed tags, sequence headers included: the rates and the timecode file are checked
        // against these, and only the ffprobe comparison uses the pictures.
        std::vector<std::uint32_t> timestamps;
        std::vector<std::uint32_t> pictures;
        for (const VideoTag& tag : tags) {
            timestamps.push_back(tag.timestamp);
            if (tag.picture) {
                pictures.push_back(tag.timestamp);
            }
        }
        // ffmpeg 5.1 cannot read Enhanced FLV: those files are left out of the comparison.
        if (!IsEnhanced(flvTags)) {
            EXPECT_EQ(pictures, VideoTimestamps(path)) << name;
        }
        EXPECT_EQ(RateLine(result.output, "True Frame Rate: "), TrueRate(timestamps)) << name;
        EXPECT_EQ(RateLine(result.output, "Average Frame Rate: "), AverageRate(timestamps)) << name;

        std::string timecodes = "# timecode format v2\n";
        for (std::uint32_t timestamp : timestamps) {
            timecodes += std::to_string(timestamp) + "\n";
        }
        const std::string timecodePath = out.File(name + ".txt");
        // A file without timed video tags should leave no timecode file. Both sides are then empty
        // strings, and ReadFile is not called on a missing path.
        const ByteVector written = FileExists(timecodePath) ? ReadFile(timecodePath) : ByteVector();
        EXPECT_EQ(std::string(written.begin(), written.end()), timestamps.empty() ? "" : timecodes) << name;
    }
    // Without this the test would pass on a samples directory that holds no .flv file.
    EXPECT_GT(files, 0);
}

TEST(SamplesToolTest, EverySwitchRunsToFinished)
{
    REQUIRE_SAMPLES(samples);
    for (const fs::directory_entry& entry : fs::directory_iterator(samples)) {
        if (entry.path().extension() != ".flv") {
            continue;
        }
        TempDir out;
        // The output directory is new for each sample and -o is given, so no prompt can wait for
        // an answer.
        const ProcessResult result = RunTessaravine({"-v", "-a", "-t", "-o", "-d", out.Path(), entry.path().string()});
        EXPECT_EQ(result.exitCode, 0) << entry.path();
        // The leading line break demands that "Finished." starts a line of its own; the output is
        // attached to the failure message to show where a run stopped.
        EXPECT_NE(result.output.find("\nFinished.\n"), std::string::npos) << entry.path() << result.output;
    }
}

} // namespace
} // namespace Ravik
