#include "util/Digest.h"

#include "support/FlvBuilder.h"
#include "support/TempDir.h"
#include "util/OutputFile.h"

#include <gtest/gtest.h>

namespace Ravik {
namespace {

using namespace Ravik::Test;

std::string DigestOf(Digest::Algorithm algorithm, const std::string& text)
{
    Digest digest(algorithm);
    digest.Update(text.data(), text.size());
    return digest.Hex();
}

TEST(DigestTest, KnownValues)
{
    EXPECT_EQ(DigestOf(Digest::Algorithm::sha256, "abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(DigestOf(Digest::Algorithm::md5, "abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(DigestOf(Digest::Algorithm::md5, ""), "d41d8cd98f00b204e9800998ecf8427e");
}

// A file written front to back is digested as it goes; one whose header is filled in at
// the end is read back: either way the digest is the finished file's.
TEST(DigestTest, OutputFilesRecordTheDigestOfWhatTheyHold)
{
    TempDir dir;
    DigestLog log(Digest::Algorithm::sha256);
    const DigestLog::Scope scope(&log);
    const std::string large(3 * OutputFile::bufferSize + 17, 'x');
    {
        OutputFile straight(dir.File("straight"));
        straight.Write("head", 4);
        straight.Write(large.data(), large.size());
        straight.Close();
        OutputFile patched(dir.File("patched"));
        patched.Write("....", 4);
        patched.Write(large.data(), large.size());
        patched.Seek(0);
        patched.Write("head", 4);
        patched.Close();
    }
    const std::vector<DigestLog::Entry> entries = log.Entries();
    ASSERT_EQ(entries.size(), 2u);
    const std::string expected = DigestOf(Digest::Algorithm::sha256, "head" + large);
    for (const DigestLog::Entry& entry : entries) {
        EXPECT_EQ(entry.digest, expected) << entry.path;
        EXPECT_EQ(entry.bytes, large.size() + 4);
        EXPECT_EQ(ReadText(entry.path), "head" + large);
    }
    // Records of the run itself (the report) are no outputs.
    OutputFile record(dir.File("record"), OutputFile::Placement::atOnce);
    record.Write("{}", 2);
    record.Close();
    EXPECT_EQ(log.Entries().size(), 2u);
}

} // namespace
} // namespace Ravik
