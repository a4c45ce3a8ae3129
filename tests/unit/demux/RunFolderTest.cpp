#include "demux/RunFolder.h"

#include "support/FlvBuilder.h"
#include "support/TempDir.h"
#include "writer/Messages.h"

#include <gtest/gtest.h>

#include <climits>

namespace Ravik {
namespace {

using namespace Ravik::Test;

// One claim per stem and folder at a time: a second is refused while the first lives,
// another stem is free, and the claim's file goes with its run.
TEST(RunFolderTest, OneRunAtATimeClaimsAStem)
{
    TempDir dir;
    {
        RunFolder first(dir.Path());
        first.Claim("clip", dir.File("clip"));
        EXPECT_TRUE(first.Claimed());
        EXPECT_TRUE(FileExists(dir.File(".clip.tessaravine.lock")));
        RunFolder second(dir.Path());
        EXPECT_THROW(second.Claim("clip", dir.File("clip")), InputError);
        RunFolder other(dir.Path());
        EXPECT_NO_THROW(other.Claim("clap", dir.File("clap")));
    }
    EXPECT_EQ(ListDirectory(dir.Path()), std::vector<std::string>{});
    RunFolder again(dir.Path());
    EXPECT_NO_THROW(again.Claim("clip", dir.File("clip")));
    EXPECT_THROW(RunFolder(dir.File("none")), InputError);
}

// A file that only has the claim's name (here a source called so, run with --name clip)
// is locked like a claim but neither rewritten nor removed.
TEST(RunFolderTest, AFileNamedLikeAClaimIsLeftAsItWas)
{
    TempDir dir;
    const std::string name = dir.File(".clip.tessaravine.lock");
    WriteFile(name, StringToBytes("FLV\x01 the source's bytes"));
    {
        RunFolder folder(dir.Path());
        folder.Claim("clip", dir.File("clip"));
        EXPECT_TRUE(folder.Claimed());
        RunFolder second(dir.Path());
        EXPECT_THROW(second.Claim("clip", dir.File("clip")), InputError);
    }
    EXPECT_EQ(ReadText(name), "FLV\x01 the source's bytes");
}

TEST(RunFolderTest, LockNamesFitAndKeepLongStemsApart)
{
    const std::string a = std::string(300, 'a');
    const std::string b = std::string(299, 'a') + "b";
    EXPECT_EQ(RunFolder::LockName("clip"), ".clip.tessaravine.lock");
    EXPECT_LE(RunFolder::LockName(a).size(), static_cast<std::size_t>(NAME_MAX));
    EXPECT_NE(RunFolder::LockName(a), RunFolder::LockName(b));
}

} // namespace
} // namespace Ravik
