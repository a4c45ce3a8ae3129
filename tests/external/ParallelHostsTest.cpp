// The README's GNU parallel recipe over two ssh hosts in network namespaces of the test's
// own (tests/external/scripts/parallel-hosts.sh): every report present with the expected
// result, the failed job rerun by --resume-failed once fixed, nothing done twice with
// --skip-done. Needs root; skips with the reason where network namespaces are impossible.
#include "support/Fixtures.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

namespace Ravik {
namespace {

using namespace Ravik::Test;

TEST(ParallelHostsSlowTest, RecipeOverTwoHosts)
{
    TempDir dir;
    const std::string script = std::string(TESSARAVINE_SOURCE_DIR) + "/tests/external/scripts/parallel-hosts.sh";
    const std::string programDirectory = boost::filesystem::path(TESSARAVINE_EXECUTABLE).parent_path().string();
    const ProcessResult run = RunShell(ShellQuote(script) + " " + ShellQuote(programDirectory) + " "
                                       + ShellQuote(dir.File("work")) + " 2>&1");
    if (run.exitCode == 77) {
        GTEST_SKIP() << run.output;
    }
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("passed\n"), std::string::npos) << run.output;
}

} // namespace
} // namespace Ravik
