#include "support/FlvTags.h"

#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/Process.h"
#include "support/TagSpans.h"

#include <algorithm>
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

std::vector<std::int64_t> PicturePresentationTimes(const std::vector<FlvTag>& tags)
{
    std::vector<std::int64_t> times;
    int codec = -1;
    for (const FlvTag& tag : tags) {
        if (tag.type != 9 || tag.body.empty() || (tag.body[0] >> 4) == 5) {
            continue;
        }
        if (codec < 0) {
            codec = tag.body[0] & 0x0F;
        }
        if (codec != 7) {
            times.push_back(tag.timestamp);
        } else if (tag.body.size() >= 5 && tag.body[1] == 1) {
            std::int32_t cts = (tag.body[2] << 16) | (tag.body[3] << 8) | tag.body[4];
            if (cts >= 0x800000) {
                cts -= 0x1000000;
            }
            times.push_back(std::int64_t{tag.timestamp} + cts);
        }
    }
    if (codec == 7) {
        std::sort(times.begin(), times.end());
    }
    return times;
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
