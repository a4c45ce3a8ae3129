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

// Whether text has form: '9' stands for one or more digits, every other character for itself.
bool HasForm(const std::string& text, const std::string& form)
{
    std::size_t at = 0;
    for (const char part : form) {
        if (part != '9') {
            if (at >= text.size() || text[at] != part) {
                return false;
            }
            ++at;
            continue;
        }
        const std::size_t digits = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            ++at;
        }
        if (at == digits) {
            return false;
        }
    }
    return at == text.size();
}

TEST(BenchManyFilesTest, RowRunsWithASmallCount)
{
    TempDir dir;
    const ProcessResult run =
        RunShell(ShellQuote(std::string(TESSARAVINE_SOURCE_DIR) + "/scripts/bench") + " --program "
                 + ShellQuote(TESSARAVINE_EXECUTABLE) + " --inputs m --many-files 20 --rounds 1 --warmup 0 --cache "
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
    // Well-formed cells only: the start-up cost is the difference of two timings, which a
    // loaded machine may make 0 (the script never prints one below), so its size proves nothing.
    const auto trimmed = [&fields](std::size_t field) {
        const std::string& text = fields[field];
        const std::size_t first = text.find_first_not_of(' ');
        return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
    };
    const struct {
        std::size_t field;
        const char* form; // 9: a digit or more, '.': itself, others: themselves
    } forms[] = {{2, "9"}, {3, "9"}, {4, "9"}, {5, "9"}, {6, "9.9"}, {7, "9.9 (<=3.0)"}, {8, "9.9"}};
    for (const auto& form : forms) {
        EXPECT_TRUE(HasForm(trimmed(form.field), form.form))
            << "cell " << form.field << ": '" << fields[form.field] << "'";
    }
    EXPECT_EQ(trimmed(2), "20");
    EXPECT_EQ(trimmed(7).substr(trimmed(7).find('.') + 3), " (<=3.0)"); // two decimals
}

// The jobs row: one run with --jobs 8 against xargs -P 8 of single runs; the script
// checks that each made every report. Only the row's form is checked, never a timing.
TEST(BenchManyFilesTest, JobsRowRunsWithASmallCount)
{
    TempDir dir;
    const ProcessResult run =
        RunShell(ShellQuote(std::string(TESSARAVINE_SOURCE_DIR) + "/scripts/bench") + " --program "
                 + ShellQuote(TESSARAVINE_EXECUTABLE) + " --inputs j --jobs-files 20 --rounds 1 --warmup 0 --cache "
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
