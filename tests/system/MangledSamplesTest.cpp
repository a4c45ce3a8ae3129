// Every real sample, cut short and corrupted in many ways, still ends with exit code 0
// after "Finished." or exit code 1 after a specified error: never a signal, within a few
// seconds and a bounded amount of memory.
#include "support/ErrorMessages.h"
#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/FlvTags.h"
#include "support/MeasuredRun.h"
#include "support/TempDir.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <iostream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace Ravik {
namespace {

using namespace Ravik::Test;
namespace fs = boost::filesystem;

const int cutCount = 50;
const int corruptionCount = 200;
const int boundaryTags = 20;
const unsigned timeLimitSeconds = 5;
const long memoryAllowance = 64L * 1024 * 1024;

struct Mangled {
    std::string sample;
    std::string label; // how to make it again: the cut point or the changed bytes
    ByteVector bytes;
};

// 50 cut points: every tag boundary of the first 20 tags (where each starts, where its
// body ends, and where the 21st starts), then points spread over the whole file.
std::vector<std::size_t> CutPoints(const ByteVector& file)
{
    std::set<std::size_t> points;
    const std::vector<TagSpan> tags = WalkTagSpans(file);
    for (std::size_t i = 0; i < tags.size() && i < boundaryTags; ++i) {
        points.insert(tags[i].start);
        points.insert(tags[i].end);
        points.insert(std::min(tags[i].end + 4, file.size()));
    }
    for (std::size_t step = 1; points.size() < cutCount && step < 2 * cutCount; ++step) {
        for (std::size_t k = 0; k < step && points.size() < cutCount; ++k) {
            points.insert(file.size() * k / step);
        }
    }
    std::vector<std::size_t> cuts(points.begin(), points.end());
    cuts.resize(std::min<std::size_t>(cuts.size(), cutCount));
    return cuts;
}

// A position for a corruption: half of them in the tag headers and first body bytes of
// the first 20 tags (sizes, codec bytes, codec headers), the others anywhere.
std::size_t CorruptionPosition(std::mt19937& random, const ByteVector& file, const std::vector<TagSpan>& tags)
{
    if (!tags.empty() && random() % 2 == 0) {
        const TagSpan& tag = tags[random() % std::min<std::size_t>(tags.size(), boundaryTags)];
        const std::size_t reach = std::min<std::size_t>(tag.end - tag.start, 11 + 24);
        return tag.start + random() % reach; // a tag has at least its 11 header bytes
    }
    return random() % file.size();
}

struct Sample {
    std::string name;
    ByteVector bytes;
    std::vector<TagSpan> tags;
    std::vector<std::size_t> cuts;
};

// Version number i of a sample: the cuts first, then the corruptions, each made from
// its own seed so that any one can be made again alone.
Mangled MangledVersion(const Sample& sample, std::size_t i)
{
    if (i < sample.cuts.size()) {
        const std::size_t cut = sample.cuts[i];
        return {sample.name, "cut at " + std::to_string(cut),
                ByteVector(sample.bytes.begin(), sample.bytes.begin() + static_cast<std::ptrdiff_t>(cut))};
    }
    const std::size_t n = i - sample.cuts.size();
    std::mt19937 random(static_cast<unsigned>(1000003 * n + sample.bytes.size()));
    ByteVector bytes = sample.bytes;
    std::ostringstream label;
    label << "corruption " << n << ":";
    // kinds: one byte; 2 to 8 single bytes; a run of random bytes; a run of 0x00 or 0xFF
    const std::size_t kind = n % 4;
    const unsigned changes = kind == 1 ? 2 + random() % 7 : 1;
    for (unsigned c = 0; c < changes; ++c) {
        const std::size_t at = CorruptionPosition(random, bytes, sample.tags);
        const std::size_t run = kind >= 2 ? std::min<std::size_t>(2 + random() % 15, bytes.size() - at) : 1;
        label << " @" << at << "x" << run;
        for (std::size_t k = 0; k < run; ++k) {
            bytes[at + k] = kind == 3 ? ((n / 4) % 2 ? 0xFF : 0x00)
                                      : static_cast<std::uint8_t>(bytes[at + k] ^ (1 + random() % 255));
        }
    }
    return {sample.name, label.str(), bytes};
}

std::size_t LargestTag(const ByteVector& file)
{
    std::size_t largest = 0;
    for (const TagSpan& tag : WalkTagSpans(file)) {
        largest = std::max(largest, tag.end - tag.bodyStart);
    }
    return largest;
}

std::string LastLine(const std::string& output)
{
    std::string text = output;
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    const std::size_t newline = text.rfind('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
}

// Why a run broke the rules, or "" when it kept them.
std::string Fault(const MeasuredResult& result, long memoryLimit)
{
    std::ostringstream fault;
    const std::string last = LastLine(result.output);
    if (result.signal != 0) {
        fault << "ended by signal " << result.signal << (result.signal == SIGALRM ? " (time limit)" : "");
    } else if (result.exitCode == 0 && last != "Finished.") {
        fault << "exit code 0 without \"Finished.\": " << last;
    } else if (result.exitCode == 1 && !(last.rfind("Error: ", 0) == 0 && IsSpecifiedError(last.substr(7)))) {
        fault << "exit code 1 without a specified error: " << last;
    } else if (result.exitCode != 0 && result.exitCode != 1) {
        fault << "exit code " << result.exitCode << ": " << last;
    } else if (result.seconds > timeLimitSeconds) {
        fault << "took " << result.seconds << " s";
    } else if (result.maxResidentBytes >= memoryLimit) {
        fault << "peak memory " << result.maxResidentBytes << " bytes, limit " << memoryLimit;
    }
    return fault.str();
}

TEST(MangledSamplesTest, EveryCutAndCorruptionEndsCleanlyInBoundedTimeAndMemory)
{
    REQUIRE_SAMPLES(samples);
    std::vector<Sample> files;
    for (const std::string& path : SampleFiles()) {
        Sample sample{fs::path(path).filename().string(), ReadFile(path), {}, {}};
        sample.tags = WalkTagSpans(sample.bytes);
        sample.cuts = CutPoints(sample.bytes);
        ASSERT_EQ(sample.cuts.size(), std::size_t(cutCount)) << sample.name;
        files.push_back(sample);
    }
    ASSERT_FALSE(files.empty());
    const std::size_t perFile = cutCount + corruptionCount;
    const std::size_t runs = files.size() * perFile;
    // The sanitizers' runtime and shadow memory are no memory of the program's: a sanitized
    // build adds what it takes to read a bare file header (about 24 MiB more than the
    // program's own start).
    long allowance = memoryAllowance;
    if (TESSARAVINE_SANITIZED) {
        const TempDir bare;
        WriteFile(bare.File("bare.flv"), ByteVector{'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0});
        allowance += RunMeasured(TESSARAVINE_EXECUTABLE, {"-a", "-v", "-o", bare.File("bare.flv")}, timeLimitSeconds)
                         .maxResidentBytes;
    }

    std::atomic<std::size_t> next(0);
    std::mutex mutex;
    std::vector<std::string> faults;
    double worstSeconds = 0;
    long worstMemory = 0;
    std::string worstSecondsRun;
    std::string worstMemoryRun;
    auto work = [&]() {
        for (std::size_t i = next++; i < runs; i = next++) {
            const Mangled job = MangledVersion(files[i / perFile], i % perFile);
            const TempDir directory;
            const std::string source = directory.File(job.sample);
            WriteFile(source, job.bytes);
            fs::create_directory(directory.File("out"));
            const MeasuredResult result = RunMeasured(
                TESSARAVINE_EXECUTABLE, {"-a", "-v", "-t", "-o", "-d", directory.File("out"), source},
                timeLimitSeconds);
            const long memoryLimit = allowance + static_cast<long>(LargestTag(job.bytes));
            const std::string fault = Fault(result, memoryLimit);
            const std::lock_guard<std::mutex> lock(mutex);
            if (!fault.empty()) {
                faults.push_back(job.sample + ", " + job.label + ": " + fault);
            }
            if (result.seconds > worstSeconds) {
                worstSeconds = result.seconds;
                worstSecondsRun = job.sample + ", " + job.label;
            }
            if (result.maxResidentBytes > worstMemory) {
                worstMemory = result.maxResidentBytes;
                worstMemoryRun = job.sample + ", " + job.label;
            }
        }
    };
    const unsigned workers = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back(work);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    std::cout << runs << " mangled runs; worst time " << worstSeconds << " s (" << worstSecondsRun
              << "); worst peak memory " << worstMemory / 1024 << " KiB (" << worstMemoryRun << ")" << std::endl;
    for (const std::string& fault : faults) {
        ADD_FAILURE() << fault;
    }
}

} // namespace
} // namespace Ravik
