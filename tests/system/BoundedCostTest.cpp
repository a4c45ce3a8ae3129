// Crafted inputs cost memory bound to their largest tag, not to what they claim: Enhanced
// FLV multitrack tags of millions of empty tracks.
#include "support/FlvBuilder.h"
#include "support/MeasuredRun.h"
#include "support/TempDir.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ravik {
namespace {

using namespace Ravik::Test;

// Under AddressSanitizer the peak memory is mostly the sanitizer's own: memory bounds are
// checked in the ordinary build only.
#if defined(__SANITIZE_ADDRESS__)
const bool memoryMeasured = false;
#else
const bool memoryMeasured = true;
#endif

// Two tags of 16 MiB, each of about 4 million empty packets of one track (an id and a
// size of 0: 4 bytes each), as MP3 audio and as VP9 pictures, with and without the
// switches that look at every packet.
TEST(BoundedCostTest, EmptyPacketsOfMultitrackTagsCostNoMemory)
{
    const std::size_t tracks = ((16u << 20) - 64) / 4;
    const ByteVector empties(tracks * 4, 0);
    // Audio: multitrack, many tracks of coded frames; video: an inter frame, the same.
    const struct {
        const char* name;
        std::uint8_t type;
        ByteVector body;
        std::vector<std::string> switches;
    } cases[] = {
        {"MP3", 8, Join({{0x95, 0x11}, {'.', 'm', 'p', '3'}, empties}), {"-a"}},
        {"VP9", 9, Join({{0xA6, 0x13}, {'v', 'p', '0', '9'}, empties}), {}},
        // The report's details, the script data's look at the first packets and the clock's
        // chart take every packet too.
        {"MP3, -m --plot", 8, Join({{0x95, 0x11}, {'.', 'm', 'p', '3'}, empties}), {"-a", "-m", "--plot"}},
        {"VP9, --report --plot", 9, Join({{0xA6, 0x13}, {'v', 'p', '0', '9'}, empties}), {"--report", "--plot"}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        FlvBuilder flv;
        flv.Tag(c.type, 0, c.body).Tag(c.type, 40, c.body);
        flv.WriteTo(dir.File("empty.flv"));
        std::vector<std::string> arguments = c.switches;
        arguments.insert(arguments.end(), {"-o", "-d", dir.Path(), dir.File("empty.flv")});
        const MeasuredResult run = RunMeasured(TESSARAVINE_EXECUTABLE, arguments, 120);
        ASSERT_EQ(run.exitCode, 0) << c.name << "\n" << run.output;
        if (memoryMeasured) {
            // The two tags are mapped, not held; 4 million packets kept would be 160 MB.
            EXPECT_LT(run.maxResidentBytes, 64l << 20) << c.name;
        }
    }
}

} // namespace
} // namespace Ravik
