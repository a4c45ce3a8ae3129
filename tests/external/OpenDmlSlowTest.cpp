// A recording past 4 GiB: the AVI takes OpenDML RIFFs and indexes, and every tool reads
// it to the end. ffmpeg makes the 4.5 GB source (a 10 s segment of noisy 720p H.263 with
// MP3, joined 16 times) in a temporary folder that is removed afterwards.
#include "support/Fixtures.h"
#include "support/MeasuredRun.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "support/VideoProbe.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdint>
#include <fstream>
#include <future>

namespace Ravik {
namespace {

using namespace Ravik::Test;

std::uint32_t LE32At(std::ifstream& file, std::uint64_t offset)
{
    unsigned char bytes[4] = {};
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(reinterpret_cast<char*>(bytes), 4);
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t{bytes[3]} << 24;
}

TEST(OpenDmlSlowTest, AviPastFourGiBIsReadToTheEndByEveryTool)
{
    TempDir dir;
    const std::string segment = dir.File("segment.flv");
    const std::string flv = dir.File("long.flv");
    ASSERT_EQ(RunShell("ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25,noise=alls=60:allf=t+u"
                       " -f lavfi -i sine=frequency=440:sample_rate=44100 -t 10 -c:v flv1 -q:v 2"
                       " -c:a libmp3lame -b:a 128k -fflags +bitexact "
                       + ShellQuote(segment))
                  .exitCode,
              0);
    {
        std::ofstream list(dir.File("list.txt"));
        for (int i = 0; i < 16; ++i) {
            list << "file '" << segment << "'\n";
        }
    }
    ASSERT_EQ(RunShell("ffmpeg -v error -y -f concat -safe 0 -i " + ShellQuote(dir.File("list.txt"))
                       + " -c copy -fflags +bitexact " + ShellQuote(flv))
                  .exitCode,
              0);
    boost::filesystem::remove(segment);
    ASSERT_GT(boost::filesystem::file_size(flv), std::uint64_t{4} << 30);

    const std::string out = dir.File("out");
    boost::filesystem::create_directory(out);
    const MeasuredResult run = RunMeasured(TESSARAVINE_EXECUTABLE, {"-v", "-a", "-d", out, flv}, 240);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("Warning"), std::string::npos) << run.output;
    // Only a window of the source, the output buffers and one RIFF's index entries are held
    // (the sanitizers' shadow memory and quarantine add their own share).
    EXPECT_LT(run.maxResidentBytes, (TESSARAVINE_SANITIZED ? 128L : 48L) << 20);
    const std::string avi = out + "/long.avi";
    ASSERT_GT(boost::filesystem::file_size(avi), std::uint64_t{4} << 30);

    // Four RIFFs of about 1 GiB and the rest; the super index names one standard index each.
    std::ifstream file(avi, std::ios::binary);
    std::uint64_t riffs = 0;
    for (std::uint64_t at = 0; at < boost::filesystem::file_size(avi); ++riffs) {
        const std::uint32_t size = LE32At(file, at + 4);
        if (riffs + 1 < 5) {
            EXPECT_GT(size, 1u << 30);
            EXPECT_LT(size, (1u << 30) + (8u << 20));
        }
        at += 8 + std::uint64_t{size};
    }
    EXPECT_EQ(riffs, 5u);
    EXPECT_EQ(LE32At(file, 212 + 12), riffs) << "super index entries";
    EXPECT_EQ(LE32At(file, 4360), 4000u) << "dmlh total frames";

    // ffprobe counts every frame, mkvmerge takes every one into Matroska, and every frame
    // decodes to the FLV's picture.
    const VideoStreamInfo info = ProbeVideo(avi);
    EXPECT_EQ(info.codec, "flv1");
    EXPECT_EQ(info.headerFrames, "4000");
    EXPECT_EQ(info.packets, 4000);
    auto fromFlv = std::async(std::launch::async, [&] { return DecodedFrameMd5s(flv); });
    const std::vector<std::string> fromAvi = DecodedFrameMd5s(avi);
    const std::vector<std::string> expected = fromFlv.get();
    EXPECT_EQ(expected.size(), 4000u);
    EXPECT_TRUE(fromAvi == expected) << fromAvi.size() << " frames decoded from the AVI";
    boost::filesystem::remove(flv);

    const std::string mkv = out + "/long.mkv";
    const ProcessResult merged = RunShell("mkvmerge -q -o " + ShellQuote(mkv) + " " + ShellQuote(avi));
    EXPECT_EQ(merged.exitCode, 0) << merged.output;
    EXPECT_EQ(ProbeVideo(mkv).packets, 4000);
}

} // namespace
} // namespace Ravik
