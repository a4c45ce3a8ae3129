#include "support/FlvTags.h"

#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/Process.h"

#include <sstream>
#include <stdexcept>

namespace Ravik {
namespace Test {

namespace {

std::uint32_t ReadBE(const ByteVector& bytes, std::size_t pos, int size)
{
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) {
        value = (value << 8) | bytes[pos + static_cast<std::size_t>(i)];
    }
    return value;
}

} // namespace

// File header: "FLV", version, flags, data offset (32, BE); then per tag:
// previous tag size (32), type (8), data size (24), timestamp (24), timestamp
// extension (8), stream id (24), body.
std::vector<FlvTag> ReadFlvTags(const ByteVector& bytes)
{
    std::vector<FlvTag> tags;
    if (bytes.size() < 9) {
        return tags;
    }
    std::size_t pos = ReadBE(bytes, 5, 4) + 4;
    while (pos + 11 <= bytes.size()) {
        FlvTag tag;
        tag.type = bytes[pos];
        const std::size_t size = ReadBE(bytes, pos + 1, 3);
        tag.timestamp = (static_cast<std::uint32_t>(bytes[pos + 7]) << 24) | ReadBE(bytes, pos + 4, 3);
        pos += 11;
        if (size > bytes.size() - pos) {
            break;
        }
        tag.body.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                        bytes.begin() + static_cast<std::ptrdiff_t>(pos + size));
        tags.push_back(std::move(tag));
        pos += size + 4;
    }
    return tags;
}

std::vector<FlvTag> ReadFlvTags(const std::string& path)
{
    const ByteVector bytes = ReadFile(path);
    if (bytes.size() < 9 || bytes[0] != 'F' || bytes[1] != 'L' || bytes[2] != 'V') {
        throw std::runtime_error(path + " is not an FLV file");
    }
    return ReadFlvTags(bytes);
}

std::vector<std::string> DecodedPictureHashes(const std::string& path)
{
    const ProcessResult result = RunShell("ffmpeg -nostdin -hide_banner -loglevel error -i " + ShellQuote(path)
                                          + " -map 0:v:0 -fps_mode passthrough -autoscale 0"
                                            " -f framemd5 - 2>/dev/null");
    std::vector<std::string> hashes;
    if (result.exitCode != 0) {
        return hashes;
    }
    // Lines: "stream, dts, pts, duration, size, hash"; comments start with '#'.
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t comma = line.rfind(',');
        if (line.empty() || line[0] == '#' || comma == std::string::npos) {
            continue;
        }
        const std::size_t start = line.find_first_not_of(' ', comma + 1);
        hashes.push_back(line.substr(start));
    }
    return hashes;
}

} // namespace Test
} // namespace Ravik
