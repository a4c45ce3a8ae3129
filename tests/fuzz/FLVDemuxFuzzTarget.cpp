// One fuzz input is one whole source file: it is demultiplexed with audio, video,
// timecode, script-data and caption extraction, the Matroska file (every other input), the clock's plot and overwriting allowed, so every writer and the
// AMF0 reader see fuzzed payloads. Built with libFuzzer this is the fuzzer; built with ReplayMain.cpp it
// replays saved inputs as an ordinary test.
#include "demux/FLVDemuxer.h"
#include "support/ErrorMessages.h"
#include "video/AVIHeaderLayout.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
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

std::uint32_t LE32(const std::vector<char>& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

bool HasText(const std::vector<char>& bytes, std::size_t at, const char* text)
{
    return at + 4 <= bytes.size() && std::equal(text, text + 4, bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

std::vector<char> ReadWhole(const fs::path& path)
{
    std::ifstream file(path.string(), std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The RIFF size covers the file, and the chunks after "WAVE" (fmt, fact for G.711, ...)
// lead to a data chunk whose size, padded to even, ends the file.
bool WavSizesPatched(const std::vector<char>& bytes)
{
    const std::size_t size = bytes.size();
    if (size < 12 || !HasText(bytes, 0, "RIFF") || LE32(bytes, 4) != size - 8 || !HasText(bytes, 8, "WAVE")) {
        return false;
    }
    std::uint64_t at = 12;
    while (at + 8 <= size) {
        const std::uint64_t chunk = LE32(bytes, static_cast<std::size_t>(at + 4));
        if (HasText(bytes, static_cast<std::size_t>(at), "data")) {
            return at + 8 + chunk + (chunk & 1) == size;
        }
        at += 8 + chunk + (chunk & 1);
    }
    return false;
}

// The EBML header, then a Segment whose 8-byte size (01 and 7 bytes) was filled in to reach the end of the file.
bool SegmentSizePatched(const std::vector<char>& bytes)
{
    const std::size_t size = bytes.size();
    if (size < 5 || LE32(bytes, 0) != 0xA3DF451A || (static_cast<std::uint8_t>(bytes[4]) & 0x80) == 0) {
        return false;
    }
    const std::size_t segment = 5 + (static_cast<std::uint8_t>(bytes[4]) & 0x7F);
    if (segment + 12 > size || LE32(bytes, segment) != 0x67805318 || bytes[segment + 4] != 0x01) {
        return false;
    }
    const std::uint64_t stated = BigEndian(reinterpret_cast<const std::uint8_t*>(bytes.data()) + segment + 5, 7);
    return stated == size - segment - 12;
}

// After a run, whether it ended normally or on invalid stream data, every output is finished: the AVI files carry their
// index and patched sizes, the WAV file its patched sizes, the Ogg file its header pages, the Matroska file its
// segment's size.
void CheckFinishedOutputs(const fs::path& directory)
{
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        const std::string extension = entry.path().extension().string();
        const std::vector<char> bytes = ReadWhole(entry.path());
        const std::size_t size = bytes.size();
        if (extension == ".avi") {
            // Inputs this small stay within one RIFF: an AVI 1.0 file of the plain layout.
            namespace at = Ravik::AVIHeaderLayout;
            if (size < at::plainHeaderSize + 8 || !HasText(bytes, 0, "RIFF") || LE32(bytes, 4) != size - 8) {
                Fail(name + ": AVI without its patched RIFF size");
            }
            const std::uint64_t index = at::plainMoviListType + std::uint64_t{LE32(bytes, at::plainMoviListSize)};
            const std::uint64_t frames = LE32(bytes, at::totalFrames);
            if (!HasText(bytes, index, "idx1") || LE32(bytes, index + 4) != 16 * frames
                || index + 8 + 16 * frames != size || LE32(bytes, at::length) != frames) {
                Fail(name + ": AVI without its index, or with sizes that do not match it");
            }
        } else if (extension == ".wav" && size != 0) {
            if (!WavSizesPatched(bytes)) {
                Fail(name + ": WAV without its patched sizes");
            }
        } else if (extension == ".mkv" && !SegmentSizePatched(bytes)) {
            Fail(name + ": Matroska file without its segment's size");
        } else if (extension == ".spx" && !HasText(bytes, 0, "OggS")) {
            Fail(name + ": Ogg file without its header pages");
        } else if (extension == ".json"
                   && (size < 4 || !HasText(bytes, 0, "{\n  ") || bytes[size - 2] != '}' || bytes[size - 1] != '\n')) {
            Fail(name + ": metadata file without its closing brace");
        }
    }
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
        demuxer.extractScriptData = true;
        demuxer.extractCaptions = true;
        demuxer.keepClockSteps = true;
        demuxer.collectDetails = true;
        // Every other input writes the .mkv too, with the captions it holds as tracks.
        demuxer.writeMatroska = (size & 1) != 0;
        demuxer.Demux(true, true, true, [](const std::string&) { return true; });
    } catch (const Ravik::InputError& error) {
        if (!Ravik::Test::IsSpecifiedError(error.what())) {
            Fail(std::string("unexpected input error: ") + error.what());
        }
    } catch (const std::exception& error) {
        Fail(std::string("unexpected error: ") + error.what());
    }
    CheckFinishedOutputs(output);
    return 0;
}
