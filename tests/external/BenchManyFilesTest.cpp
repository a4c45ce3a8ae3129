// scripts/bench's many-files row runs, with a small count: every file gets its report
// (the script checks), and the row gives the rates and the start-up cost.
#include "support/Fixtures.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sstream>

namespace Ravik {
namespace {

using namespace Ravik::Test;

TEST(BenchManyFilesTest, RowRunsWithASmallCount)
{
    TempDir dir;
    const ProcessResult run = RunShell(ShellQuote(std::string(TESSARAVINE_SOURCE_DIR) + "/scripts/bench")
                                       + " --program " + ShellQuote(TESSARAVINE_EXECUTABLE)
                                       + " --inputs m --many-files 20 --rounds 1 --warmup 0 --cache "
                                       + ShellQuote(dir.File("cache")) + " 2>&1");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::size_t row = run.output.find("| (m) many small files | 20 ");
    ASSERT_NE(row, std::string::npos) << run.output;
    // The cells after the title: files, jobs, tessaravine files/s, ffmpeg files/s, t/ffmpeg, ms/file,
    // the shell loop's ms/file.
    std::istringstream cells(run.output.substr(row, run.output.find('\n', row) - row));
    std::vector<std::string> fields;
    for (std::string cell; std::getline(cells, cell, '|');) {
        fields.push_back(cell);
    }
    ASSERT_EQ(fields.size(), 9u) << run.output;
    EXPECT_GT(std::stod(fields[4]), 0.0);
    EXPECT_GT(std::stod(fields[5]), 0.0);
    EXPECT_GT(std::stod(fields[7]), 0.0);
    EXPECT_NE(fields[7].find("(<=3.0)"), std::string::npos);
    EXPECT_GT(std::stod(fields[8]), 0.0);
}

// The jobs row: one run with --jobs 8 against xargs -P 8 of single runs; the script
// checks that each made every report. Only the row's form is checked, never a timing.
TEST(BenchManyFilesTest, JobsRowRunsWithASmallCount)
{
    TempDir dir;
    const ProcessResult run = RunShell(ShellQuote(std::string(TESSARAVINE_SOURCE_DIR) + "/scripts/bench")
                                       + " --program " + ShellQuote(TESSARAVINE_EXECUTABLE)
                                       + " --inputs j --jobs-files 20 --rounds 1 --warmup 0 --cache "
                                       + ShellQuote(dir.File("cache")) + " 2>&1");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::size_t row = run.output.find("| (j) --jobs 8 against xargs -P 8 | 20 ");
    ASSERT_NE(row, std::string::npos) << run.output;
    std::istringstream cells(run.output.substr(row, run.output.find('\n', row) - row));
    std::vector<std::string> fields;
    for (std::string cell; std::getline(cells, cell, '|');) {
        fields.push_back(cell);
    }
    // "", title, files, --jobs files/s, xargs files/s, the ratio with its target.
    ASSERT_EQ(fields.size(), 6u) << run.output;
    EXPECT_NO_THROW(std::stod(fields[3]));
    EXPECT_NO_THROW(std::stod(fields[4]));
    EXPECT_NE(fields[5].find("(<=1.0)"), std::string::npos);
}

} // namespace
} // namespace Ravik
