// One fuzz input is one whole source file: it is demultiplexed with audio, video
// and timecode extraction and overwriting allowed, so every writer sees fuzzed
// payloads. Built with libFuzzer this is the fuzzer; built with ReplayMain.cpp it
// replays saved inputs as an ordinary test.
#include "demux/FLVDemuxer.h"
#include "support/ErrorMessages.h"

#include <boost/filesystem.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// Keeps one execution fast: the tag walk is cut after this many tags.
const std::uint64_t maxTags = 512;

std::uint64_t BigEndian(const std::uint8_t* bytes, int size)
{
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
        value = (value << 8) | bytes[i];
    }
    return value;
}

// The input length up to the end of tag number maxTags (its previous-tag-size field
// included), walking the chain as the demuxer does; the whole length when shorter.
std::size_t BoundedLength(const std::uint8_t* data, std::size_t size)
{
    if (size < 9) {
        return size;
    }
    std::uint64_t position = BigEndian(data + 5, 4) + 4;
    for (std::uint64_t tags = 0; position + 11 <= size; ++tags) {
        if (tags == maxTags) {
            return static_cast<std::size_t>(position);
        }
        position += 11 + BigEndian(data + position + 1, 3) + 4;
    }
    return size;
}

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "flv_demux_fuzz: %s\n", what.c_str());
    std::abort();
}

// A fresh directory for one execution, removed with everything in it at the end.
class RunDirectory {
public:
    RunDirectory()
    {
        const std::string pattern = (fs::temp_directory_path() / "tessaravine-fuzz-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data())) {
            Fail("cannot create a temporary directory");
        }
        path = name.data();
    }
    ~RunDirectory()
    {
        boost::system::error_code error;
        fs::remove_all(path, error);
    }
    RunDirectory(const RunDirectory&) = delete;
    RunDirectory& operator=(const RunDirectory&) = delete;

    fs::path path;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const RunDirectory directory;
    // The source lives beside, not inside, the output directory, so that no output
    // name can meet it.
    const fs::path source = directory.path / "input.flv";
    const fs::path output = directory.path / "out";
    {
        std::ofstream file(source.string(), std::ios::binary);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(BoundedLength(data, size)));
        if (!file) {
            Fail("cannot write the source file");
        }
    }
    fs::create_directory(output);
    try {
        Ravik::FLVDemuxer demuxer(source.string());
        demuxer.outputDirectory = output.string();
        demuxer.Demux(true, true, true, [](const std::string&) { return true; });
    } catch (const std::exception& error) {
        if (!Ravik::Test::IsSpecifiedError(error.what())) {
            Fail(std::string("unexpected error: ") + error.what());
        }
    }
    return 0;
}
