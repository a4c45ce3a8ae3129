// The progress line, seen through a pseudo-terminal (script from util-linux) on a run
// long enough to show it.
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <unistd.h>

namespace Ravik {
namespace {

using namespace Ravik::Test;

// Script-data tags of the largest size; only their headers are written, the bodies
// stay holes, so the file costs no space (and on tmpfs, no memory either).
const std::uint32_t bodySize = 0xFFFFFF;
const std::uint64_t tagSize = 11 + bodySize + 4;

void WriteSparseFlv(const std::string& path, std::uint64_t tags)
{
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
    const char header[] = {'F', 'L', 'V', 1, 0, 0, 0, 0, 9, 0, 0, 0, 0};
    file.write(header, sizeof header);
    for (std::uint64_t tag = 0; tag < tags; ++tag) {
        const std::uint64_t at = sizeof header + tag * tagSize;
        const char tagHeader[] = {18, '\xFF', '\xFF', '\xFF', 0, 0, 0, 0, 0, 0, 0};
        file.seekp(static_cast<std::streamoff>(at));
        file.write(tagHeader, sizeof tagHeader);
        const std::uint32_t previous = 11 + bodySize;
        const char previousSize[] = {static_cast<char>(previous >> 24), static_cast<char>(previous >> 16),
                                     static_cast<char>(previous >> 8), static_cast<char>(previous)};
        file.seekp(static_cast<std::streamoff>(at + 11 + bodySize));
        file.write(previousSize, sizeof previousSize);
    }
    ASSERT_TRUE(file.good());
}

// tmpfs reads holes without filling the page cache; elsewhere the test's own directory.
std::string SparseDirectory(const TempDir& dir)
{
    return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : dir.Path();
}

// "\r\n" as "\n": what the terminal made of each newline.
std::string WithoutCarriageReturnsBeforeNewlines(const std::string& text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            result += text[i];
        }
    }
    return result;
}

// Reads at least min and at most max digits at pos.
bool Digits(const std::string& text, std::size_t& pos, std::size_t min, std::size_t max)
{
    std::size_t count = 0;
    while (pos < text.size() && count < max && text[pos] >= '0' && text[pos] <= '9') {
        ++pos;
        ++count;
    }
    return count >= min;
}

bool Literal(const std::string& text, std::size_t& pos, const std::string& literal)
{
    if (text.compare(pos, literal.size(), literal) != 0) {
        return false;
    }
    pos += literal.size();
    return true;
}

// "42% read, 153.2 MB/s, 0:37 left", then blanks to the end.
bool IsProgressLine(const std::string& text)
{
    std::size_t pos = 0;
    const std::size_t many = std::string::npos;
    const bool matched = Digits(text, pos, 1, 3) && Literal(text, pos, "% read, ") && Digits(text, pos, 1, many)
                         && Literal(text, pos, ".") && Digits(text, pos, 1, 1) && Literal(text, pos, " MB/s, ")
                         && Digits(text, pos, 1, many) && Literal(text, pos, ":") && Digits(text, pos, 2, 2)
                         && Literal(text, pos, " left");
    return matched && text.find_first_not_of(' ', pos) == std::string::npos;
}

struct TimedRun {
    ProcessResult result;
    std::string errors;
    double seconds = 0;
};

// Standard error into a file: no terminal.
TimedRun RunWithoutTerminal(const std::string& flv, const TempDir& dir)
{
    TimedRun run;
    const auto start = std::chrono::steady_clock::now();
    run.result = RunShell("'" + std::string(TESSARAVINE_EXECUTABLE) + "' '" + flv + "' 2>'" + dir.File("stderr") + "'");
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::ifstream errors(dir.File("stderr"), std::ios::binary);
    run.errors.assign(std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>());
    return run;
}

TEST(ProgressTerminalTest, ShownOnATerminalOnlyAndClearedBeforeTheReport)
{
    if (RunShell("command -v script").exitCode != 0) {
        GTEST_SKIP() << "script (util-linux) is not installed";
    }
    TempDir dir;
    const std::string flv = SparseDirectory(dir) + "/tessaravine-progress-" + std::to_string(getpid()) + ".flv";
    struct Remove {
        std::string path;
        ~Remove() { unlink(path.c_str()); }
    } remove{flv};

    // Grown until the run on the terminal lasts well over the second before the line
    // appears: the time is measured on that run itself, since a loaded machine makes the
    // same file read at very different speeds from one run to the next.
    std::uint64_t tags = 64;
    ProcessResult onTerminal;
    double seconds = 0;
    for (int attempt = 0; attempt < 6; ++attempt) {
        WriteSparseFlv(flv, tags);
        // -e: the program's exit code; the terminal turns each "\n" into "\r\n".
        const auto start = std::chrono::steady_clock::now();
        onTerminal = RunShell("script -qec \"'" + std::string(TESSARAVINE_EXECUTABLE) + "' '" + flv + "'\" /dev/null");
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_EQ(onTerminal.exitCode, 0) << onTerminal.output;
        if (seconds >= 2) {
            break;
        }
        tags = static_cast<std::uint64_t>(static_cast<double>(tags) * 3 / std::max(seconds, 0.05)) + 1;
    }
    ASSERT_GE(seconds, 2) << "the generated file reads too fast for the progress line";
    const TimedRun plain = RunWithoutTerminal(flv, dir);
    ASSERT_EQ(plain.result.exitCode, 0) << plain.result.output;
    EXPECT_EQ(plain.result.output, Banner() + "Finished.\n");
    EXPECT_EQ(plain.errors, "");

    const std::string output = WithoutCarriageReturnsBeforeNewlines(onTerminal.output);
    // The progress line is the one stretch from the first "\r" to the last: each redraw
    // begins with "\r", the blank that clears it ends with one.
    const std::size_t first = output.find('\r');
    const std::size_t last = output.rfind('\r');
    ASSERT_NE(first, std::string::npos) << output;
    ASSERT_GT(last, first) << output;
    std::vector<std::string> drawn;
    for (std::size_t at = first; at < last;) {
        const std::size_t next = output.find('\r', at + 1);
        drawn.push_back(output.substr(at + 1, next - at - 1));
        at = next;
    }
    ASSERT_GE(drawn.size(), 2u) << output;
    EXPECT_EQ(drawn.back().find_first_not_of(' '), std::string::npos) << "the last one drawn must be the blank";
    drawn.pop_back();
    for (const std::string& text : drawn) {
        EXPECT_TRUE(IsProgressLine(text)) << text;
    }
    EXPECT_EQ(output.substr(0, first) + output.substr(last + 1), plain.result.output);
}

} // namespace
} // namespace Ravik
