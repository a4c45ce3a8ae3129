#include "support/Fixtures.h"

#include "support/Process.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

namespace fs = boost::filesystem;

namespace Ravik {
namespace Test {

std::string SamplesDirectory()
{
    const fs::path samples = fs::path(TESSARAVINE_SOURCE_DIR) / ".." / "shared" / "samples";
    boost::system::error_code error;
    return fs::is_directory(samples, error) ? fs::canonical(samples).string() : std::string();
}

std::vector<std::string> SampleFiles()
{
    std::vector<std::string> paths;
    const std::string directory = SamplesDirectory();
    if (directory.empty()) {
        return paths;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        if (entry.path().extension() == ".flv") {
            paths.push_back(entry.path().string());
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::string ShellQuote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string GeneratedFixture(const std::string& name, const std::string& ffmpegArguments)
{
    const fs::path directory(TESSARAVINE_FIXTURE_DIR);
    const fs::path target = directory / name;
    boost::system::error_code error;
    if (fs::exists(target, error)) {
        return target.string();
    }
    fs::create_directories(directory);
    // Made under a private name and renamed, so that tests running in parallel never see half a file.
    const fs::path partial = directory / (".partial-" + std::to_string(getpid()) + "-" + name);
    const ProcessResult result = RunShell("ffmpeg -nostdin -y -hide_banner -loglevel error " + ffmpegArguments
                                          + " " + ShellQuote(partial.string()) + " 2>&1");
    if (result.exitCode != 0) {
        fs::remove(partial, error);
        throw std::runtime_error("ffmpeg could not make " + name + ": " + result.output);
    }
    // The first finished file stays: encoders with threads do not make the same bytes twice, and a test
    // that probed one file and decodes it again must see the same one. link() never replaces the target.
    if (::link(partial.c_str(), target.c_str()) != 0 && errno != EEXIST) {
        const int failure = errno;
        fs::remove(partial, error);
        throw std::runtime_error("could not store " + name + ": " + std::strerror(failure));
    }
    fs::remove(partial, error);
    return target.string();
}

std::string DecodedMd5(const std::string& path, const std::string& stream, const std::string& extra)
{
    const ProcessResult result = RunShell("ffmpeg -nostdin -hide_banner -loglevel error -i " + ShellQuote(path)
                                          + " -map 0:" + stream + " " + extra + " -f md5 - 2>/dev/null");
    if (result.exitCode != 0 || result.output.compare(0, 4, "MD5=") != 0) {
        return "decode failed: " + result.output;
    }
    return result.output.substr(4, 32);
}

} // namespace Test
} // namespace Ravik
