/*
 * Writes files through OutputFile and compares what lands on disk with a reference: the same steps
 * done by std::ofstream, bytes gathered in memory, or a body and head read back from either side
 * of a gap. Data goes through a buffer into a temporary file beside the target, and Close gives
 * that file its final name, so each test closes before it reads the result. The remaining tests
 * cover what happens around that: destruction without Close, existing links and permissions,
 * failures, and writes made while no file is open.
 */
#include "util/OutputFile.h"

#include "support/FlvBuilder.h"
#include "support/TempDir.h"
#include "util/OutputError.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace Ravik {
namespace {

using namespace Ravik::Test;

// The seed makes successive pieces differ, so a swapped or repeated piece shows. i * 131 alone
// repeats every 256 bytes; i >> 9 adds one more every 512, so with seed 0 byte 0 is 0 and byte 512
// is 1.
ByteVector Pattern(std::size_t size, unsigned seed)
{
    ByteVector bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 131 + seed * 17 + (i >> 9));
    }
    return bytes;
}

// One step: write a piece of the given size, or seek (size = seekTo) to the given offset.
struct Step {
    std::size_t size;
    // Read for seeks alone; a write goes to the current position and carries 0 here.
    std::uint64_t offset;
};
// The largest size_t, which no piece can have as its size.
const std::size_t seekTo = static_cast<std::size_t>(-1);

// The same steps through std::ofstream, the reference for byte-exact output.
void WriteReference(const std::string& path, const std::vector<Step>& steps)
{
    // The stream's destructor flushes and closes it on return, so the reference is complete before
    // it is compared.
    std::ofstream file(path, std::ios::binary | std::ios::out | std::ios::trunc);
    unsigned seed = 0;
    for (const Step& step : steps) {
        if (step.size == seekTo) {
            file.seekp(static_cast<std::streamoff>(step.offset));
        } else {
            // Seeks use up no seed. The loop in the test counts the same way, so both files get
            // the same bytes for each piece.
            const ByteVector piece = Pattern(step.size, seed++);
            file.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
        }
    }
}

TEST(OutputFileTest, WritesWhatAFileStreamWrites)
{
    const std::size_t block = OutputFile::bufferSize;
    // Sizes are set relative to the buffer so that pieces end just before, at and after its edge.
    // In the last case 20 bytes at offset 1000 and 5 at offset 0 make a file of 1020 bytes, with
    // zeros from 5 to 999.
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"nothing", {}},
        {"small pieces over several blocks", std::vector<Step>(40000, Step{7, 0})},
        {"exactly one block, then one byte", {{block, 0}, {1, 0}}},
        {"a byte, then pieces larger than a block", {{1, 0}, {block + 1, 0}, {3 * block - 5, 0}, {2, 0}}},
        {"a piece of many blocks", {{3, 0}, {40 * block + 9, 0}, {1, 0}}},
        {"a piece filling the buffer exactly", {{100, 0}, {block - 100, 0}, {block, 0}}},
        {"empty pieces", {{0, 0}, {5, 0}, {0, 0}}},
        {"seek back, patch, seek to the end", {{300000, 0}, {seekTo, 8}, {4, 0}, {seekTo, 300000}, {10, 0}}},
        {"patch inside what is still buffered", {{50, 0}, {seekTo, 2}, {3, 0}, {seekTo, 50}, {6, 0}}},
        {"seek past the end leaves zeros", {{seekTo, 1000}, {20, 0}, {seekTo, 0}, {5, 0}}},
    };
    TempDir dir;
    int index = 0;
    for (const auto& c : cases) {
        const std::string reference = dir.File("reference" + std::to_string(index));
        const std::string path = dir.File("output" + std::to_string(index++));
        WriteReference(reference, c.steps);
        OutputFile file(path);
        std::uint64_t expectedPosition = 0;
        unsigned seed = 0;
        for (const Step& step : c.steps) {
            if (step.size == seekTo) {
                file.Seek(step.offset);
                expectedPosition = step.offset;
            } else {
                file.Write(Pattern(step.size, seed++));
                expectedPosition += step.size;
            }
            // Position counts bytes still in the buffer, and after a seek it is the target even if
            // that lies past the end.
            ASSERT_EQ(file.Position(), expectedPosition) << c.name;
        }
        file.Close();
        EXPECT_TRUE(ReadFile(path) == ReadFile(reference)) << c.name;
    }
}

// Room taken with Extend lands where a Write would have put it; nothing is taken when
// it does not fit what is left of the buffer.
TEST(OutputFileTest, ExtendedRoomIsWrittenInItsPlace)
{
    TempDir dir;
    ByteVector expected;
    {
        OutputFile output(dir.File("out"));
        for (unsigned i = 0; i < 300; ++i) {
            // Sizes run from 0 to below 9000 in uneven steps: 0, 997, 1994, up to 8973 for i = 9,
            // then 970. The room left in the buffer therefore varies from piece to piece.
            const ByteVector piece = Pattern(i * 997 % 9000, i);
            std::uint8_t* room = output.Extend(piece.size());
            if (room == nullptr) {
                // Room for nothing fits even a full buffer, so null is acceptable for a real size
                // alone. Write then puts the piece where the room would have been.
                EXPECT_GT(piece.size(), 0u);
                output.Write(piece);
            } else if (!piece.empty()) {
                std::memcpy(room, piece.data(), piece.size());
            }
            expected.insert(expected.end(), piece.begin(), piece.end());
            // Extended room counts as written as soon as it is handed out, so the caller has to
            // fill all of it.
            ASSERT_EQ(output.Position(), expected.size());
        }
        // More than a whole buffer cannot fit even when the buffer is empty. The comparison below
        // also shows that this refused request added nothing to the file.
        EXPECT_EQ(output.Extend(OutputFile::bufferSize + 1), nullptr);
        output.Close();
    }
    EXPECT_EQ(ReadFile(dir.File("out")), expected);
}

// A folder on tmpfs, which inserts no blocks into a file: the gap is made by copying.
class ShmDir {
public:
    ShmDir()
    {
        // A writable array, because mkdtemp replaces the X's in place. If it fails, path stays
        // empty, which the test checks for.
        char name[] = "/dev/shm/tessaravine-test-XXXXXX";
        if (::mkdtemp(name)) {
            path = name;
        }
    }
    ~ShmDir()
    {
        if (!path.empty()) {
            // Taking the error code keeps remove_all from throwing out of the destructor on a
            // filesystem error.
            boost::system::error_code ignored;
            boost::filesystem::remove_all(path, ignored);
        }
    }
    std::string path;
};

TEST(OutputFileTest, AGapAtTheStartMovesEveryByteUp)
{
    TempDir disk;
    ShmDir memory;
    const struct {
        const char* name;
        std::size_t written;
        std::uint64_t needed;
        bool copied; // on tmpfs: the gap is exactly what was asked for
    } cases[] = {
        {"a few bytes", 100, 30, false},
        {"several buffers", 3 * OutputFile::bufferSize + 17, 5000, false},
        {"a few bytes, copied", 100, 30, true},
        {"several buffers, copied", 3 * OutputFile::bufferSize + 17, 5000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.copied && memory.path.empty()) {
            ADD_FAILURE() << "/dev/shm is not writable";
            continue;
        }
        const std::string path = (c.copied ? memory.path : disk.Path()) + "/gap.bin";
        const ByteVector body = Pattern(c.written, 4);
        const ByteVector head = Pattern(c.needed, 5);
        std::uint64_t gap = 0;
        {
            OutputFile output(path);
            output.Write(body);
            // The gap may be larger than asked for where the filesystem inserts whole blocks, so
            // the returned size, not c.needed, tells where the body now starts.
            gap = output.OpenGapAtStart(c.needed);
            output.Write(head); // goes to offset 0
            output.Close();
        }
        ASSERT_GE(gap, c.needed);
        if (c.copied) {
            EXPECT_EQ(gap, c.needed);
        }
        const ByteVector file = ReadFile(path);
        // Fatal on a mismatch, since the comparisons below index into the file by these sizes.
        // With 100 bytes written and a copied gap of 30, the file has 130: head in 0 to 29, body
        // in 30 to 129.
        ASSERT_EQ(file.size(), c.written + gap);
        EXPECT_TRUE(std::equal(head.begin(), head.end(), file.begin()));
        EXPECT_TRUE(std::equal(body.begin(), body.end(), file.begin() + static_cast<std::ptrdiff_t>(gap)));
    }
}

TEST(OutputFileTest, TheFileAppearsWhenClosedAndDestructionRemovesIt)
{
    TempDir dir;
    const std::string path = dir.File("out.bin");
    {
        OutputFile file(path);
        file.Write(Pattern(3 * OutputFile::bufferSize, 1));
        // Written beside its final name, under a temporary one.
        const std::vector<std::string> names = ListDirectory(dir.Path());
        ASSERT_EQ(names.size(), 1u);
        // Searching backwards from position 0 can match at 0 alone, which makes this a test for
        // the prefix.
        EXPECT_EQ(names[0].rfind(".out.bin.", 0), 0u) << names[0];
        EXPECT_FALSE(FileExists(path));
    }
    // The scope ended without Close, so the temporary file is gone and no output took its place.
    EXPECT_EQ(ListDirectory(dir.Path()), std::vector<std::string>{});

    WriteFile(path, Pattern(10, 2));
    {
        OutputFile file(path);
        file.Write(Pattern(OutputFile::bufferSize + 7, 3));
    }
    EXPECT_TRUE(ReadFile(path) == Pattern(10, 2)) << "an unfinished file replaced the existing one";
}

TEST(OutputFileTest, CloseReplacesLinksAndKeepsPermissions)
{
    TempDir dir;
    const std::string target = dir.File("target.bin");
    WriteFile(target, Pattern(10, 4));
    boost::filesystem::create_symlink(target, dir.File("link.bin"));
    WriteFile(dir.File("private.bin"), Pattern(10, 5));
    boost::filesystem::permissions(dir.File("private.bin"), boost::filesystem::owner_read | boost::filesystem::owner_write);
    // Close puts a new file under the name. The link itself is replaced while its target keeps the
    // old bytes, and the new file has to take over the owner-only permissions of the one it
    // replaces.
    for (const char* name : {"link.bin", "private.bin"}) {
        OutputFile file(dir.File(name));
        file.Write(Pattern(20, 6));
        file.Close();
        EXPECT_TRUE(ReadFile(dir.File(name)) == Pattern(20, 6)) << name;
    }
    EXPECT_TRUE(ReadFile(target) == Pattern(10, 4)) << "written through the link";
    EXPECT_FALSE(boost::filesystem::is_symlink(dir.File("link.bin")));
    EXPECT_EQ(boost::filesystem::status(dir.File("private.bin")).permissions(),
              boost::filesystem::owner_read | boost::filesystem::owner_write);
    // No temporary name is left beside the three files.
    EXPECT_EQ(ListDirectory(dir.Path()), (std::vector<std::string>{"link.bin", "private.bin", "target.bin"}));
}

TEST(OutputFileTest, FailuresThrowWithTheFinalPathAndTheSystemsReason)
{
    TempDir dir;
    try {
        OutputFile file(dir.File("missing/out.bin"));
        ADD_FAILURE() << "opened";
    } catch (const OutputError& error) {
        EXPECT_EQ(error.action, OutputError::Action::Create);
        // The caller gets the path it asked for, not the temporary name that could not be created.
        EXPECT_EQ(error.path, dir.File("missing/out.bin"));
        EXPECT_EQ(error.reason, "No such file or directory");
    }
    // Renaming onto a directory fails at Close, and the temporary file goes.
    boost::filesystem::create_directory(dir.File("taken"));
    // With something inside, the directory cannot be cleared away by a plain remove either.
    boost::filesystem::create_directory(dir.File("taken/inside"));
    try {
        OutputFile file(dir.File("taken"));
        file.Write(Pattern(5, 7));
        file.Close();
        ADD_FAILURE() << "renamed onto a directory";
    } catch (const OutputError& error) {
        EXPECT_EQ(error.action, OutputError::Action::Create);
        EXPECT_EQ(error.path, dir.File("taken"));
    }
    // Neither failure leaves anything behind, neither a temporary file nor the folder "missing".
    EXPECT_EQ(ListDirectory(dir.Path()), (std::vector<std::string>{"taken"}));
}

TEST(OutputFileTest, WritesBeforeOpenAreDropped)
{
    TempDir dir;
    OutputFile file;
    file.Write(Pattern(10, 6));
    file.Open(dir.File("late.bin"));
    // The ten bytes written before Open neither count towards the position nor reach the file.
    EXPECT_EQ(file.Position(), 0u);
    file.Write(Pattern(5, 7));
    file.Close();
    EXPECT_TRUE(ReadFile(dir.File("late.bin")) == Pattern(5, 7));
}

TEST(OutputFileTest, WritesAfterCloseAreDropped)
{
    TempDir dir;
    OutputFile file(dir.File("closed.bin"));
    file.Write(Pattern(10, 4));
    file.Close();
    // More than a buffer holds, so these bytes could not just sit in memory unnoticed. The second
    // Close must leave the finished file as it is.
    file.Write(Pattern(OutputFile::bufferSize + 10, 5));
    file.Close();
    EXPECT_TRUE(ReadFile(dir.File("closed.bin")) == Pattern(10, 4));
}

} // namespace
} // namespace Ravik
