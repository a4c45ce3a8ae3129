/*
 * Runs ffprobe and ffmpeg through the shell and turns their text output into values that tests can
 * compare. The three public functions share one path: a quoted path goes into a command line, a
 * non-zero exit becomes an exception, and the output is split into lines and parsed. Fields that
 * the tools do not print keep their defaults.
 */
#include "support/VideoProbe.h"

#include "support/Fixtures.h"
#include "support/Process.h"

#include <sstream>
#include <stdexcept>

namespace Ravik {
namespace Test {

namespace {

// The newline that ends the text adds no empty line: "a\nb\n" gives two entries.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        lines.push_back(line);
    }
    return lines;
}

// A shell ended by a signal has exit code -1, so it throws here too.
ProcessResult Checked(const std::string& commandLine)
{
    const ProcessResult result = RunShell(commandLine);
    if (result.exitCode != 0) {
        throw std::runtime_error("failed (" + std::to_string(result.exitCode) + "): " + commandLine);
    }
    return result;
}

} // namespace

VideoStreamInfo ProbeVideo(const std::string& path)
{
    const ProcessResult result = Checked(
        "ffprobe -v error -select_streams v:0 -count_packets "
        "-show_entries stream=codec_name,width,height,nb_frames,nb_read_packets,avg_frame_rate "
        "-of default=noprint_wrappers=1 "
        + ShellQuote(path));
    // Lines are matched by key, so their order does not matter and unknown keys are passed over.
    VideoStreamInfo info;
    for (const std::string& line : Lines(result.output)) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "codec_name") {
            info.codec = value;
        } else if (key == "width") {
            info.width = std::stoi(value);
        } else if (key == "height") {
            info.height = std::stoi(value);
        } else if (key == "nb_frames") {
            // Kept as text because it may be "N/A", on which std::stoi would throw.
            info.headerFrames = value;
        } else if (key == "nb_read_packets") {
            info.packets = std::stoi(value);
        } else if (key == "avg_frame_rate") {
            info.averageRate = value;
        }
    }
    return info;
}

std::vector<VideoPacket> ProbeVideoPackets(const std::string& path)
{
    const ProcessResult result = Checked("ffprobe -v error -select_streams v:0 -show_entries packet=size,flags "
                                         "-of default=noprint_wrappers=1 "
                                         + ShellQuote(path));
    // Each packet gives a "size=" line, then a "flags=" line.
    std::vector<VideoPacket> packets;
    // One packet is reused for all lines. The flags line completes it, so it is stored there and
    // not at the size line.
    VideoPacket packet;
    for (const std::string& line : Lines(result.output)) {
        if (line.compare(0, 5, "size=") == 0) {
            packet.size = std::stoi(line.substr(5));
        } else if (line.compare(0, 6, "flags=") == 0) {
            // The key flag is the first character after the 6 of "flags=", as in "flags=K__"; the
            // length check covers an empty value.
            packet.key = line.size() > 6 && line[6] == 'K';
            packets.push_back(packet);
        }
    }
    return packets;
}

std::vector<std::string> DecodedFrameMd5s(const std::string& path, const std::string& filters)
{
    // -nostdin keeps ffmpeg from reading the caller's input. Filters are quoted because commas,
    // brackets and quotes in them would otherwise reach the shell.
    const ProcessResult result = Checked("ffmpeg -nostdin -v error -i " + ShellQuote(path)
                                         + " -map 0:v:0 -fps_mode passthrough -autoscale 0"
                                         + (filters.empty() ? std::string() : " -vf " + ShellQuote(filters))
                                         + " -f framemd5 - 2>/dev/null");
    // framemd5: "#" comment lines, then "stream, dts, pts, duration, size, hash" per frame
    std::vector<std::string> hashes;
    for (const std::string& line : Lines(result.output)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // The hash is the last field: "0, 2, 2, 1, 115200, ab12" leaves " ab12", and the erase
        // below drops the space.
        const std::size_t comma = line.rfind(',');
        hashes.push_back(line.substr(comma == std::string::npos ? 0 : comma + 1));
        std::string& hash = hashes.back();
        hash.erase(0, hash.find_first_not_of(' '));
    }
    return hashes;
}

} // namespace Test
} // namespace Ravik
