/*
 * Builds FLV files with unusual but controlled structure out of generated clips. Most builders
 * read a clip's packets with ProbeMediaPackets, wrap each in a legacy or enhanced tag body,
 * collect the results as TimedTag and pass them to Write, which orders them by time. Tags of equal
 * time stay in the order they were added, so a sequence header has to be added before the pictures
 * it belongs to. DroppedAudioFlv instead copies the tags of a finished FLV and leaves some out.
 */
#include "support/BuiltFlv.h"

#include "support/AvcSliceRewrite.h"
#include "support/ByteReads.h"

#include "support/EnhancedFlv.h"
#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/FlvTags.h"
#include "support/MediaPackets.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

namespace Ravik {
namespace Test {

namespace {

using namespace EnhancedFlv;

// Two seconds at 25 pictures a second, so 50 pictures, 40 ms apart.
const std::string videoSource =
    "-f lavfi -i testsrc2=size=176x144:rate=25:duration=2 -pix_fmt yuv420p -fflags +bitexact";
// Two channels, 440 Hz and 660 Hz. The string stops inside the filter's arguments because
// AudioClip appends the sampling rate, as in ":s=48000", before the encoder options; nothing else
// may come in between.
const std::string tone = "-f lavfi -i aevalsrc=exprs='sin(440*2*PI*t)|sin(660*2*PI*t)':d=1.2";

} // namespace

std::string EncodedVideoClip(const std::string& fourCC, const std::string& size)
{
    // The clip of the default size keeps the name it always had (the fixture cache).
    const std::string source = size == "176x144" ? videoSource
                                                  : "-f lavfi -i testsrc2=size=" + size
                                                        + ":rate=25:duration=2 -pix_fmt yuv420p -fflags +bitexact";
    // The size is part of the fixture's name, since two clips of different sizes must not share
    // one cached file.
    const std::string suffix = size == "176x144" ? "" : "-" + size;
    if (fourCC == "avc1") {
        // B pictures make decoding and presentation order differ, which gives the tags composition
        // times other than zero. A key frame comes at least every 15 pictures.
        return GeneratedFixture("h264-bframes" + suffix + ".mp4", source + " -c:v libx264 -bf 2 -g 15");
    }
    if (fourCC == "hvc1") {
        return GeneratedFixture("hevc-bframes" + suffix + ".mp4", source + " -c:v libx265 -tag:v hvc1 "
                                                                  "-x265-params bframes=3:keyint=15:log-level=error");
    }
    if (fourCC == "av01") {
        return GeneratedFixture("av1" + suffix + ".mp4", source + " -c:v libaom-av1 -cpu-used 8 -g 15");
    }
    if (fourCC == "vp09") {
        return GeneratedFixture("vp9" + suffix + ".mp4", source + " -c:v libvpx-vp9 -deadline realtime -g 15");
    }
    if (fourCC == "vp08") {
        return GeneratedFixture("vp8" + suffix + ".webm", source + " -c:v libvpx -deadline realtime -g 15");
    }
    throw std::invalid_argument("no video clip for " + fourCC);
}

namespace {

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

std::uint32_t Time(std::int64_t ms)
{
    return static_cast<std::uint32_t>(ms);
}

// How long after decoding the picture is shown: a packet with dts 40 and pts 120 gives 80. Without
// reordered pictures it is 0.
std::int32_t CompositionTime(const MediaPacket& packet)
{
    return static_cast<std::int32_t>(packet.pts - packet.dts);
}

// A legacy AVC tag: frame type | codec 7, packet type, SI24 composition time, data.
ByteVector AvcTag(bool key, std::uint8_t packetType, std::int32_t compositionTime, const ByteVector& data)
{
    // The first byte is 0x17 for a key frame and 0x27 for another. Packet type 0 is the sequence
    // header, 1 a picture and 2 the end of the sequence.
    ByteVector body{static_cast<std::uint8_t>((key ? 1 : 2) << 4 | 7), packetType};
    // The mask keeps the low 24 bits of the two's complement form, so -40 is written as FF FF D8.
    AppendBE(body, static_cast<std::uint32_t>(compositionTime) & 0xFFFFFF, 3);
    body.insert(body.end(), data.begin(), data.end());
    return body;
}

// One tag to be placed by time.
struct TimedTag {
    // Milliseconds, and the key Write sorts by. The builders fill this struct by position, so the
    // order of its fields matters.
    std::uint32_t time;
    // The FLV tag type: 8 for audio, 9 for video.
    std::uint8_t type;
    ByteVector body;
};

std::string Write(const std::string& path, std::vector<TimedTag> tags)
{
    // The sort must be stable: a sequence header and its key frame share one time, and the header
    // has to stay in front. It also lets builders add all video first and all audio after it.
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
    // Steps from unit to unit by the stated lengths and looks at the type in the low five bits of
    // each unit's first byte; 9 is the delimiter. The result still starts with the delimiter's
    // 4-byte length.
    for (std::size_t pos = 0; pos + 4 < data.size();) {
        if ((data[pos + 4] & 0x1F) == 9) {
            return ByteVector(data.begin() + static_cast<std::ptrdiff_t>(pos), data.end());
        }
        pos += 4 + (std::size_t{data[pos]} << 24 | std::size_t{data[pos + 1]} << 16 | std::size_t{data[pos + 2]} << 8
                    | data[pos + 3]);
    }
    throw std::runtime_error("a picture without an access unit delimiter");
}

} // namespace

namespace {

// Builds both delimiter-first recordings. The baseline profile has no B pictures, so the packets
// are in presentation order and the recording can be cut at a picture without breaking the order
// of the rest.
std::string AudFirstAvc(const std::string& path, bool joinedMidGop)
{
    // x264 puts a delimiter in front of every picture; the MP4 keeps it.
    const MediaStream clip = ProbeMediaPackets(GeneratedFixture(
        "built-h264-aud.mp4", videoSource + " -c:v libx264 -profile:v baseline -g 15 -x264-params aud=1"));
    std::vector<TimedTag> tags;
    // The key frames are pictures 0, 15, 30, 45: mid-GOP, the recording starts at picture
    // 16, and each of the 14 pictures before the key frame at 30 has a sequence header.
    const std::size_t first = joinedMidGop ? 16 : 0;
    bool keySeen = false;
    for (std::size_t i = first; i < clip.packets.size(); ++i) {
        const MediaPacket& packet = clip.packets[i];
        // Times count from the first picture kept, so the recording starts at 0 even when it is
        // joined at picture 16.
        const std::uint32_t time = Time(packet.dts - clip.packets[first].dts);
        keySeen = keySeen || packet.key;
        // Key frames have a sequence header in front in both variants. The second condition adds
        // those before the first key frame, and keySeen ends it from picture 30 on.
        if (packet.key || (joinedMidGop && !keySeen)) {
            tags.push_back({time, 9, AvcTag(true, 0, 0, clip.extradata)});
        }
        tags.push_back({time, 9, AvcTag(packet.key, 1, CompositionTime(packet), FromDelimiter(packet.data))});
    }
    // An end-of-sequence tag without data, at the time of the last picture; being added last, it
    // stays behind that picture.
    if (joinedMidGop) {
        tags.push_back({tags.back().time, 9, AvcTag(false, 2, 0, {})});
    }
    return Write(path, tags);
}

} // namespace

std::string AudFirstAvcFlv(const std::string& path)
{
    return AudFirstAvc(path, false);
}

std::string AudFirstAvcMidGopFlv(const std::string& path)
{
    return AudFirstAvc(path, true);
}

namespace {

// Each unit of data (behind 4-byte lengths) behind a start code instead.
ByteVector ToAnnexB(const ByteVector& data)
{
    ByteVector out;
    for (std::size_t pos = 0; pos + 4 <= data.size();) {
        // The bytes 00 00 00 02 09 F0 become 00 00 00 01 09 F0. A length that runs past the end is
        // cut to the data there is, and the loop then stops.
        const std::size_t length = std::size_t{data[pos]} << 24 | std::size_t{data[pos + 1]} << 16
                                   | std::size_t{data[pos + 2]} << 8 | data[pos + 3];
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                   data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), pos + 4 + length)));
        pos += 4 + length;
    }
    return out;
}

// The parameter sets of an avcC or hvcC as Annex B units.
ByteVector RecordAsAnnexB(const ByteVector& record, bool hevc)
{
    ByteVector out;
    const auto unit = [&](std::size_t pos, std::size_t length) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), record.begin() + static_cast<std::ptrdiff_t>(pos),
                   record.begin() + static_cast<std::ptrdiff_t>(pos + length));
    };
    // Reads through at(), so a record too short for its own counts and lengths throws out_of_range
    // here.
    const auto be16 = [&](std::size_t pos) { return std::size_t{record.at(pos)} << 8 | record.at(pos + 1); };
    if (!hevc) {
        // In an avcC the low five bits of byte 5 count the SPS, and each set follows behind a
        // 2-byte length. One SPS of 25 bytes moves pos from 6 to 33.
        std::size_t pos = 6;
        for (int sets = record.at(5) & 31; sets > 0; --sets, pos += 2 + be16(pos)) {
            unit(pos + 2, be16(pos));
        }
        // pos is now at the one-byte PPS count; the increment steps over it to the length of the
        // first PPS.
        for (int sets = record.at(pos++); sets > 0; --sets, pos += 2 + be16(pos)) {
            unit(pos + 2, be16(pos));
        }
        return out;
    }
    // An hvcC has 22 fixed bytes and then the number of arrays. Each array starts with a type byte
    // and a 2-byte unit count, which is why the count is read at pos + 1 and the units start at
    // pos + 3.
    std::size_t pos = 23;
    for (int arrays = record.at(22); arrays > 0; --arrays) {
        std::size_t units = be16(pos + 1);
        for (pos += 3; units > 0; --units, pos += 2 + be16(pos)) {
            unit(pos + 2, be16(pos));
        }
    }
    return out;
}

} // namespace

std::string AnnexBHeaderAvcFlv(const std::string& path)
{
    const MediaStream clip = ProbeMediaPackets(GeneratedFixture(
        "built-h264-short.mp4", "-f lavfi -i testsrc2=size=176x144:rate=25:duration=1 -pix_fmt yuv420p "
                                "-fflags +bitexact -c:v libx264 -bf 0 -g 15"));
    // The sequence header holds the parameter sets behind start codes instead of an avcC record,
    // and the pictures below are converted in the same way.
    std::vector<TimedTag> tags{{0, 9, AvcTag(true, 0, 0, RecordAsAnnexB(clip.extradata, false))}};
    for (const MediaPacket& packet : clip.packets) {
        tags.push_back({Time(packet.dts), 9, AvcTag(packet.key, 1, CompositionTime(packet), ToAnnexB(packet.data))});
    }
    return Write(path, tags);
}

std::string AnnexBHeaderHevcFlv(const std::string& path)
{
    const MediaStream clip = ProbeMediaPackets(EncodedVideoClip("hvc1"));
    // Unlike in the AVC variant, only the sequence header is in Annex B form; the pictures are
    // passed on as the clip has them.
    std::vector<TimedTag> tags{{0, 9, LegacyHevcTag(KeyFrame, 0, 0, RecordAsAnnexB(clip.extradata, true))}};
    for (const MediaPacket& packet : clip.packets) {
        tags.push_back({Time(packet.dts), 9,
                        LegacyHevcTag(packet.key ? KeyFrame : InterFrame, 1, CompositionTime(packet), packet.data)});
    }
    return Write(path, tags);
}

// Joins two recordings of different content under one sequence header. With intra refresh the
// encoder renews the picture in strips instead of sending further IDR pictures, so the second part
// has no key frame to start from.
std::string RestartedAvcFlv(const std::string& path)
{
    const std::string encode = " -pix_fmt yuv420p -fflags +bitexact -c:v libx264 -bf 0 -x264-params "
                               "intra-refresh=1:keyint=10";
    const MediaStream first = ProbeMediaPackets(
        GeneratedFixture("built-h264-refresh-a.mp4", "-f lavfi -i testsrc2=size=176x144:rate=25:duration=2" + encode));
    const MediaStream second = ProbeMediaPackets(GeneratedFixture(
        "built-h264-refresh-b.mp4", "-f lavfi -i testsrc=size=176x144:rate=25:duration=2" + encode));
    // The second part gets no sequence header of its own, so its pictures can be decoded only if
    // both encodes use the same parameter sets.
    if (first.extradata != second.extradata) {
        throw std::runtime_error("the two encodes differ in their parameter sets");
    }
    std::vector<TimedTag> tags{{0, 9, AvcTag(true, 0, 0, first.extradata)}};
    for (const MediaPacket& packet : first.packets) {
        tags.push_back({Time(packet.dts), 9, AvcTag(packet.key, 1, CompositionTime(packet), packet.data)});
    }
    // One picture's duration after the last picture. With clips that start at 0, the first ends at
    // 1960 and end is 2000.
    const std::int64_t end = first.packets.back().dts + 40;
    // Starts at 1 to leave out the second clip's only IDR picture. Its time slot stays empty:
    // picture 1 comes at 2040, not 2000.
    for (std::size_t i = 1; i < second.packets.size(); ++i) {
        const MediaPacket& packet = second.packets[i];
        tags.push_back({Time(end + packet.dts), 9, AvcTag(packet.key, 1, CompositionTime(packet), packet.data)});
    }
    return Write(path, tags);
}

// Hands back the path of the untouched clip through clipPath, because the rewritten pictures
// should decode to the same images. Key frames are forced at every tenth picture, which gives
// several IDR pictures to rewrite.
std::string OperationFiveAvcFlv(const std::string& path, std::string& clipPath)
{
    clipPath = GeneratedFixture("built-h264-idr10-weightb0.mp4", "-f lavfi -i testsrc2=size=176x144:rate=25:duration=3 "
                                                        "-pix_fmt yuv420p -fflags +bitexact -c:v libx264 -bf 2 -x264-params weightb=0 "
                                                        "-force_key_frames 'expr:eq(mod(n,10),0)'");
    const MediaStream clip = ProbeMediaPackets(clipPath);
    const AvcHeaderSets sets = ReadAvcHeaderSets(clip.extradata);
    std::vector<TimedTag> tags{{0, 9, AvcTag(true, 0, 0, clip.extradata)}};
    // The first picture stays an IDR picture, since decoding has to start from one.
    bool first = true;
    std::uint32_t largestLsb = 0; // since the last picture that starts the count
    for (const MediaPacket& packet : clip.packets) {
        ByteVector data;
        for (std::size_t at = 0; at + 4 <= packet.data.size();) {
            const std::size_t length = ReadBE(packet.data, at, 4);
            ByteVector unit(packet.data.begin() + static_cast<std::ptrdiff_t>(at + 4),
                            packet.data.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
            const int type = unit[0] & 0x1F;
            // Expects one slice per picture: the reset below would give a second slice of the same
            // picture another lsb.
            if (type == 5 && !first) {
                // The count rises by 2 per frame, so ten pictures have lsbs 0 to 18 and the
                // rewritten one gets 20, placing it after them. Operation 5 then restarts the
                // count, so the pictures that follow keep the lsbs they had.
                unit = IdrAsOperationFive(unit, sets, largestLsb + 2);
                largestLsb = 0;
            } else if (type == 1 || type == 5) {
                largestLsb = std::max(largestLsb, PocLsbOf(unit, sets));
            }
            // The rewritten header can change the unit's size, so the length is written anew
            // rather than copied.
            AppendBE(data, static_cast<std::uint32_t>(unit.size()), 4);
            data.insert(data.end(), unit.begin(), unit.end());
            at += 4 + length;
        }
        first = false;
        // The tag still says key frame for a rewritten picture, although its slice is no longer of
        // the IDR type.
        tags.push_back({Time(packet.dts), 9, AvcTag(packet.key, 1, CompositionTime(packet), data)});
    }
    return Write(path, tags);
}

std::string DroppedAudioFlv(const std::string& path, const std::string& name, const std::string& arguments)
{
    FlvBuilder flv;
    int audio = 0;
    for (const FlvTag& tag : ReadFlvTags(GeneratedFixture(name, arguments))) {
        // The counter moves on audio tags only, so audio tags 5, 15, 25 and so on, counted from 0,
        // are dropped. A sequence header at the start is tag 0 and stays. The other tags keep
        // their timestamps, which leaves gaps in the audio.
        if (tag.type == 8 && audio++ % 10 == 5) {
            continue;
        }
        flv.Tag(tag.type, tag.timestamp, tag.body);
    }
    flv.WriteTo(path);
    return path;
}

std::string InBandHevcFlv(const std::string& path)
{
    const MediaStream clip = ProbeMediaPackets(
        GeneratedFixture("built-hevc-inband.mp4", videoSource + " -c:v libx265 -tag:v hvc1 "
                                                                "-x265-params repeat-headers=1:keyint=15:log-level=error"));
    // The parameter sets are present twice: in this sequence header, and in the stream in front of
    // the key frames, where repeat-headers puts them.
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
    // Copies the stream without encoding it again, so the pictures match the configuration taken
    // from the MP4.
    const std::string annexB = GeneratedFixture("built-h264-short.ts", "-i " + ShellQuote(mp4) + " -c copy");
    const MediaStream config = ProbeMediaPackets(mp4);
    const MediaStream clip = ProbeMediaPackets(annexB);
    // The reverse mix of a usual file: the sequence header is a proper avcC record, while the
    // pictures have start codes instead of lengths.
    std::vector<TimedTag> tags{{0, 9, AvcTag(true, 0, 0, config.extradata)}};
    for (const MediaPacket& packet : clip.packets) {
        tags.push_back({Time(packet.dts), 9, AvcTag(packet.key, 1, CompositionTime(packet), packet.data)});
    }
    return Write(path, tags);
}

namespace {

// The sequence start and the pictures of a clip of EncodedVideoClip, from start ms on.
std::vector<TimedTag> EnhancedVideoTags(const std::string& fourCC, const std::string& size, std::uint32_t start)
{
    const MediaStream video = ProbeMediaPackets(EncodedVideoClip(fourCC, size));
    // VP codec configuration record of 8-bit 4:2:0.
    const ByteVector vpcc = {0, 10, 0x82, 1, 1, 1, 0, 0};
    // For VP8 and VP9 the fixed record above serves as the sequence start; the other codecs use
    // the clip's own extradata.
    const bool vpx = fourCC == "vp09" || fourCC == "vp08";
    const bool nal = fourCC == "avc1" || fourCC == "hvc1";
    std::vector<TimedTag> tags{{start, 9, VideoTag(KeyFrame, SequenceStart, fourCC, vpx ? vpcc : video.extradata)}};
    for (const MediaPacket& packet : video.packets) {
        // For AVC and HEVC the coded frames carry a composition time in front of the data; for the
        // other codecs the packet follows the FourCC directly.
        const ByteVector body = nal ? CodedFramesBody(CompositionTime(packet), packet.data) : packet.data;
        tags.push_back({start + Time(packet.dts), 9,
                        VideoTag(packet.key ? KeyFrame : InterFrame, CodedFrames, fourCC, body)});
    }
    return tags;
}

} // namespace

std::string EnhancedClipFlv(const std::string& path, const std::string& videoFourCC, const std::string& audioFourCC,
                            std::uint32_t audioStart)
{
    const MediaStream audio = ProbeMediaPackets(AudioClip(audioFourCC), "a:0");
    // The video starts at 0 whatever audioStart is, so that argument shifts the audio against the
    // picture.
    std::vector<TimedTag> tags = EnhancedVideoTags(videoFourCC, "176x144", 0);
    // AC-3 and E-AC-3 carry their configuration in every syncframe.
    if (audioFourCC != "ac-3" && audioFourCC != "ec-3") {
        tags.push_back({audioStart, 8, AudioTag(AudioSequenceStart, audioFourCC, audio.extradata)});
    }
    for (const MediaPacket& packet : audio.packets) {
        tags.push_back({audioStart + Time(packet.dts), 8, AudioTag(AudioCodedFrames, audioFourCC, packet.data)});
    }
    return Write(path, tags);
}

std::string TwoVideoTracksFlv(const std::string& path)
{
    std::vector<TimedTag> tags;
    // path also serves as scratch space: each EnhancedClipFlv call writes a whole file there,
    // which is read back before the next one overwrites it. The final Write replaces them both.
    for (const FlvTag& tag : ReadFlvTags(EnhancedClipFlv(path, "hvc1", "Opus"))) {
        tags.push_back({tag.timestamp, tag.type, tag.body});
    }
    // bit 7 | frame type (bits 6-4) | packet type (bits 3-0), FourCC, body
    for (const FlvTag& tag : ReadFlvTags(EnhancedClipFlv(path, "avc1", "Opus"))) {
        // Only the second clip's video is taken, so the audio is not doubled. Byte 0 holds the
        // flags and bytes 1 to 4 the FourCC; the size test skips tags with nothing after them.
        if (tag.type == 9 && tag.body.size() > 5) {
            const std::string fourCC(tag.body.begin() + 1, tag.body.begin() + 5);
            const ByteVector body(tag.body.begin() + 5, tag.body.end());
            // Repacks the tag as track 1 with the same frame and packet type: a first byte of 0x91
            // gives frame type 1 and packet type 1.
            tags.push_back({tag.timestamp, 9,
                            VideoMultitrackTag((tag.body[0] >> 4) & 7, OneTrack, tag.body[0] & 0x0F, fourCC,
                                               {{"", 1, body}})});
        }
    }
    return Write(path, tags);
}

std::string ResizedEnhancedFlv(const std::string& path, const std::string& fourCC)
{
    std::vector<TimedTag> tags = EnhancedVideoTags(fourCC, "176x144", 0);
    // The first clip's 50 pictures last 2000 ms, so a start at 2100 keeps the two sizes from
    // interleaving when Write sorts. The second part brings its own sequence start.
    for (TimedTag& tag : EnhancedVideoTags(fourCC, "96x64", 2100)) {
        tags.push_back(std::move(tag));
    }
    return Write(path, tags);
}

} // namespace Test
} // namespace Ravik
