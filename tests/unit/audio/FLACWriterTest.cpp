/*
 * Checks that FLAC configurations in several wrappings come out as one plain stream: the fLaC
 * marker, a single STREAMINFO block, then the frames. Write drives a writer through an optional
 * early frame, the configurations, the frames and Finish, and returns the file with the warnings.
 * The first usable configuration opens the file; frames before it are dropped and counted.
 */
#include "audio/FLACWriter.h"

#include "support/FlvBuilder.h"
#include "support/AudioExtraction.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace Ravik {
namespace {

using Test::ReadFile;
using Test::TempDir;

// Each byte differs from its neighbours (0x10, 0x11 and so on to 0x31), so a block copied from the
// wrong offset cannot match.
ByteVector StreamInfo()
{
    ByteVector info(FLACWriter::streamInfoSize);
    for (std::size_t i = 0; i < info.size(); ++i) {
        info[i] = static_cast<std::uint8_t>(0x10 + i);
    }
    return info;
}

using Ravik::Test::Join;

struct Output {
    ByteVector file;
    std::vector<std::string> warnings;
};

Output Write(const std::vector<ByteVector>& sequenceStarts, const std::vector<ByteVector>& frames,
             bool framesFirst = false)
{
    TempDir dir;
    Output out;
    FLACWriter writer(dir.File("out.flac"), out.warnings);
    if (framesFirst) {
        writer.WritePacket(ByteVector{0xFF, 0xF8, 1}, 0);
    }
    for (const ByteVector& start : sequenceStarts) {
        writer.WriteSequenceStart(start);
    }
    for (const ByteVector& frame : frames) {
        writer.WritePacket(frame, 0);
    }
    // The file is read while the writer still exists, so Finish must have put everything on disk.
    writer.Finish();
    out.file = ReadFile(dir.File("out.flac"));
    return out;
}

TEST(FLACWriterTest, StreamInfoWithOrWithoutItsBlockHeaderGivesTheSameFile)
{
    // 0x80 is the last-block flag with block type 0, followed by the length 34 in 24 bits. The
    // flag is expected even where the input had it clear or had more blocks after, since no other
    // block is written.
    const ByteVector lastStreamInfoHeader{0x80, 0, 0, 34};
    const ByteVector expected = Join({StringToBytes("fLaC"), lastStreamInfoHeader, StreamInfo(),
                                      ByteVector{0xFF, 0xF8, 1, 2}, ByteVector{0xFF, 0xF8, 3}});
    const struct {
        const char* what;
        ByteVector record;
    } cases[] = {
        {"bare", StreamInfo()},
        {"block header, not last", Join({ByteVector{0x00, 0, 0, 34}, StreamInfo()})},
        {"block header, last", Join({lastStreamInfoHeader, StreamInfo()})},
        {"fLaC and block header, more blocks after",
         Join({StringToBytes("fLaC"), ByteVector{0x00, 0, 0, 34}, StreamInfo(), ByteVector{0x84, 0, 0, 2, 'h', 'i'}})},
        {"fLaC and the bare block", Join({StringToBytes("fLaC"), StreamInfo()})},
    };
    for (const auto& c : cases) {
        const Output out = Write({c.record}, {{0xFF, 0xF8, 1, 2}, {0xFF, 0xF8, 3}});
        EXPECT_EQ(out.file, expected) << c.what;
        EXPECT_TRUE(out.warnings.empty()) << c.what;
    }
}

TEST(FLACWriterTest, FramesNeedTheStreamInfoAndOnlyTheFirstOneCounts)
{
    // 33 bytes is one short of a STREAMINFO block, hence the warning. The third configuration is
    // well formed but comes after one was taken, and is dropped without a warning.
    const Output out = Write({ByteVector(33, 1), StreamInfo(), Join({ByteVector{0, 0, 0, 34}, ByteVector(34, 9)})},
                             {{0xFF, 0xF8, 7}}, true);
    EXPECT_EQ(out.file, Join({StringToBytes("fLaC"), ByteVector{0x80, 0, 0, 34}, StreamInfo(), ByteVector{0xFF, 0xF8, 7}}));
    EXPECT_EQ(out.warnings, (std::vector<std::string>{
                                "Ignored a FLAC configuration that holds no STREAMINFO block.",
                                "Skipped 1 FLAC frame that came before the stream's STREAMINFO.",
                            }));
    // A stream without frames still gets its header.
    EXPECT_EQ(Write({StreamInfo()}, {}).file.size(), 42u);
    EXPECT_TRUE(Write({}, {}).file.empty());
}

} // namespace
} // namespace Ravik
