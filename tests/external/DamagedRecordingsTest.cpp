// Damage and joins on ffmpeg-made recordings: the outputs of a damaged file are those of
// the tags it kept whole, and two recordings joined give every frame of both.
#include "support/Damage.h"
#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace Ravik {
namespace {

using namespace Ravik::Test;

// Both lavfi sources are endless, so -t sets the length: 3 seconds at 25 pictures a second gives
// 75 pictures. The seed changes only the noise in the audio; the pictures are the same for every
// seed. With -g 50 a key frame comes at least every 2 seconds.
std::string Recording(const std::string& name, int seconds, int seed)
{
    return GeneratedFixture(name, "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i "
                                  "anoisesrc=sample_rate=44100:seed=" + std::to_string(seed)
                                      + " -t " + std::to_string(seconds)
                                      + " -c:v libx264 -preset ultrafast -g 50 -c:a aac -fflags +bitexact -f flv");
}

// The run's console output and its .264, .aac and .txt outputs.
struct Extraction {
    std::string output;
    ByteVector h264;
    ByteVector aac;
    std::string timecodes;
};

// No -d is passed, so the outputs are looked for beside the input, under its stem. They are read
// into memory because the directory is local to this call. A failed run is recorded by EXPECT and
// does not stop the caller.
Extraction Extract(const ByteVector& flv, const std::string& name)
{
    TempDir dir;
    const std::string path = dir.File(name + ".flv");
    WriteFile(path, flv);
    Extraction run;
    const ProcessResult result = RunTessaravine({"-v", "-a", "-t", "-o", path});
    EXPECT_EQ(result.exitCode, 0) << name << result.output;
    run.output = result.output;
    run.h264 = ReadFile(dir.File(name + ".264"));
    run.aac = ReadFile(dir.File(name + ".aac"));
    run.timecodes = ReadText(dir.File(name + ".txt"));
    return run;
}

TEST(DamagedRecordingsTest, DamagedRecordingsReadAsTheTagsTheyKeptWhole)
{
    const ByteVector flv = ReadFile(Recording("recovery-h264-aac.flv", 8, 1));
    for (const DamageCase& c : DamageTable(flv, 5)) {
        const Extraction damaged = Extract(c.damaged, "damaged");
        const Extraction clean = Extract(c.clean, "clean");
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing the byte vectors; the case
        // name identifies it.
        EXPECT_TRUE(damaged.h264 == clean.h264) << c.name;
        EXPECT_TRUE(damaged.aac == clean.aac) << c.name;
        EXPECT_EQ(damaged.timecodes, clean.timecodes) << c.name;
        // The clean file must run without a warning, or it would be no baseline; the damaged one
        // must report what it skipped.
        EXPECT_EQ(clean.output.find("Warning: "), std::string::npos) << c.name;
        EXPECT_NE(damaged.output.find("Warning: Skipped "), std::string::npos) << c.name << damaged.output;
    }
}

// ffprobe's count of the packets or decoded frames of a file's stream.
int CountFrames(const std::string& path, const std::string& stream)
{
    // Standard error is not merged in, so the output holds just the number that std::stoi reads.
    const ProcessResult result = RunShell("ffprobe -v error -select_streams " + stream
                                          + " -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "
                                          + ShellQuote(path));
    return result.exitCode == 0 && !result.output.empty() ? std::stoi(result.output) : -1;
}

// Gives one time per line after the first; a line that does not start with a number makes
// std::stol throw.
std::vector<long> Timecodes(const std::string& text)
{
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line); // the format line
    std::vector<long> times;
    while (std::getline(lines, line)) {
        times.push_back(std::stol(line));
    }
    return times;
}

TEST(DamagedRecordingsTest, JoinedRecordingsGiveEveryFrameOfBoth)
{
    const std::string first = Recording("recovery-first.flv", 3, 2);
    const std::string second = Recording("recovery-second.flv", 2, 3);
    ByteVector joined = ReadFile(first);
    const ByteVector tail = ReadFile(second);
    // The second file is appended whole, so its FLV header lands in the middle of the joined file.
    joined.insert(joined.end(), tail.begin(), tail.end());

    TempDir dir;
    const Extraction run = Extract(joined, "joined");
    WriteFile(dir.File("joined.264"), run.h264);
    WriteFile(dir.File("joined.aac"), run.aac);
    // The expected count comes from ffprobe reading the sources themselves: 75 + 50 = 125
    // pictures.
    const int pictures = CountFrames(first, "v") + CountFrames(second, "v");
    EXPECT_EQ(CountFrames(dir.File("joined.264"), "v"), pictures);
    EXPECT_EQ(CountFrames(dir.File("joined.aac"), "a"), CountFrames(first, "a") + CountFrames(second, "a"));

    // Every video tag of both, the sequence headers and ends of sequence included.
    const std::vector<long> times = Timecodes(run.timecodes);
    EXPECT_EQ(times.size(), Timecodes(Extract(ReadFile(first), "first").timecodes).size()
                                + Timecodes(Extract(ReadFile(second), "second").timecodes).size());
    // The second recording's times must not fall back below the first's; equal neighbours pass.
    // The ultrafast preset uses no B-frames, so file order is also presentation order.
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    EXPECT_NE(run.output.find("Warning: Skipped another FLV file header"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Warning: A new recording begins at offset"), std::string::npos) << run.output;
}

} // namespace
} // namespace Ravik
