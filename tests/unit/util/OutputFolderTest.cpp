/*
 * Checks that output files written into one folder reach their final names all together or not at
 * all. The first test covers the names given to temporary files. The other two follow the order a
 * caller needs: make the folder object, write and close the files, then call Commit, or let the
 * folder go out of scope to drop the work. The files are never handed the folder object, so it has
 * to be alive before they are written. Results are judged from the directory listing and the
 * contents on disk, which also shows whether a temporary file stayed behind.
 */
#include "util/OutputFolder.h"

#include "support/FlvBuilder.h"
#include "support/TempDir.h"
#include "util/OutputError.h"
#include "util/OutputFile.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <string>
#include <vector>

namespace Ravik {
namespace {

using namespace Ravik::Test;

// The temporary name fits in a file name whatever the final name's length, is cut at a
// character boundary, and is recognised (with its run's token) by the pattern.
TEST(OutputFolderTest, TemporaryNamesFitAndAreRecognised)
{
    // Three-byte characters expose a cut in mid-character: with a one-digit attempt 223 bytes of
    // the name would fit, but only 222 of them, 74 whole characters, may stay.
    const std::string cjk = "\xE5\xAD\x97"; // 3 bytes
    std::string longCjk;
    for (int i = 0; i < 85; ++i) {
        longCjk += cjk; // 255 bytes
    }
    const std::string token = OutputFolder::RunToken();
    ASSERT_EQ(token.size(), 12u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    // The leading dot takes 1 byte, the dotted token and one-digit attempt 15, and the suffix 16.
    // So 223 bytes of name fit uncut into 255, and 111 into 143.
    const struct {
        const char* name;
        std::string finalName;
        std::string token;
        unsigned attempt;
        std::size_t nameMax = NAME_MAX; // the filesystem's longest name
    } cases[] = {
        {"short", "clip.avi", token, 0},
        {"255 ASCII bytes", std::string(255, 'a'), "0123456789ab", 99},
        {"255 bytes of CJK", longCjk, "ffffffffffff", 3},
        {"a name that just fits uncut", std::string(255 - 1 - 15 - 16, 'b'), token, 0},
        {"a filesystem of 143-byte names", std::string(143, 'c'), token, 0, 143},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string temporary = OutputFolder::TemporaryName(c.finalName, c.token, c.attempt, c.nameMax);
        EXPECT_LE(temporary.size(), c.nameMax);
        const std::string tail = "." + c.token + "." + std::to_string(c.attempt) + ".tessaravine.tmp";
        // Keeps the subtractions below from wrapping and demands at least one byte of the final
        // name.
        ASSERT_GT(temporary.size(), tail.size() + 1);
        EXPECT_EQ(temporary.substr(temporary.size() - tail.size()), tail);
        const std::string kept = temporary.substr(1, temporary.size() - tail.size() - 1);
        EXPECT_EQ(c.finalName.compare(0, kept.size(), kept), 0) << kept; // a prefix of the name
        EXPECT_EQ(kept.size() % (c.finalName == longCjk ? 3 : 1), 0u);
        // Either nothing was cut, or the result ends at most two bytes short of the limit, which
        // is all that stepping back to the start of a three-byte character can cost.
        EXPECT_TRUE(kept.size() == c.finalName.size() || temporary.size() > c.nameMax - 3);
        std::string found;
        EXPECT_TRUE(OutputFolder::IsTemporaryName(temporary, found));
        EXPECT_EQ(found, c.token);
    }
    // Near misses: a wrong suffix, no leading dot, no name before the token, an upper-case digit,
    // text after the suffix, a token that is not 12 digits long, an attempt that is not a number.
    for (const char* other : {"clip.avi", ".clip.avi.0123456789ab.0.tmp", "clip.avi.0123456789ab.0.tessaravine.tmp",
                              ".0123456789ab.0.tessaravine.tmp", ".clip.avi.0123456789aB.0.tessaravine.tmp",
                              ".clip.avi.0123456789ab.0.tessaravine.tmp~", ".clip.avi.0123456789a.0.tessaravine.tmp",
                              ".clip.avi.12.0.tessaravine.tmp", ".clip.avi.0123456789ab.x.tessaravine.tmp"}) {
        std::string found;
        EXPECT_FALSE(OutputFolder::IsTemporaryName(other, found)) << other;
    }
}

// Complete files wait in the folder: none replaces its old file before Commit, and a
// folder given up removes them; a refused file drops its bytes, and a file that receives
// nothing is neither asked about nor made.
TEST(OutputFolderTest, FilesReplaceTheOldOnesOnlyTogetherAtCommit)
{
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "given up");
        TempDir dir;
        WriteFile(dir.File("a.txt"), StringToBytes("old a"));
        WriteFile(dir.File("b.txt"), StringToBytes("old b"));
        WriteFile(dir.File("c.txt"), StringToBytes("old c"));
        const std::string refused = dir.File("c.txt");
        // Records each path the folder asks about, in order, so that both a missing and a repeated
        // question would show.
        std::vector<std::string> asked;
        {
            OutputFolder folder(open(dir.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC), dir.Path() + "/",
                                [&asked, &refused](const std::string& path) {
                                    asked.push_back(path);
                                    return path != refused;
                                });
            OutputFile a(dir.File("a.txt"));
            OutputFile b(dir.File("b.txt"));
            OutputFile c(refused);
            OutputFile silent(dir.File("silent.txt"));
            a.Write(StringToBytes("new a"));
            a.Close();
            b.Write(StringToBytes("new b"));
            b.Close();
            c.Write(StringToBytes("new c"));
            EXPECT_TRUE(c.Refused());
            c.Close();
            silent.Close();
            // The file is closed by now, yet its final name still shows the old bytes: closing
            // alone must not publish anything.
            EXPECT_EQ(ReadText(dir.File("a.txt")), "old a");
            EXPECT_EQ(asked, (std::vector<std::string>{dir.File("a.txt"), dir.File("b.txt"), refused}));
            if (commit) {
                folder.Commit();
            }
        }
        // The listing is the same on both paths. It proves that the temporary files are gone,
        // including the refused one, and that silent.txt was never made.
        EXPECT_EQ(ListDirectory(dir.Path()), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
        EXPECT_EQ(ReadText(refused), "old c");
        EXPECT_EQ(ReadText(dir.File("a.txt")), commit ? "new a" : "old a");
        EXPECT_EQ(ReadText(dir.File("b.txt")), commit ? "new b" : "old b");
    }
}

// A rename that fails puts back every file the commit had already put into place.
TEST(OutputFolderTest, AFailedCommitPutsTheOldFilesBack)
{
    TempDir dir;
    WriteFile(dir.File("a.txt"), StringToBytes("old a"));
    {
        OutputFolder folder(open(dir.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC), dir.Path() + "/", {});
        OutputFile a(dir.File("a.txt"));
        OutputFile b(dir.File("b.txt"));
        OutputFile c(dir.File("c.txt"));
        for (OutputFile* file : {&a, &b, &c}) {
            file->Write(StringToBytes("new"));
            file->Close();
        }
        // A folder takes c.txt's name after the checks: its rename fails.
        boost::filesystem::create_directory(dir.File("c.txt"));
        // The file inside lets the last check prove that neither the failed rename nor the undoing
        // touched the folder that took the name.
        WriteFile(dir.File("c.txt/inside"), StringToBytes("kept"));
        EXPECT_THROW(folder.Commit(), OutputError);
    }
    // b.txt had no old version, so putting things back means removing it, while a.txt must get its
    // old bytes again.
    EXPECT_EQ(ListDirectory(dir.Path()), (std::vector<std::string>{"a.txt", "c.txt"}));
    EXPECT_EQ(ReadText(dir.File("a.txt")), "old a");
    EXPECT_EQ(ReadText(dir.File("c.txt/inside")), "kept");
}

} // namespace
} // namespace Ravik
