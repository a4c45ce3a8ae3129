#include "support/FlvTags.h"

#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/Process.h"
#include "support/TagSpans.h"

#include <sstream>
#include <stdexcept>

namespace Ravik {
namespace Test {

std::vector<FlvTag> ReadFlvTags(const ByteVector& bytes)
{
    std::vector<FlvTag> tags;
    for (const TagSpan& span : WalkTagSpans(bytes)) {
        FlvTag tag;
        tag.type = span.type;
        tag.timestamp = span.timestamp;
        tag.body.assign(bytes.begin() + static_cast<std::ptrdiff_t>(span.bodyStart),
                        bytes.begin() + static_cast<std::ptrdiff_t>(span.end));
        tags.push_back(std::move(tag));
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

bool IsTimedVideoTag(const ByteVector& body)
{
    if (body.empty()) {
        return false;
    }
    const int first = body[0];
    if ((first & 0x80) == 0) {
        return (first >> 4) != 5;
    }
    const int frameType = (first >> 4) & 7;
    const int packetType = first & 0x0F;
    return frameType != 5 && (packetType == 1 || packetType == 3);
}

} // namespace Test
} // namespace Ravik
