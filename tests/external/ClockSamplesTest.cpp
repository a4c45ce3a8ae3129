// The report's clock figures on the real samples against ffprobe's packet times: the
// most common step of each track, the steps of more than a second or backwards, and the
// A/V offset at the start. Files with Enhanced FLV tags, which Debian's ffmpeg misreads,
// are left out.
#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/FlvTags.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "util/JsonReader.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace Ravik::Test;
using Ravik::JsonValue;

namespace {

struct Packets {
    std::vector<std::int64_t> dts; // ms, file order
    // The smallest presentation time of the packets, which need not be the first one's; stays 0
    // when no packet was read.
    std::int64_t firstPts = 0;
};

// ffprobe's packets of the first stream of a type ("v", "a").
Packets Probe(const std::string& path, const std::string& type)
{
    // ffprobe prints pts_time before dts_time whatever order the request names them in, so the
    // text before the comma is the pts.
    const ProcessResult result = RunShell("ffprobe -v error -select_streams " + type
                                          + ":0 -show_entries packet=dts_time,pts_time -of csv=p=0 " + ShellQuote(path));
    Packets packets;
    std::istringstream lines(result.output);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        const std::size_t comma = line.find(',');
        // A packet without one of its times prints N/A, on which std::stod would throw.
        if (comma == std::string::npos || line.find("N/A") != std::string::npos) {
            continue;
        }
        // Seconds become whole milliseconds by rounding, since truncation could lose one when the
        // product lands just below an integer.
        const std::int64_t pts = std::llround(std::stod(line.substr(0, comma)) * 1000);
        packets.dts.push_back(std::llround(std::stod(line.substr(comma + 1)) * 1000));
        packets.firstPts = first ? pts : std::min(packets.firstPts, pts);
        first = false;
    }
    return packets;
}

// Counts each step from 0 to 1000 ms and returns the most frequent; at least one such step must
// exist. The map is ordered and max_element keeps the first maximum, so a tie goes to the shorter
// step. Times 0, 33, 67, 100 give 33 twice and 34 once, hence 33.
std::int64_t CommonStep(const std::vector<std::int64_t>& dts)
{
    std::map<std::int64_t, int> counts;
    for (std::size_t i = 1; i < dts.size(); ++i) {
        const std::int64_t step = dts[i] - dts[i - 1];
        if (step >= 0 && step <= 1000) {
            ++counts[step];
        }
    }
    return std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
               return a.second < b.second;
           })->first;
}

// A step of exactly 1000 ms does not count: 0, 40, 1040, 2041, 2000 gives 2, for the step of 1001
// and the one backwards.
int Discontinuities(const std::vector<std::int64_t>& dts)
{
    int count = 0;
    for (std::size_t i = 1; i < dts.size(); ++i) {
        count += dts[i] < dts[i - 1] || dts[i] - dts[i - 1] > 1000 ? 1 : 0;
    }
    return count;
}

// The result points into the given clock, which must outlive it; null when no track has the type.
const JsonValue* FirstTrack(const JsonValue& clock, const std::string& type)
{
    for (const JsonValue& track : clock.At("tracks").items) {
        if (track.At("type").Text() == type) {
            return &track;
        }
    }
    return nullptr;
}

TEST(ClockSamplesTest, FiguresAgreeWithFfprobesPacketTimes)
{
    REQUIRE_SAMPLES(samples);
    TempDir dir;
    int compared = 0;
    for (const std::string& sample : SampleFiles()) {
        if (HasEnhancedTags(ReadFlvTags(sample))) {
            continue;
        }
        SCOPED_TRACE(sample);
        const ProcessResult run = RunTessaravine({"--report", "-d", dir.Path(), sample});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const JsonValue clock = Ravik::ParseJson(
            ReadText(dir.File(boost::filesystem::path(sample).stem().string() + ".report.json"))).At("clock");
        std::map<std::string, Packets> probed;
        for (const std::string type : {"video", "audio"}) {
            const JsonValue* track = FirstTrack(clock, type);
            const Packets packets = Probe(sample, type.substr(0, 1));
            // A type skipped here stays out of probed, which also turns off the offset check
            // below.
            if (!track || packets.dts.size() < 3 || track->At("intervals").items.empty()) {
                continue;
            }
            probed[type] = packets;
            EXPECT_EQ(track->At("intervals").items[0].At("ms").Integer(), CommonStep(packets.dts)) << type;
            // Discontinuities does not tell the two kinds apart, so the report's counts are
            // summed.
            EXPECT_EQ(track->At("jumpCount").Integer() + track->At("gapCount").Integer(), Discontinuities(packets.dts))
                << type;
            ++compared;
        }
        // Both types must have been compared. The offset is video minus audio, positive when the
        // video starts later.
        if (probed.size() == 2 && !clock.At("avOffset").IsNull()) {
            EXPECT_NEAR(clock.At("avOffset.startMs").Integer(), probed["video"].firstPts - probed["audio"].firstPts, 1);
        }
    }
    // Fails the test when skipped files and tracks leave fewer than six comparisons.
    EXPECT_GT(compared, 5);
}

} // namespace
