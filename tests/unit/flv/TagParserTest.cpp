// The tag parser on tag bodies made by the test's Enhanced FLV builder: every packet
// type, ModEx prefixes, multitrack batches, reserved values and every truncation.
#include "flv/TagParser.h"

#include "support/EnhancedFlv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace Ravik {
namespace {

using namespace Ravik::Test::EnhancedFlv;
using Kind = TagPacket::Kind;

// The tag type numbers of the FLV format.
const std::uint8_t audioTag = 8;
const std::uint8_t videoTag = 9;

// Takes an array of five characters, four letters and the terminator, so a text of another length
// does not compile. The first letter lands in the highest byte: "av01" gives 0x61763031. The casts
// to unsigned bytes keep a negative char from spreading its sign into the other letters.
constexpr std::uint32_t FourCC(const char (&text)[5])
{
    return std::uint32_t{static_cast<std::uint8_t>(text[0])} << 24 | std::uint32_t{static_cast<std::uint8_t>(text[1])} << 16
           | std::uint32_t{static_cast<std::uint8_t>(text[2])} << 8 | static_cast<std::uint8_t>(text[3]);
}

// What one packet should say; the payload as bytes.
struct Expected {
    // Chooses which identity ExpectPackets compares: the FourCC when true, the legacy first byte
    // when false.
    bool enhanced;
    // 0 for a tag that holds a single track.
    std::uint8_t trackId;
    std::uint32_t fourCC; // enhanced
    // Legacy formats without a packet type of their own, such as VP6 and G.711, are expected to
    // report 1, the same as coded frames.
    int packetType;
    // The frame type from a video tag's first byte; 0 for audio.
    int frameType;
    // In milliseconds, with the ModEx nanosecond offset already rounded and added.
    std::uint32_t timestamp;
    // Signed, as the 24-bit field in the tag is: FF FF DF reads as -33.
    std::int32_t compositionTime;
    ByteVector payload;
    // Last and with a default, so that rows for enhanced packets can leave it out.
    std::uint8_t legacyByte = 0; // legacy
};

struct Parsed {
    std::vector<TagPacket> packets;
    // Copies of the packets' payloads, by the same index. Compare these and not the payload inside
    // a packet, since the bytes that were parsed are gone once Parse returns.
    std::vector<ByteVector> payloads;
    TagParser::Counts counts;
};

// Parses a copy of the body that holds exactly its bytes, so a read past it is caught.
Parsed Parse(std::uint8_t tagType, const ByteVector& body, std::uint32_t timestamp = 1000)
{
    TagParser parser;
    const ByteVector rest(body.begin() + 1, body.end());
    Parsed parsed;
    parsed.packets = parser.Parse(tagType, body[0], rest, timestamp);
    for (const TagPacket& packet : parsed.packets) {
        // Has to happen here, while the bytes in rest are still alive.
        parsed.payloads.push_back(packet.payload.ToVector());
    }
    parsed.counts = parser.counts();
    return parsed;
}

void ExpectPackets(const Parsed& parsed, Kind kind, const std::vector<Expected>& expected, const std::string& name)
{
    // Stops this helper on a wrong number of packets; the loop below would otherwise index past
    // the end of the shorter list.
    ASSERT_EQ(parsed.packets.size(), expected.size()) << name;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const TagPacket& p = parsed.packets[i];
        const Expected& e = expected[i];
        EXPECT_EQ(p.kind, kind) << name << " #" << i;
        EXPECT_EQ(p.enhanced, e.enhanced) << name << " #" << i;
        EXPECT_EQ(p.trackId, e.trackId) << name << " #" << i;
        EXPECT_EQ(p.frameType, e.frameType) << name << " #" << i;
        EXPECT_EQ(p.timestamp, e.timestamp) << name << " #" << i;
        EXPECT_EQ(p.compositionTime, e.compositionTime) << name << " #" << i;
        EXPECT_EQ(parsed.payloads[i], e.payload) << name << " #" << i;
        EXPECT_EQ(p.packetType, e.packetType) << name << " #" << i;
        // A row states just one of the two identities in earnest, the other is a filler 0, so the
        // wrong one must not be compared.
        if (e.enhanced) {
            EXPECT_EQ(p.fourCC, e.fourCC) << name << " #" << i;
        } else {
            EXPECT_EQ(p.legacyByte, e.legacyByte) << name << " #" << i;
        }
    }
}

struct Case {
    const char* name;
    ByteVector body;
    std::vector<Expected> packets;
};

// Any bytes would do: the parser hands a configuration on without reading it, so the tests use the
// same record for video and audio codecs.
const ByteVector record = {1, 2, 3, 4, 5, 6, 7};

// One NAL unit behind its four-byte length, which is 2. The parser does not look inside, so the
// same bytes serve for H.264, HEVC and VVC.
const ByteVector units = {0, 0, 0, 2, 0x65, 0x88};

TEST(TagParserTest, VideoPacketTypesSingleTrack)
{
    // For avc1, hvc1 and vvc1, coded frames begin with a 24-bit composition time, which is taken
    // off the payload. For av01, vp09 and an unknown FourCC the body passes whole with time 0, as
    // it does for the X packet type, which carries no time. An empty list of packets means the tag
    // is valid but yields nothing, as with metadata, commands and information frames.
    const std::vector<Case> cases = {
        {"sequence start", VideoTag(KeyFrame, SequenceStart, "hvc1", record),
         {{true, 0, FourCC("hvc1"), 0, 1, 1000, 0, record}}},
        {"empty sequence start", VideoTag(KeyFrame, SequenceStart, "av01", {}),
         {{true, 0, FourCC("av01"), 0, 1, 1000, 0, {}}}},
        {"avc1 coded frames: negative composition time", VideoTag(InterFrame, CodedFrames, "avc1", CodedFramesBody(-33, units)),
         {{true, 0, FourCC("avc1"), 1, 2, 1000, -33, units}}},
        {"hvc1 coded frames", VideoTag(KeyFrame, CodedFrames, "hvc1", CodedFramesBody(0x7FFFFF, units)),
         {{true, 0, FourCC("hvc1"), 1, 1, 1000, 0x7FFFFF, units}}},
        {"vvc1 coded frames", VideoTag(KeyFrame, CodedFrames, "vvc1", CodedFramesBody(80, units)),
         {{true, 0, FourCC("vvc1"), 1, 1, 1000, 80, units}}},
        {"av01 coded frames: no composition time", VideoTag(KeyFrame, CodedFrames, "av01", {0x12, 0x00, 0x32}),
         {{true, 0, FourCC("av01"), 1, 1, 1000, 0, {0x12, 0x00, 0x32}}}},
        {"vp09 coded frames", VideoTag(DisposableInterFrame, CodedFrames, "vp09", {0x86}),
         {{true, 0, FourCC("vp09"), 1, 3, 1000, 0, {0x86}}}},
        {"unknown FourCC: the body as it is", VideoTag(KeyFrame, CodedFrames, "abcd", {1, 2, 3}),
         {{true, 0, FourCC("abcd"), 1, 1, 1000, 0, {1, 2, 3}}}},
        {"coded frames X", VideoTag(InterFrame, CodedFramesX, "hvc1", units),
         {{true, 0, FourCC("hvc1"), 3, 2, 1000, 0, units}}},
        {"sequence end", VideoTag(KeyFrame, SequenceEnd, "av01", {}), {{true, 0, FourCC("av01"), 2, 1, 1000, 0, {}}}},
        {"metadata: read and dropped", VideoMetadataTag("av01"), {}},
        {"metadata under an ordinary frame type", VideoTag(KeyFrame, Metadata, "hvc1", {0x02, 0x00}), {}},
        {"MPEG-2 TS sequence start", VideoTag(KeyFrame, MPEG2TSSequenceStart, "av01", {1, 2}), {}},
        {"command", VideoCommandTag(0), {}},
        {"command with ModEx", VideoCommandTag(1, {NanosecondOffset(5)}), {}},
        {"legacy H.264", {0x17, 0x01, 0, 0, 0x21, 0xAA}, {{false, 0, 0, 1, 1, 1000, 0x21, {0xAA}, 0x17}}},
        {"legacy HEVC (codec 12)", LegacyHevcTag(InterFrame, 1, 40, units), {{false, 0, 0, 1, 2, 1000, 40, units, 0x2C}}},
        {"legacy VP6: the body as it is", {0x14, 0x00, 0x01}, {{false, 0, 0, 1, 1, 1000, 0, {0x00, 0x01}, 0x14}}},
        {"legacy information frame", {0x52, 0x00}, {}},
    };
    for (const Case& c : cases) {
        ExpectPackets(Parse(videoTag, c.body), Kind::video, c.packets, c.name);
    }
    // A transport stream sequence start yields no packet, but a count of its own records that one
    // was met.
    EXPECT_EQ(Parse(videoTag, VideoTag(KeyFrame, MPEG2TSSequenceStart, "av01", {})).counts.mpeg2TsSequenceStarts, 1u);
}

// Codec 7 and 12: packet type, SI24 composition time, then the record or the units.
TEST(TagParserTest, LegacyAvcAndHevcPacketHeaders)
{
    // The first byte holds the frame type in its upper half and the codec in its lower half: 0x27
    // is an inter frame of codec 7, 0x1C a key frame of codec 12. Four header bytes follow and are
    // taken off the payload, so a tag that ends right after them is still a packet, with an empty
    // payload.
    const std::vector<Case> cases = {
        {"sequence header", {0x17, 0x00, 0, 0, 0, 1, 2, 3}, {{false, 0, 0, 0, 1, 1000, 0, {1, 2, 3}, 0x17}}},
        {"NAL units, negative composition time", {0x27, 0x01, 0xFF, 0xFF, 0xDF, 0x65},
         {{false, 0, 0, 1, 2, 1000, -33, {0x65}, 0x27}}},
        {"NAL units, largest composition time", {0x1C, 0x01, 0x7F, 0xFF, 0xFF, 0x26},
         {{false, 0, 0, 1, 1, 1000, 0x7FFFFF, {0x26}, 0x1C}}},
        {"header alone", {0x17, 0x01, 0, 0, 0}, {{false, 0, 0, 1, 1, 1000, 0, {}, 0x17}}},
        {"end of sequence", {0x1C, 0x02, 0, 0, 0}, {{false, 0, 0, 2, 1, 1000, 0, {}, 0x1C}}},
        {"another packet type is read as NAL units", {0x27, 0x03, 0, 0, 0x28, 0x41},
         {{false, 0, 0, 1, 2, 1000, 40, {0x41}, 0x27}}},
        {"information frame: no header read", {0x57, 0x00}, {}},
    };
    for (const Case& c : cases) {
        const Parsed parsed = Parse(videoTag, c.body);
        ExpectPackets(parsed, Kind::video, c.packets, c.name);
        // Matters most for the information frame: its single byte after the first would count as a
        // short header if the parser tried to read one.
        EXPECT_EQ(parsed.counts.shortAvcPacketHeaders, 0u) << c.name;
    }
    // Every cut of a header gives no packet and is counted once.
    for (const std::uint8_t first : {std::uint8_t{0x17}, std::uint8_t{0x2C}}) {
        // The first byte and a complete four-byte header, so each of the lengths 1 to 4 cuts the
        // header short.
        const ByteVector body = {first, 0x01, 0x00, 0x00, 0x28};
        for (std::size_t size = 1; size < body.size(); ++size) {
            const Parsed parsed = Parse(videoTag, ByteVector(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(size)));
            EXPECT_TRUE(parsed.packets.empty()) << int{first} << " cut to " << size;
            EXPECT_EQ(parsed.counts.shortAvcPacketHeaders, 1u) << int{first} << " cut to " << size;
            // A short legacy header goes into its own count and must not be counted a second time
            // as a damaged tag.
            EXPECT_EQ(parsed.counts.damagedVideoTags, 0u);
        }
    }
}

TEST(TagParserTest, AudioPacketTypesSingleTrack)
{
    const ByteVector config = MultichannelConfigBody(2, 3, {0, 1, 3});
    // Audio has neither frame type nor composition time, so both are 0 throughout. Legacy AAC has
    // one packet type byte, which is taken off the payload: 0 is the configuration, anything else
    // a raw frame. With that byte missing the tag still gives an empty raw frame, unlike a cut
    // H.264 header, which gives no packet.
    const std::vector<Case> cases = {
        {"sequence start", AudioTag(AudioSequenceStart, "Opus", record), {{true, 0, FourCC("Opus"), 0, 0, 1000, 0, record}}},
        {"coded frames", AudioTag(AudioCodedFrames, "fLaC", {0xFF, 0xF8}),
         {{true, 0, FourCC("fLaC"), 1, 0, 1000, 0, {0xFF, 0xF8}}}},
        {"sequence end", AudioTag(AudioSequenceEnd, "ac-3", {}), {{true, 0, FourCC("ac-3"), 2, 0, 1000, 0, {}}}},
        {"multichannel configuration", AudioTag(MultichannelConfig, "Opus", config),
         {{true, 0, FourCC("Opus"), 4, 0, 1000, 0, config}}},
        {"legacy AAC raw frame", {0xAF, 0x01, 0x21}, {{false, 0, 0, 1, 0, 1000, 0, {0x21}, 0xAF}}},
        {"legacy AAC, any packet type but 0 is a raw frame", {0xAE, 0x02, 0x21}, {{false, 0, 0, 1, 0, 1000, 0, {0x21}, 0xAE}}},
        {"legacy AAC sequence header", {0xAF, 0x00, 0x12, 0x10}, {{false, 0, 0, 0, 0, 1000, 0, {0x12, 0x10}, 0xAF}}},
        {"legacy AAC packet type alone", {0xAF, 0x01}, {{false, 0, 0, 1, 0, 1000, 0, {}, 0xAF}}},
        {"legacy AAC, empty body", {0xAF}, {{false, 0, 0, 1, 0, 1000, 0, {}, 0xAF}}},
        {"legacy G.711 A-law", {0x72, 0xD5}, {{false, 0, 0, 1, 0, 1000, 0, {0xD5}, 0x72}}},
    };
    for (const Case& c : cases) {
        ExpectPackets(Parse(audioTag, c.body), Kind::audio, c.packets, c.name);
    }
}

TEST(TagParserTest, OtherTagTypesGiveNothing)
{
    // 18 is the tag type of script data, which has no track.
    EXPECT_TRUE(Parse(18, {0x02, 0x00, 0x0A}).packets.empty());
}

TEST(TagParserTest, ModExTimestampOffsets)
{
    // 256 is the first size that no longer fits the one-byte size field of a ModEx prefix, so this
    // takes the longer form with a 16-bit size.
    ByteVector longData(256, 0xEE);
    longData[0] = 0x07; // 0x07A120 = 500000 ns: rounds up
    longData[1] = 0xA1;
    longData[2] = 0x20;
    // The offset is rounded to the nearest millisecond and added to the tag's 1000: 499999 ns adds
    // 0, 500000 adds 1, 1600000 adds 2. Just type 0 is an offset, and it needs three bytes;
    // prefixes of other types are stepped over whatever their size.
    const struct {
        const char* name;
        std::vector<ModEx> modEx;
        std::uint32_t timestamp;
    } cases[] = {
        {"1 byte of another ModEx type: ignored", {ModEx{1, {0x42}}}, 1000},
        {"offset below half a millisecond", {NanosecondOffset(499999)}, 1000},
        {"offset of half a millisecond", {NanosecondOffset(500000)}, 1001},
        {"offset over a millisecond", {NanosecondOffset(1600000)}, 1002},
        {"offset in 256 bytes of data", {ModEx{0, longData}}, 1001},
        {"offset of 2 bytes: too short to use", {ModEx{0, {0xFF, 0xFF}}}, 1000},
        {"two prefixes: the offset and another", {NanosecondOffset(999999), ModEx{3, ByteVector(300, 1)}}, 1001},
    };
    for (const auto& c : cases) {
        // The composition time of 7 must come through unchanged, since the offset moves the
        // timestamp alone.
        ExpectPackets(Parse(videoTag, VideoTag(KeyFrame, CodedFrames, "avc1", CodedFramesBody(7, units), c.modEx)),
                      Kind::video, {{true, 0, FourCC("avc1"), 1, 1, c.timestamp, 7, units}}, c.name);
        ExpectPackets(Parse(audioTag, AudioTag(AudioCodedFrames, "Opus", {0xFC}, c.modEx)), Kind::audio,
                      {{true, 0, FourCC("Opus"), 1, 0, c.timestamp, 0, {0xFC}}}, c.name);
    }
    // The tag's own time wraps as the 32-bit timestamps do.
    const Parsed wrapped = Parse(videoTag, VideoTag(KeyFrame, CodedFramesX, "av01", {1}, {NanosecondOffset(900000)}),
                                 0xFFFFFFFFu);
    // 900000 ns round up to 1 ms, and 0xFFFFFFFF + 1 is 0 in 32 bits.
    ASSERT_EQ(wrapped.packets.size(), 1u);
    EXPECT_EQ(wrapped.packets[0].timestamp, 0u);
}

TEST(TagParserTest, MultitrackBatchesAreReadWhole)
{
    // Each track is given as FourCC, track id and body. The FourCC there stays empty when one
    // codec holds for the whole batch, and is set when each track names its own. Packets come out
    // in the order of the tag, not sorted by id: 0, 2, 1 stays so. A ModEx offset stands before
    // the batch and applies to all its tracks, so 700000 ns puts each of the three at 1001.
    const std::vector<Case> video = {
        {"one track", VideoMultitrackTag(KeyFrame, OneTrack, CodedFrames, "hvc1", {{"", 4, CodedFramesBody(-1, units)}}),
         {{true, 4, FourCC("hvc1"), 1, 1, 1000, -1, units}}},
        {"many tracks", VideoMultitrackTag(InterFrame, ManyTracks, CodedFramesX, "av01", {{"", 0, {1, 2}}, {"", 2, {3}}, {"", 1, {}}}),
         {{true, 0, FourCC("av01"), 3, 2, 1000, 0, {1, 2}},
          {true, 2, FourCC("av01"), 3, 2, 1000, 0, {3}},
          {true, 1, FourCC("av01"), 3, 2, 1000, 0, {}}}},
        {"many tracks, many codecs, with ModEx",
         VideoMultitrackTag(KeyFrame, ManyTracksManyCodecs, CodedFrames, "",
                            {{"avc1", 0, CodedFramesBody(66, units)}, {"vp09", 1, {9, 9}}, {"zzzz", 7, {5}}},
                            {NanosecondOffset(700000)}),
         {{true, 0, FourCC("avc1"), 1, 1, 1001, 66, units},
          {true, 1, FourCC("vp09"), 1, 1, 1001, 0, {9, 9}},
          {true, 7, FourCC("zzzz"), 1, 1, 1001, 0, {5}}}},
        {"metadata in a batch", VideoMultitrackTag(KeyFrame, ManyTracks, Metadata, "av01", {{"", 0, {2, 0}}, {"", 1, {2, 0}}}), {}},
        {"sequence starts", VideoMultitrackTag(KeyFrame, ManyTracks, SequenceStart, "hvc1", {{"", 0, record}, {"", 1, {}}}),
         {{true, 0, FourCC("hvc1"), 0, 1, 1000, 0, record}, {true, 1, FourCC("hvc1"), 0, 1, 1000, 0, {}}}},
    };
    for (const Case& c : video) {
        ExpectPackets(Parse(videoTag, c.body), Kind::video, c.packets, c.name);
    }
    // The same batch layouts for audio; the last case mixes codecs, so each packet has to carry
    // the FourCC of its own track.
    const std::vector<Case> audio = {
        {"one track", AudioMultitrackTag(OneTrack, AudioCodedFrames, "Opus", {{"", 1, {0xF8, 0xFF}}}),
         {{true, 1, FourCC("Opus"), 1, 0, 1000, 0, {0xF8, 0xFF}}}},
        {"many tracks", AudioMultitrackTag(ManyTracks, AudioSequenceStart, "mp4a", {{"", 0, {0x12, 0x10}}, {"", 1, {0x11, 0x90}}}),
         {{true, 0, FourCC("mp4a"), 0, 0, 1000, 0, {0x12, 0x10}}, {true, 1, FourCC("mp4a"), 0, 0, 1000, 0, {0x11, 0x90}}}},
        {"many tracks, many codecs",
         AudioMultitrackTag(ManyTracksManyCodecs, AudioCodedFrames, "", {{"Opus", 0, {0xFC}}, {"ec-3", 3, {0x0B, 0x77}}}),
         {{true, 0, FourCC("Opus"), 1, 0, 1000, 0, {0xFC}}, {true, 3, FourCC("ec-3"), 1, 0, 1000, 0, {0x0B, 0x77}}}},
    };
    for (const Case& c : audio) {
        ExpectPackets(Parse(audioTag, c.body), Kind::audio, c.packets, c.name);
    }
}

// Empty packets of one track in a row are one packet and a count of those like it: a tag
// of millions of them yields a few packets, in both ways of parsing.
TEST(TagParserTest, EmptyPacketsOfOneTrackInARowAreOnePacketWithTheirCount)
{
    // After the long run come a packet with data, then single and double empty ones of changing
    // tracks: each change of track, and the packet with data, must end the run before it.
    std::vector<Track> tracks;
    for (int i = 0; i < 100000; ++i) {
        tracks.push_back({"", 1, {}});
    }
    tracks.push_back({"", 1, {7}});
    tracks.push_back({"", 1, {}});
    tracks.push_back({"", 2, {}});
    tracks.push_back({"", 2, {}});
    tracks.push_back({"", 1, {}});
    const struct {
        const char* name;
        ByteVector body;
    } cases[] = {
        {"many tracks", VideoMultitrackTag(InterFrame, ManyTracks, CodedFramesX, "vp09", tracks)},
        {"many codecs", [&tracks] {
             // The tracks are copied and given a FourCC each, since in this layout the batch has
             // none in common.
             std::vector<Track> named = tracks;
             for (Track& track : named) {
                 track.fourCC = "vp09";
             }
             return VideoMultitrackTag(InterFrame, ManyTracksManyCodecs, CodedFramesX, "", named);
         }()},
    };
    // The packets and their repeats: 100,000 empty ones of track 1, a frame, ...
    const std::vector<std::pair<std::uint8_t, std::uint64_t>> expected = {{1, 99999}, {1, 0}, {1, 0}, {2, 1}, {1, 0}};
    for (const auto& c : cases) {
        const ByteVector rest(c.body.begin() + 1, c.body.end());
        TagParser parser;
        std::vector<std::pair<std::uint8_t, std::uint64_t>> each;
        std::uint64_t packets = 0;
        parser.ParseEach(videoTag, c.body[0], rest, 40, [&](const TagPacket& packet) {
            each.emplace_back(packet.trackId, packet.repeats);
            // A packet stands for itself and its repeats, so the sum must come back to the 100005
            // tracks written.
            packets += 1 + packet.repeats;
            if (packet.repeats > 0) {
                // Packets that carry data must not be merged, or their bytes would be lost.
                EXPECT_TRUE(packet.payload.empty()) << c.name;
            }
        });
        EXPECT_EQ(each, expected) << c.name;
        EXPECT_EQ(packets, tracks.size()) << c.name;
        std::vector<std::pair<std::uint8_t, std::uint64_t>> listed;
        // The same parser reads the same tag again, so this also shows that a run does not carry
        // over from one tag to the next.
        for (const TagPacket& packet : parser.Parse(videoTag, c.body[0], rest, 40)) {
            listed.emplace_back(packet.trackId, packet.repeats);
        }
        EXPECT_EQ(listed, expected) << c.name;
    }
}

TEST(TagParserTest, ReservedValuesSkipTheTag)
{
    struct Reserved {
        const char* name;
        std::uint8_t tagType;
        ByteVector body;
    };
    std::vector<Reserved> cases;
    // The packet type is a four-bit field; 8 to 15 are reserved for video and audio alike.
    for (std::uint8_t type = 8; type < 16; ++type) {
        cases.push_back({"video packet type", videoTag, VideoTag(KeyFrame, type, "av01", {1, 2, 3})});
        cases.push_back({"audio packet type", audioTag, AudioTag(type, "Opus", {1, 2, 3})});
    }
    // Reserved for audio alone: in video, 3 is coded frames without a composition time and 6 is
    // multitrack.
    for (std::uint8_t type : {3, 6}) {
        cases.push_back({"audio packet type 3 or 6", audioTag, AudioTag(type, "Opus", {1})});
    }
    // Multitrack types 0 to 2 are one track, many tracks, and many tracks with many codecs; the
    // rest of the four-bit range is reserved.
    for (std::uint8_t type = 3; type < 16; ++type) {
        cases.push_back({"video multitrack type", videoTag, VideoMultitrackTag(KeyFrame, type, CodedFramesX, "av01", {{"", 0, {1}}})});
        cases.push_back({"audio multitrack type", audioTag, AudioMultitrackTag(type, AudioCodedFrames, "Opus", {{"", 0, {1}}})});
    }
    cases.push_back({"reserved type inside a multitrack", videoTag,
                     VideoMultitrackTag(KeyFrame, ManyTracks, 9, "av01", {{"", 0, {1}}})});
    // The prefix moves the packet type behind the ModEx data, so the check has to be made on the
    // type found there as well.
    cases.push_back({"reserved type after ModEx", audioTag, AudioTag(12, "Opus", {1}, {NanosecondOffset(1)})});
    for (const Reserved& c : cases) {
        const Parsed parsed = Parse(c.tagType, c.body);
        EXPECT_TRUE(parsed.packets.empty()) << c.name;
        EXPECT_EQ(c.tagType == videoTag ? parsed.counts.reservedVideoTags : parsed.counts.reservedAudioTags, 1u) << c.name;
        // Reserved and damaged are separate outcomes: a tag counts as one or the other.
        EXPECT_EQ(parsed.counts.damagedVideoTags + parsed.counts.damagedAudioTags, 0u) << c.name;
    }
}

// Every cut of a header (the bytes before the last body, or the whole batch of a
// multitrack tag with sizes) skips the tag as damaged, except where the cut leaves a
// complete message: listed as whole.
TEST(TagParserTest, EveryTruncationOfAHeaderIsCountedAndSkipped)
{
    struct Truncation {
        const char* name;
        std::uint8_t tagType;
        ByteVector body;
        std::size_t headerEnd;             // cuts below it are checked
        // A batch cut exactly between two tracks is a shorter but complete batch, so such lengths
        // are listed here and must give packets.
        std::vector<std::size_t> whole;    // cut lengths that still parse
    };
    // Two header bytes and the FourCC make 6, the first track adds id, three size bytes and 2 of
    // data: 12, the one cut that is whole.
    const ByteVector manyTracks =
        VideoMultitrackTag(InterFrame, ManyTracks, CodedFramesX, "av01", {{"", 1, {1, 2}}, {"", 2, {3}}});
    // Here the FourCC belongs to the track: 2 header bytes, then FourCC 4, id 1, size 3 and data 1
    // make 11.
    const ByteVector manyCodecs = AudioMultitrackTag(ManyTracksManyCodecs, AudioCodedFrames, "",
                                                     {{"Opus", 0, {0xFC}}, {"fLaC", 1, {0xFF, 0xF8}}});
    // The last byte is the frame itself. Without it the header is complete and the body empty,
    // which is no damage, so the cuts stop short of that length.
    const ByteVector longModEx = VideoTag(KeyFrame, CodedFramesX, "av01", {1}, {ModEx{0, ByteVector(256, 0)}});
    // The header end counts the bytes up to the body. For avc1 that is first byte, FourCC and
    // composition time, 1 + 4 + 3 = 8. A three-byte offset in front of av01 gives 1 + 1 + 3 + 1 +
    // 4 = 10. A batch of one track has no size field, so it is 1 + 1 + 4 + 1 for the id and 3 for
    // the composition time, again 10.
    const std::vector<Truncation> cases = {
        {"avc1 with composition time", videoTag, VideoTag(KeyFrame, CodedFrames, "avc1", CodedFramesBody(5, units)), 8, {}},
        {"av01 with a nanosecond offset", videoTag, VideoTag(KeyFrame, CodedFrames, "av01", {1}, {NanosecondOffset(9)}), 10, {}},
        {"ModEx with 256 bytes", videoTag, longModEx, longModEx.size() - 1, {}},
        {"command", videoTag, VideoCommandTag(1), 2, {}},
        {"one track", videoTag, VideoMultitrackTag(KeyFrame, OneTrack, CodedFrames, "hvc1", {{"", 0, CodedFramesBody(1, units)}}), 10, {}},
        {"many tracks", videoTag, manyTracks, manyTracks.size(), {12}},
        {"many tracks, many codecs", audioTag, manyCodecs, manyCodecs.size(), {11}},
        {"audio with ModEx", audioTag, AudioTag(AudioSequenceStart, "Opus", {}, {NanosecondOffset(9)}), 10, {}},
    };
    for (const Truncation& c : cases) {
        const Parsed full = Parse(c.tagType, c.body);
        // The uncut tag must parse cleanly first; otherwise damage found in the cuts would prove
        // nothing.
        ASSERT_EQ(full.counts.damagedVideoTags + full.counts.damagedAudioTags, 0u) << c.name;
        const bool commandOnly = full.packets.empty(); // a command gives no packet even whole
        // Starts at 1 because Parse needs the first byte.
        for (std::size_t cut = 1; cut < c.headerEnd; ++cut) {
            const Parsed parsed = Parse(c.tagType, ByteVector(c.body.begin(), c.body.begin() + cut));
            const std::uint64_t damaged =
                c.tagType == videoTag ? parsed.counts.damagedVideoTags : parsed.counts.damagedAudioTags;
            const bool whole = std::find(c.whole.begin(), c.whole.end(), cut) != c.whole.end();
            EXPECT_EQ(damaged, whole ? 0u : 1u) << c.name << " cut at " << cut;
            EXPECT_EQ(parsed.packets.empty(), !whole || commandOnly) << c.name << " cut at " << cut;
        }
    }
}

TEST(TagParserTest, InconsistentHeadersAreCountedAndSkipped)
{
    // The last two bodies are written out by hand because their sizes must disagree with their
    // data. In the first of them a track claims 5 bytes where 1 is left; in the second the first
    // track is complete and the next claims 9 with 1 left. The complete track is not handed out
    // either: a batch is taken whole or not at all.
    const struct {
        const char* name;
        std::uint8_t tagType;
        ByteVector body;
    } cases[] = {
        {"multitrack inside a multitrack", videoTag, VideoMultitrackTag(KeyFrame, OneTrack, VideoMultitrack, "av01", {{"", 0, {1}}})},
        {"ModEx inside a multitrack", audioTag, AudioMultitrackTag(ManyTracks, 7, "Opus", {{"", 0, {1}}})},
        {"track size past the tag", videoTag, {0x96, 0x13, 'a', 'v', '0', '1', 0x00, 0x00, 0x00, 0x05, 0x01}},
        {"second track cut short, first complete", audioTag,
         {0x95, 0x11, 'O', 'p', 'u', 's', 0x00, 0x00, 0x00, 0x01, 0xFC, 0x01, 0x00, 0x00, 0x09, 0xFC}},
    };
    for (const auto& c : cases) {
        const Parsed parsed = Parse(c.tagType, c.body);
        EXPECT_TRUE(parsed.packets.empty()) << c.name;
        // The sum over both kinds must be 1, so a tag is not counted again for each track it
        // holds.
        EXPECT_EQ(parsed.counts.damagedVideoTags + parsed.counts.damagedAudioTags, 1u) << c.name;
    }
}

TEST(TagParserTest, CountsAddUpOverTags)
{
    // One parser for all the tags, unlike the helper Parse, because the counts have to build up
    // over calls.
    TagParser parser;
    // An enhanced video tag whose FourCC ends after two letters, so it is damaged.
    const ByteVector cut = {0x91, 'h', 'v'};
    // Audio packet type 15 with a complete FourCC, so it is reserved and not damaged.
    const ByteVector reserved = {0x9F, 'O', 'p', 'u', 's'};
    for (int i = 0; i < 3; ++i) {
        parser.Parse(videoTag, cut[0], ByteVector(cut.begin() + 1, cut.end()), 0);
        parser.Parse(audioTag, reserved[0], ByteVector(reserved.begin() + 1, reserved.end()), 0);
    }
    EXPECT_EQ(parser.counts().damagedVideoTags, 3u);
    EXPECT_EQ(parser.counts().reservedAudioTags, 3u);
    // The reserved audio tags must leave the damaged count of audio at zero.
    EXPECT_EQ(parser.counts().damagedAudioTags, 0u);
}

} // namespace
} // namespace Ravik
