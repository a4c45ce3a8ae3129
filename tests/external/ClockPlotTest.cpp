// --plot: the SVG parses as XML (python3's parser), has one line per track, the marks of
// a jump and a gap at their times and labelled axes; real files' plots stay small; a
// real browser (headless Chromium) draws it, its screenshot kept in the test's output.
#include "support/ClockRecording.h"
#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cmath>
#include <string>
#include <unistd.h>

using namespace Ravik::Test;

namespace {

// What python3 finds in the SVG, one fact per line.
std::string SvgFacts(const std::string& path)
{
    const std::string script = "import sys, xml.etree.ElementTree as E\n"
                               "n = '{http://www.w3.org/2000/svg}'\n"
                               "root = E.parse(sys.argv[1]).getroot()\n"
                               "print('root', root.tag == n + 'svg')\n"
                               "print('tracks', len([e for e in root.iter(n + 'path') if e.get('class') == 'track' and e.get('d', '').startswith('M')]))\n"
                               "for e in root.iter(n + 'line'):\n"
                               "    if e.get('class') in ('jump', 'gap'):\n"
                               "        print(e.get('class'), e.get('data-time-ms'))\n"
                               "print('ticks', len([e for e in root.iter(n + 'text') if e.get('class') == 'tick']))\n"
                               "print('labels', len([e for e in root.iter(n + 'text') if e.get('class') == 'axis-label']))\n";
    return RunShell("python3 -c " + ShellQuote(script) + " " + ShellQuote(path) + " 2>&1").output;
}

std::string TestOutputFolder()
{
    const std::string folder = std::string(TESSARAVINE_BINARY_DIR) + "/test-output/ClockPlotTest";
    boost::filesystem::create_directories(folder);
    return folder;
}

TEST(ClockPlotTest, JumpAndGapAreMarkedAtTheirTimes)
{
    TempDir dir;
    // 20 s of 40 ms pictures and 48 kHz AAC: at 5 s the stamps go back 10 s, at 12 s on 3 s.
    const auto stamp = [](double ms) {
        return static_cast<std::uint32_t>(std::llround(ms < 5000 ? ms + 10000 : ms < 12000 ? ms : ms + 3000));
    };
    WriteFile(dir.File("clip.flv"), ClockRecording(500, [&](int i) { return stamp(40.0 * i); }, 938,
                                                   [&](int k) { return stamp(k * aacFrameMs48k); }));
    const ProcessResult run = RunTessaravine({"--plot", dir.File("clip.flv")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string facts = SvgFacts(dir.File("clip.timing.svg"));
    EXPECT_NE(facts.find("root True\n"), std::string::npos) << facts;
    EXPECT_NE(facts.find("tracks 2\n"), std::string::npos) << facts;
    // The clock takes the jump out: it comes at 15 s, and the gap, 7 s later, ends at 25 s.
    EXPECT_NE(facts.find("jump 150"), std::string::npos) << facts;
    EXPECT_NE(facts.find("gap 250"), std::string::npos) << facts;
    EXPECT_NE(facts.find("labels 2\n"), std::string::npos) << facts;
    EXPECT_EQ(facts.find("ticks 0\n"), std::string::npos) << facts;

    // A real browser draws it: Chromium's screenshot of the page at the chart's size.
    const std::string shot = TestOutputFolder() + "/jump-and-gap.png";
    boost::filesystem::remove(shot);
    const std::string sandbox = ::geteuid() == 0 ? " --no-sandbox" : "";
    RunShell("timeout 120 chromium --headless --disable-gpu" + sandbox + " --window-size=1200,620 --screenshot="
             + ShellQuote(shot) + " " + ShellQuote("file://" + dir.File("clip.timing.svg")) + " >/dev/null 2>&1");
    const Ravik::ByteVector png = ReadFile(shot);
    ASSERT_GT(png.size(), 24u) << "no screenshot at " << shot;
    EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
    const std::uint32_t width = png[16] << 24 | png[17] << 16 | png[18] << 8 | png[19];
    EXPECT_EQ(width, 1200u);
    EXPECT_GT(png.size(), 10000u) << "a blank page";
}

TEST(ClockPlotTest, RealFilesPlotsAreValidAndSmall)
{
    REQUIRE_SAMPLES(samples);
    TempDir dir;
    for (const std::string& sample : SampleFiles()) {
        const ProcessResult run = RunTessaravine({"--plot", "-d", dir.Path(), sample});
        ASSERT_EQ(run.exitCode, 0) << sample << run.output;
        const std::string svg = dir.File(boost::filesystem::path(sample).stem().string() + ".timing.svg");
        EXPECT_LT(boost::filesystem::file_size(svg), 200u * 1024) << svg;
        EXPECT_NE(SvgFacts(svg).find("root True\n"), std::string::npos) << svg;
    }
}

} // namespace
