// InputFile reads from mapped windows or, for sources that cannot be mapped, from
// blocks: both must give the file's bytes for every kind of read, across window and
// block edges, and 0 past the end, also when the file shrinks while it is read.
#include "util/InputFile.h"

#include "support/FlvBuilder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace Ravik {
namespace {

using namespace Ravik::Test;

ByteVector Pattern(std::size_t size)
{
    ByteVector bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 9) ^ (i >> 17));
    }
    return bytes;
}

// What the file holds at [offset, offset + count), with 0 past its end.
ByteVector Expected(const ByteVector& file, std::uint64_t offset, std::size_t count)
{
    ByteVector bytes(count, 0);
    for (std::size_t i = 0; i < count && offset + i < file.size(); ++i) {
        bytes[i] = file[static_cast<std::size_t>(offset + i)];
    }
    return bytes;
}

std::uint32_t BigEndian(const ByteVector& bytes)
{
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

enum class Kind { Read, Span, Bytes, InPlace };

struct Step {
    Kind kind;
    std::uint32_t count;
};

ByteVector Take(InputFile& input, const Step& step, ByteVector& spare)
{
    switch (step.kind) {
    case Kind::Read: {
        ByteVector bytes(step.count);
        input.Read(bytes.data(), step.count);
        return bytes;
    }
    case Kind::Span:
        return input.ReadSpan(spare, step.count).ToVector();
    case Kind::Bytes: {
        ByteVector bytes;
        input.ReadBytes(bytes, step.count);
        return bytes;
    }
    case Kind::InPlace: {
        ByteVector room(step.count);
        const std::uint8_t* bytes = input.ReadInPlace(room.data(), step.count);
        return ByteVector(bytes, bytes + step.count);
    }
    }
    return {};
}

// Reads of every kind and size in turn, so that many fall across window and block
// edges, pieces larger than a window among them, and the last ones past the end.
std::vector<Step> Steps()
{
    std::vector<Step> steps;
    const Kind kinds[] = {Kind::Read, Kind::Span, Kind::Bytes, Kind::InPlace};
    const std::uint32_t sizes[] = {1, 11, 4, 4093, 70000, 131072, 200000, 1, 2500000, 15, 1048576, 7};
    for (int round = 0; round < 4; ++round) {
        for (std::size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
            steps.push_back({kinds[(i + round) % 4], sizes[i] + static_cast<std::uint32_t>(round)});
        }
    }
    return steps;
}

class InputFileTest : public ::testing::TestWithParam<InputFile::Reading> {
protected:
    TempDir dir;
    const std::string path = dir.File("source");
};

TEST_P(InputFileTest, EveryReadGivesTheFileAndZerosPastItsEnd)
{
    const ByteVector file = Pattern(9 * 1024 * 1024 + 333);
    WriteFile(path, file);
    InputFile input(path, GetParam());
    ByteVector spare;
    std::uint64_t offset = 0;
    for (const Step& step : Steps()) {
        ASSERT_EQ(Take(input, step, spare), Expected(file, offset, step.count)) << "at " << offset;
        offset += step.count;
        ASSERT_EQ(input.Position(), offset);
    }
    ASSERT_GT(offset, file.size());
    EXPECT_EQ(input.IsMapped(), GetParam() == InputFile::Reading::Mapped);
}

TEST_P(InputFileTest, SeeksBackAndForth)
{
    const ByteVector file = Pattern(3 * 1024 * 1024);
    WriteFile(path, file);
    InputFile input(path, GetParam());
    ByteVector spare;
    const std::uint64_t offsets[] = {0, 2500000, 100, 1048570, 1048576 + 5, 3 * 1024 * 1024 - 2, 40, 9000000};
    for (const std::uint64_t offset : offsets) {
        input.Seek(offset);
        EXPECT_EQ(input.ReadSpan(spare, 20).ToVector(), Expected(file, offset, 20)) << "at " << offset;
        EXPECT_EQ(input.ReadUInt32BE(), BigEndian(Expected(file, offset + 20, 4))) << "at " << offset;
    }
}

// The file is cut to less than a page while a window of it is mapped: what follows
// reads as 0 instead of raising SIGBUS, as with blocks.
TEST_P(InputFileTest, FileThatShrinksWhileReadReadsAsZeros)
{
    const ByteVector file = Pattern(3 * 1024 * 1024);
    WriteFile(path, file);
    InputFile input(path, GetParam());
    ByteVector spare;
    EXPECT_EQ(input.ReadSpan(spare, 100).ToVector(), Expected(file, 0, 100));
    ASSERT_EQ(truncate(path.c_str(), 1000), 0);
    input.Seek(20000);
    const ByteSpan span = input.ReadSpan(spare, 5000);
    // Blocks may still hold what was read before the cut.
    if (GetParam() == InputFile::Reading::Mapped) {
        EXPECT_EQ(span.ToVector(), ByteVector(5000, 0));
        EXPECT_TRUE(input.ReadPastEnd());
    }
    input.Seek(2 * 1024 * 1024);
    EXPECT_EQ(input.ReadSpan(spare, 1 << 20).ToVector(), ByteVector(1 << 20, 0));
    EXPECT_TRUE(input.ReadPastEnd());
    EXPECT_EQ(input.ReadUInt8(), 0);
}

// Peeking across the end of a window or block leaves the view read before it intact.
TEST_P(InputFileTest, PeekKeepsTheLastViewValid)
{
    const ByteVector file = Pattern(3 * 1024 * 1024);
    WriteFile(path, file);
    InputFile input(path, GetParam());
    ByteVector spare;
    const std::uint64_t offsets[] = {InputFile::blockSize - 100, InputFile::windowSize - 100, file.size() - 100};
    for (const std::uint64_t offset : offsets) {
        input.Seek(offset - 1000);
        const ByteSpan view = input.ReadSpan(spare, 1095);
        std::uint8_t next[15];
        const std::size_t got = input.Peek(next, sizeof next);
        EXPECT_EQ(ByteVector(next, next + got), Expected(file, offset + 95, got));
        EXPECT_EQ(got, offset + 95 + 15 <= file.size() ? 15u : 5u);
        EXPECT_EQ(view.ToVector(), Expected(file, offset - 1000, 1095));
        EXPECT_EQ(input.ReadSpan(spare, 15).ToVector(), Expected(file, offset + 95, 15));
        EXPECT_FALSE(input.ReadPastEnd() && offset + 110 <= file.size());
    }
}

// Bytes here and there, far apart and out of order, as a scan asks for them: the file's
// bytes (fewer at its end), and the reading position and its view untouched.
TEST_P(InputFileTest, PeekAtGivesTheBytesAnywhereAndLeavesTheReadingAlone)
{
    const ByteVector file = Pattern(50 * 1024 * 1024 + 77);
    WriteFile(path, file);
    InputFile input(path, GetParam());
    ByteVector spare;
    const ByteSpan view = input.ReadSpan(spare, 5000);
    const std::uint64_t offsets[] = {7, 45 * 1024 * 1024, 3 * 1024 * 1024 + 4095, 49 * 1024 * 1024,
                                     100, file.size() - 10, 20 * 1024 * 1024, file.size() + 5};
    for (const std::uint64_t offset : offsets) {
        std::uint8_t bytes[15];
        const std::size_t got = input.PeekAt(offset, bytes, sizeof bytes);
        const std::size_t held = offset < file.size() ? std::min<std::size_t>(15, file.size() - offset) : 0;
        ASSERT_EQ(got, held) << "at " << offset;
        EXPECT_EQ(ByteVector(bytes, bytes + got), Expected(file, offset, got)) << "at " << offset;
    }
    EXPECT_EQ(view.ToVector(), Expected(file, 0, 5000));
    EXPECT_EQ(input.Position(), 5000u);
    EXPECT_EQ(input.ReadSpan(spare, 10).ToVector(), Expected(file, 5000, 10));
    EXPECT_FALSE(input.ReadPastEnd());
}

TEST_P(InputFileTest, MissingFileReadsAsEmpty)
{
    InputFile input(dir.File("missing"), GetParam());
    ByteVector spare;
    EXPECT_EQ(input.ReadSpan(spare, 3).ToVector(), ByteVector(3, 0));
    EXPECT_EQ(input.ReadUInt32BE(), 0u);
    EXPECT_EQ(input.Position(), 7u);
}

INSTANTIATE_TEST_SUITE_P(Readings, InputFileTest,
                         ::testing::Values(InputFile::Reading::Mapped, InputFile::Reading::Blocks));

// A source that cannot be mapped (here a pipe) is read in blocks.
TEST(InputFileFallbackTest, PipeIsReadInBlocks)
{
    TempDir dir;
    const std::string path = dir.File("pipe");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const ByteVector file = Pattern(700000);
    std::thread writer([&] { WriteFile(path, file); });
    InputFile input(path);
    ByteVector spare;
    const ByteVector first = input.ReadSpan(spare, 300000).ToVector();
    const ByteVector second = input.ReadSpan(spare, 400000).ToVector();
    writer.join();
    EXPECT_FALSE(input.IsMapped());
    EXPECT_EQ(first, Expected(file, 0, 300000));
    EXPECT_EQ(second, Expected(file, 300000, 400000));
}

// A file with holes is read, not mapped (a mapped hole of tmpfs would take memory).
TEST(InputFileFallbackTest, FileWithHolesIsReadInBlocks)
{
    TempDir dir;
    const std::string path = dir.File("sparse");
    WriteFile(path, ByteVector());
    ASSERT_EQ(truncate(path.c_str(), 8 * 1024 * 1024), 0);
    {
        std::ofstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(8 * 1024 * 1024 - 3);
        file.write("end", 3);
    }
    InputFile input(path);
    ByteVector spare;
    EXPECT_EQ(input.ReadSpan(spare, 2 * 1024 * 1024).ToVector(), ByteVector(2 * 1024 * 1024, 0));
    EXPECT_FALSE(input.IsMapped());
    input.Seek(8 * 1024 * 1024 - 3);
    EXPECT_EQ(input.ReadSpan(spare, 5).ToVector(), (ByteVector{'e', 'n', 'd', 0, 0}));
}

} // namespace
} // namespace Ravik
