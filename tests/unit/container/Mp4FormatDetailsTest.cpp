/*
 * Checks how Mp4FormatDetails fills an Mp4TrackFormat and how it rewrites Annex B pictures. Sample
 * rate and channels come from a codec record through ApplyConfiguration or from a first frame
 * through ApplyFrame, and IsComplete then tells whether the track can be described. The tables are
 * built from raw bytes by small helpers, so each case states its input and its expected result
 * side by side.
 */
#include "container/Mp4FormatDetails.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Ravik {
namespace {

// Takes int so that the tables can mix hex and decimal literals without casts; each value is cut
// to its low 8 bits.
ByteVector Bytes(std::initializer_list<int> values)
{
    ByteVector bytes;
    for (int value : values) {
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

// The length comes from strlen, so the literal's closing zero does not get between the text and
// the rest.
ByteVector WithText(const char* text, ByteVector rest)
{
    ByteVector bytes(text, text + std::strlen(text));
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

// STREAMINFO: block sizes, frame sizes, then 48000 Hz (0x0BB80), 2 channels, 16 bits.
ByteVector StreamInfo()
{
    // The last four bytes pack 20 bits of rate, 3 bits of channels less one and 5 bits of sample
    // size less one. After the rate 0x0BB80 come 001 for 2 channels and 01111 for 16 bits.
    ByteVector info = Bytes({0x10, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0, 0x0B, 0xB8, 0x02, 0xF0});
    info.resize(34, 0);
    return info;
}

TEST(Mp4FormatDetailsTest, RecordsAndFramesTellRateAndChannels)
{
    ByteVector flacStart = WithText("fLaC", Bytes({0x80, 0, 0, 34}));
    const ByteVector info = StreamInfo();
    flacStart.insert(flacStart.end(), info.begin(), info.end());
    const struct {
        const char* name;
        Mp4Codec codec;
        ByteVector record;
        ByteVector frame;
        int rate;
        int channels;
    } cases[] = {
        {"AAC LC 44.1 kHz stereo", Mp4Codec::aac, Bytes({0x12, 0x10}), {}, 44100, 2},
        {"HE-AAC: the core's rate", Mp4Codec::aac, Bytes({0x2B, 0x92, 0x08, 0x00}), {}, 22050, 2},
        {"Opus, six channels", Mp4Codec::opus, WithText("OpusHead", Bytes({1, 6, 0x38, 1, 0x80, 0xBB, 0, 0, 0, 0, 1})), {},
         48000, 6},
        {"FLAC stream start", Mp4Codec::flac, flacStart, {}, 48000, 2},
        {"FLAC STREAMINFO alone", Mp4Codec::flac, info, {}, 48000, 2},
        {"MP3 from its first frame", Mp4Codec::mp3, {}, Bytes({0xFF, 0xFB, 0x90, 0x64, 0}), 44100, 2},
        {"MP3 mono at 22.05 kHz", Mp4Codec::mp3, {}, Bytes({0xFF, 0xF3, 0x80, 0xC4, 0}), 22050, 1},
        {"AC-3 at 44.1 kHz", Mp4Codec::ac3, {}, Bytes({0x0B, 0x77, 0, 0, 0x40, 0}), 44100, 2},
        {"E-AC-3 at a reduced rate", Mp4Codec::eac3, {}, Bytes({0x0B, 0x77, 0, 0, 0xD0, 0}), 22050, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mp4TrackFormat format;
        format.codec = c.codec;
        // Both calls run for each case, with an empty span where the table has no record or no
        // frame. The empty one must not disturb what the other supplies.
        Mp4FormatDetails::ApplyConfiguration(format, ByteSpan(c.record));
        Mp4FormatDetails::ApplyFrame(format, ByteSpan(c.frame), true);
        EXPECT_EQ(format.sampleRate, c.rate);
        EXPECT_EQ(format.channels, c.channels);
        EXPECT_TRUE(Mp4FormatDetails::IsComplete(format));
    }
}

TEST(Mp4FormatDetailsTest, ATrackIsCompleteWithWhatItsSampleEntryNeeds)
{
    Mp4TrackFormat avc;
    avc.codec = Mp4Codec::h264;
    EXPECT_FALSE(Mp4FormatDetails::IsComplete(avc)) << "H.264 without its avcC";
    Mp4TrackFormat mp3;
    mp3.codec = Mp4Codec::mp3;
    // These bytes lack the 11 set bits that begin an MPEG audio header, so rate and channels stay
    // unknown.
    Mp4FormatDetails::ApplyFrame(mp3, ByteSpan(Bytes({0x12, 0x34, 0x56, 0x78})), true);
    EXPECT_FALSE(Mp4FormatDetails::IsComplete(mp3)) << "MP3 before a frame with a header";
    // The first record stays: a later one is the same stream's or a new segment's.
    Mp4TrackFormat aac;
    aac.codec = Mp4Codec::aac;
    Mp4FormatDetails::ApplyConfiguration(aac, ByteSpan(Bytes({0x12, 0x10})));
    // 0x11 0x88 would mean 48 kHz mono, so both the kept bytes and the rate of 44100 show that it
    // was ignored.
    Mp4FormatDetails::ApplyConfiguration(aac, ByteSpan(Bytes({0x11, 0x88})));
    EXPECT_EQ(aac.config, Bytes({0x12, 0x10}));
    EXPECT_EQ(aac.sampleRate, 44100);
}

TEST(Mp4FormatDetailsTest, AnnexBPicturesGetTheLengthsOfTheRecord)
{
    const struct {
        const char* name;
        ByteVector picture;
        std::size_t lengthSize;
        bool converted;
        ByteVector units;
    } cases[] = {
        {"long and short start codes", Bytes({0, 0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x65, 0x88, 0x84, 0}), 4, true,
         Bytes({0, 0, 0, 2, 0x09, 0xF0, 0, 0, 0, 4, 0x65, 0x88, 0x84, 0})},
        {"two-byte lengths", Bytes({0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE}), 2, true,
         Bytes({0, 2, 0x67, 0x42, 0, 2, 0x68, 0xCE})},
        {"lengths that add up", Bytes({0, 0, 0, 3, 0x65, 0x88, 0x84}), 4, false, {}},
        {"no start code", Bytes({0x12, 0x34, 0x56, 0x78, 0x9A}), 4, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteVector units;
        // A zero before 00 00 01 belongs to the start code, not to the unit before it, while the
        // last unit keeps its trailing zero. Where nothing is converted, units must stay empty.
        EXPECT_EQ(Mp4FormatDetails::AnnexBToLengths(ByteSpan(c.picture), c.lengthSize, units), c.converted);
        EXPECT_EQ(units, c.units);
    }
}

} // namespace
} // namespace Ravik
