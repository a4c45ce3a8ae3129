/*
 * Builds FLV files for tests out of clips encoded with ffmpeg. Each builder has a clip generated,
 * probes it for its packets and codec configuration, wraps these as tag bodies in a list of
 * TimedTag and hands the list to Write. Write orders the tags by time and returns the path it was
 * given. Tags of equal time keep the order in which they were added, so a configuration has to be
 * added before the first packet that needs it.
 */
#include "support/BuiltFlv.h"

#include "support/EnhancedFlv.h"
#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/MediaPackets.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

namespace Ravik {
namespace Test {

namespace {

using namespace EnhancedFlv;

// Two seconds at 25 frames a second make 50 pictures, 40 ms apart.
const std::string videoSource =
    "-f lavfi -i testsrc2=size=176x144:rate=25:duration=2 -pix_fmt yuv420p -fflags +bitexact";
// Ends inside the filter's options on purpose: AudioClip appends the sample rate as ":s=48000"
// before any other argument. The two expressions split by | make two channels, 440 Hz and 660 Hz.
const std::string tone = "-f lavfi -i aevalsrc=exprs='sin(440*2*PI*t)|sin(660*2*PI*t)':d=1.2";

} // namespace

// The AVC and HEVC clips ask for B-frames, so their packets are stored in another order than shown
// and composition times other than 0 occur. A code without a clip throws.
std::string EncodedVideoClip(const std::string& fourCC)
{
    if (fourCC == "avc1") {
        return GeneratedFixture("h264-bframes.mp4", videoSource + " -c:v libx264 -bf 2 -g 15");
    }
    if (fourCC == "hvc1") {
        return GeneratedFixture("hevc-bframes.mp4", videoSource + " -c:v libx265 -tag:v hvc1 "
                                                                  "-x265-params bframes=3:keyint=15:log-level=error");
    }
    if (fourCC == "av01") {
        return GeneratedFixture("av1.mp4", videoSource + " -c:v libaom-av1 -cpu-used 8 -g 15");
    }
    if (fourCC == "vp09") {
        return GeneratedFixture("vp9.mp4", videoSource + " -c:v libvpx-vp9 -deadline realtime -g 15");
    }
    if (fourCC == "vp08") {
        return GeneratedFixture("vp8.webm", videoSource + " -c:v libvpx -deadline realtime -g 15");
    }
    throw std::invalid_argument("no video clip for " + fourCC);
}

namespace {

// The rate completes the filter left open in tone, so it must follow directly, without a space.
// FLAC runs at 44100 Hz, AAC at 24000 Hz and the others at 48000 Hz.
std::string AudioClip(const std::string& fourCC)
{
    const std::string bitexact = " -fflags +bitexact -flags:a +bitexact";
    if (fourCC == "Opus") {
        return GeneratedFixture("built-opus.mkv", tone + ":s=48000 -c:a libopus -b:a 96k" + bitexact);
    }
    if (fourCC == "fLaC") {
        return GeneratedFixture("built-flac.mkv", tone + ":s=44100 -c:a flac" + bitexact);
    }
    if (fourCC == "ac-3") {
        return GeneratedFixture("built-ac3.mkv", tone + ":s=48000 -c:a ac3" + bitexact);
    }
    if (fourCC == "ec-3") {
        return GeneratedFixture("built-eac3.mkv", tone + ":s=48000 -c:a eac3" + bitexact);
    }
    if (fourCC == "mp4a") {
        return GeneratedFixture("built-aac.mp4", tone + ":s=24000 -c:a aac -b:a 64k" + bitexact);
    }
    throw std::invalid_argument("no audio clip for " + fourCC);
}

// A negative time would wrap round to a very late one and be sorted to the end.
std::uint32_t Time(std::int64_t ms)
{
    return static_cast<std::uint32_t>(ms);
}

// How long after decoding a picture is shown: dts 40 and pts 120 give 80. It is 0 where both
// orders agree.
std::int32_t CompositionTime(const MediaPacket& packet)
{
    return static_cast<std::int32_t>(packet.pts - packet.dts);
}

// A legacy AVC tag: frame type | codec 7, packet type, SI24 composition time, data.
ByteVector AvcTag(bool key, std::uint8_t packetType, std::int32_t compositionTime, const ByteVector& data)
{
    // The first byte is 0x17 for a key frame and 0x27 for any other.
    ByteVector body{static_cast<std::uint8_t>((key ? 1 : 2) << 4 | 7), packetType};
    // The mask keeps the low 24 bits of the two's complement form, so -40 is written as FF FF D8.
    AppendBE(body, static_cast<std::uint32_t>(compositionTime) & 0xFFFFFF, 3);
    body.insert(body.end(), data.begin(), data.end());
    return body;
}

// One tag to be placed by time.
struct TimedTag {
    std::uint32_t time;
    std::uint8_t type;
    ByteVector body;
};

std::string Write(const std::string& path, std::vector<TimedTag> tags)
{
    // The sort must be stable: a configuration shares its time with the first picture, and an
    // unstable sort could put it behind that picture.
    std::stable_sort(tags.begin(), tags.end(), [](const TimedTag& a, const TimedTag& b) { return a.time < b.time; });
    FlvBuilder flv;
    for (const TimedTag& tag : tags) {
        flv.Tag(tag.type, tag.time, tag.body);
    }
    flv.WriteTo(path);
    return path;
}

// The picture from its access unit delimiter on: ffmpeg puts x264's version SEI in
// front of the first picture's delimiter. data: units behind 4-byte lengths.
ByteVector FromDelimiter(const ByteVector& data)
{
    // The condition keeps the type byte behind the 4-byte length within the data.
    for (std::size_t pos = 0; pos + 4 < data.size();) {
        // The low five bits of an H.264 unit's first byte are its type, and 9 is the access unit
        // delimiter. The result starts at pos, so the delimiter keeps its length field.
        if ((data[pos + 4] & 0x1F) == 9) {
            return ByteVector(data.begin() + static_cast<std::ptrdiff_t>(pos), data.end());
        }
        // Steps over the length field and the unit: a length of 00 00 02 9A moves pos on by 4 +
        // 666 = 670.
        pos += 4 + (std::size_t{data[pos]} << 24 | std::size_t{data[pos + 1]} << 16 | std::size_t{data[pos + 2]} << 8
                    | data[pos + 3]);
    }
    throw std::runtime_error("a picture without an access unit delimiter");
}

} // namespace

// The configuration is repeated in front of each key frame, at that frame's time, instead of
// standing only once at the start.
std::string AudFirstAvcFlv(const std::string& path)
{
    // x264 puts a delimiter in front of every picture; the MP4 keeps it.
    const MediaStream clip = ProbeMediaPackets(GeneratedFixture(
        "built-h264-aud.mp4", videoSource + " -c:v libx264 -profile:v baseline -g 15 -x264-params aud=1"));
    std::vector<TimedTag> tags;
    for (const MediaPacket& packet : clip.packets) {
        if (packet.key) {
            tags.push_back({Time(packet.dts), 9, AvcTag(true, 0, 0, clip.extradata)});
        }
        tags.push_back({Time(packet.dts), 9, AvcTag(packet.key, 1, CompositionTime(packet), FromDelimiter(packet.data))});
    }
    return Write(path, tags);
}

// With repeat-headers=1 x265 also puts the parameter sets into the stream at key frames, so they
// occur both in the configuration tag and among the pictures.
std::string InBandHevcFlv(const std::string& path)
{
    const MediaStream clip = ProbeMediaPackets(
        GeneratedFixture("built-hevc-inband.mp4", videoSource + " -c:v libx265 -tag:v hvc1 "
                                                                "-x265-params repeat-headers=1:keyint=15:log-level=error"));
    std::vector<TimedTag> tags{{0, 9, LegacyHevcTag(KeyFrame, 0, 0, clip.extradata)}};
    for (const MediaPacket& packet : clip.packets) {
        tags.push_back({Time(packet.dts), 9,
                        LegacyHevcTag(packet.key ? KeyFrame : InterFrame, 1, CompositionTime(packet), packet.data)});
    }
    return Write(path, tags);
}

std::string AnnexBAvcFlv(const std::string& path)
{
    // The configuration from the MP4, the pictures from ffmpeg's Annex B form of the same clip.
    const std::string mp4 = GeneratedFixture("built-h264-short.mp4",
                                             "-f lavfi -i testsrc2=size=176x144:rate=25:duration=1 -pix_fmt yuv420p "
                                             "-fflags +bitexact -c:v libx264 -bf 0 -g 15");
    // This must follow the MP4, which is its input. Copying the stream without encoding it again
    // keeps the MP4's configuration valid for these pictures. A transport stream holds H.264 with
    // start codes instead of lengths.
    const std::string annexB = GeneratedFixture("built-h264-short.ts", "-i " + ShellQuote(mp4) + " -c copy");
    const MediaStream config = ProbeMediaPackets(mp4);
    const MediaStream clip = ProbeMediaPackets(annexB);
    std::vector<TimedTag> tags{{0, 9, AvcTag(true, 0, 0, config.extradata)}};
    for (const MediaPacket& packet : clip.packets) {
        tags.push_back({Time(packet.dts), 9, AvcTag(packet.key, 1, CompositionTime(packet), packet.data)});
    }
    return Write(path, tags);
}

// Both clips are looked up before anything is written, so an unknown code throws without leaving a
// file. audioStart delays the whole audio track: with 500, a packet at 20 ms gets time 520.
std::string EnhancedClipFlv(const std::string& path, const std::string& videoFourCC, const std::string& audioFourCC,
                            std::uint32_t audioStart)
{
    const MediaStream video = ProbeMediaPackets(EncodedVideoClip(videoFourCC));
    const MediaStream audio = ProbeMediaPackets(AudioClip(audioFourCC), "a:0");
    // VP codec configuration record of 8-bit 4:2:0.
    const ByteVector vpcc = {0, 10, 0x82, 1, 1, 1, 0, 0};
    // The VP codecs take the fixed record above as configuration, the other codecs the extradata
    // of the probed clip.
    const bool vpx = videoFourCC == "vp09" || videoFourCC == "vp08";
    const bool nal = videoFourCC == "avc1" || videoFourCC == "hvc1";
    std::vector<TimedTag> tags{{0, 9, VideoTag(KeyFrame, SequenceStart, videoFourCC, vpx ? vpcc : video.extradata)}};
    for (const MediaPacket& packet : video.packets) {
        // Just the AVC and HEVC bodies carry a composition time in front of the data. The other
        // codecs' packets go in unchanged.
        const ByteVector body = nal ? CodedFramesBody(CompositionTime(packet), packet.data) : packet.data;
        tags.push_back({Time(packet.dts), 9, VideoTag(packet.key ? KeyFrame : InterFrame, CodedFrames, videoFourCC, body)});
    }
    // AC-3 and E-AC-3 carry their configuration in every syncframe.
    if (audioFourCC != "ac-3" && audioFourCC != "ec-3") {
        tags.push_back({audioStart, 8, AudioTag(AudioSequenceStart, audioFourCC, audio.extradata)});
    }
    // Audio tags are added after the video, so at equal times the video tag comes first.
    for (const MediaPacket& packet : audio.packets) {
        tags.push_back({audioStart + Time(packet.dts), 8, AudioTag(AudioCodedFrames, audioFourCC, packet.data)});
    }
    return Write(path, tags);
}

} // namespace Test
} // namespace Ravik
