/*
 * Collects one stream's settings and packets from ffprobe's text output, and lists an MP4 file's
 * top-level boxes straight from its bytes. ProbeMediaPackets goes line by line and remembers in a
 * pointer where hex dump lines belong: a data or extradata key sets it, and the first line that is
 * not a dump line clears it. Times are shifted at the end, once the first packet's decoding time
 * is known.
 */
#include "support/MediaPackets.h"

#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/Process.h"

#include <cmath>
#include <sstream>
#include <stdexcept>

namespace Ravik {
namespace Test {

namespace {

// A hex dump line of ffprobe: "00000010: 1400 a0a8 ...  ascii"; the hex groups take
// columns 10 to 49.
bool IsDumpLine(const std::string& line)
{
    return line.size() > 10 && line[8] == ':' && line[9] == ' ';
}

void AppendDumpLine(ByteVector& bytes, const std::string& line)
{
    // Cutting at 40 columns keeps out the ascii column, whose letters could pass for hex digits.
    const std::string hex = line.substr(10, 40);
    int nibbles = 0;
    std::uint8_t value = 0;
    for (char c : hex) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c != ' ') {
            break;
        }
        if (digit < 0) {
            continue;
        }
        value = static_cast<std::uint8_t>(value << 4 | digit);
        // Each second digit completes a byte, so "1400" gives 0x14 and 0x00. Spaces do not disturb
        // the pairing, and older digits shift out of the 8-bit value, so it needs no reset.
        if (++nibbles % 2 == 0) {
            bytes.push_back(value);
        }
    }
}

// Rounds to the nearest millisecond instead of cutting off: "0.0416" gives 42.
std::int64_t Milliseconds(const std::string& seconds)
{
    return static_cast<std::int64_t>(std::llround(std::stod(seconds) * 1000));
}

} // namespace

MediaStream ProbeMediaPackets(const std::string& path, const std::string& streamSpecifier)
{
    const ProcessResult result = RunShell("ffprobe -v error -select_streams " + streamSpecifier + " -show_entries "
                                          "stream=codec_name,width,height,extradata:packet=pts_time,dts_time,flags,data "
                                          "-show_data " + ShellQuote(path));
    if (result.exitCode != 0) {
        throw std::runtime_error("ffprobe failed on " + path);
    }
    MediaStream stream;
    std::istringstream lines(result.output);
    std::string line;
    ByteVector* dump = nullptr;
    while (std::getline(lines, line)) {
        // Tested before the search for '=', because a dump line's ascii column may contain that
        // character.
        if (dump != nullptr && IsDumpLine(line)) {
            AppendDumpLine(*dump, line);
            continue;
        }
        // Cleared before a new packet can be added: growing the vector may move the packets and
        // leave this pointer dangling.
        dump = nullptr;
        const std::size_t equals = line.find('=');
        const std::string key = line.substr(0, equals);
        const std::string value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
        if (line == "[PACKET]") {
            stream.packets.emplace_back();
        } else if (value == "N/A") {
            // A value ffprobe does not know leaves the field at its default.
            continue;
        } else if (key == "pts_time" && !stream.packets.empty()) {
            stream.packets.back().pts = Milliseconds(value);
        } else if (key == "dts_time" && !stream.packets.empty()) {
            stream.packets.back().dts = Milliseconds(value);
        } else if (key == "flags" && !stream.packets.empty()) {
            stream.packets.back().key = !value.empty() && value[0] == 'K';
        } else if (key == "data" && !stream.packets.empty()) {
            dump = &stream.packets.back().data;
        } else if (key == "extradata") {
            dump = &stream.extradata;
        } else if (key == "codec_name") {
            stream.codec = value;
        } else if (key == "width") {
            stream.width = std::stoi(value);
        } else if (key == "height") {
            stream.height = std::stoi(value);
        }
    }
    if (!stream.packets.empty()) {
        // Both times move by the same amount, so the distance between them is kept: a first packet
        // at dts 80 and pts 120 becomes 0 and 40.
        const std::int64_t shift = stream.packets.front().dts;
        for (MediaPacket& packet : stream.packets) {
            packet.dts -= shift;
            packet.pts -= shift;
        }
    }
    return stream;
}

std::vector<std::string> TopLevelBoxes(const std::string& path)
{
    const ByteVector file = ReadFile(path);
    std::vector<std::string> boxes;
    std::size_t at = 0;
    while (file.size() - at >= 8) {
        std::uint64_t size = (std::uint64_t{file[at]} << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
        // The type is stored before the size is checked, so the first box that does not fit is
        // still listed.
        boxes.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at + 4), file.begin() + static_cast<std::ptrdiff_t>(at + 8));
        // A 32-bit size of 1 means that the real size follows the type as a 64-bit number.
        if (size == 1 && file.size() - at >= 16) {
            size = 0;
            for (int i = 0; i < 8; ++i) {
                size = (size << 8) | file[at + 8 + i];
            }
        }
        // The size counts the box's header, so less than 8 cannot be stepped over. Stopping at a
        // size beyond the remaining bytes also keeps at within the file, so the subtraction in the
        // loop condition cannot wrap.
        if (size < 8 || size > file.size() - at) {
            break;
        }
        at += size;
    }
    return boxes;
}

} // namespace Test
} // namespace Ravik
