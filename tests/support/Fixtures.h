#pragma once

#include <string>
#include <vector>

namespace Ravik {
namespace Test {

// The real FLV files beside the repository (../shared/samples from the source tree), or
// "" when absent.
std::string SamplesDirectory();
// The paths of the .flv files there, sorted; empty when the folder is absent.
std::vector<std::string> SampleFiles();

// Skips the calling test with a message when the real samples are absent.
#define REQUIRE_SAMPLES(dir)                                                          \
    const std::string dir = ::Ravik::Test::SamplesDirectory();                        \
    if (dir.empty()) {                                                                \
        GTEST_SKIP() << "../shared/samples is absent: tests on real files skipped";   \
    }

// A file made once per build tree by ffmpeg and cached there:
// "ffmpeg -y <arguments> <fixture directory>/<name>". Returns its path; throws when
// ffmpeg fails. Arguments should use synthetic sources and -fflags +bitexact.
std::string GeneratedFixture(const std::string& name, const std::string& ffmpegArguments);

// The md5 ffmpeg computes over the decoded stream ("a" or "v") of a file, as
// raw samples or pictures: "ffmpeg -i file -map 0:<stream> <extra> -f md5 -".
std::string DecodedMd5(const std::string& path, const std::string& stream, const std::string& extra = "");

// Quotes a string for /bin/sh.
std::string ShellQuote(const std::string& text);

} // namespace Test
} // namespace Ravik
