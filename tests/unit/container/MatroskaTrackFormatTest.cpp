#include "container/MatroskaTrackFormat.h"

#include "container/MatroskaCodecPrivate.h"
#include "container/MatroskaIds.h"
#include "flv/FlvFormat.h"

#include <gtest/gtest.h>

namespace Ravik {
namespace {

// Small SPS and PPS of a 64x48 H.264 picture (profile 66, level 10).
const ByteVector sps = {0x67, 0x42, 0xC0, 0x0A, 0xD9, 0x0B, 0x3C, 0x80};
const ByteVector pps = {0x68, 0xCE, 0x3C, 0x80};
const ByteVector idr = {0x65, 0x88, 0x84, 0x00, 0x33};

ByteVector Concat(std::initializer_list<ByteVector> parts)
{
    ByteVector all;
    for (const ByteVector& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TEST(MatroskaTrackFormatTest, EveryCodecHasItsMapping)
{
    using namespace FlvFormat;
    struct Case {
        MatroskaCodec codec;
        std::uint8_t legacyByte;
        const char* codecId;
        double rate;
        int channels;
        int bitDepth;
        ByteVector codecPrivate;
    };
    const Case cases[] = {
        {MatroskaAudioCodec(linearPcmLittleEndian, 0), 0x3F, "A_PCM/INT/LIT", 44100, 2, 16, {}},
        {MatroskaAudioCodec(linearPcmPlatformEndian, 0), 0x04, "A_PCM/INT/LIT", 11025, 1, 8, {}},
        {MatroskaAudioCodec(g711ALaw, 0), 0x7E, "A_MS/ACM", 8000, 1, 8,
         {6, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0, 0, 0}},
        {MatroskaAudioCodec(g711MuLaw, 0), 0x8F, "A_MS/ACM", 8000, 2, 8,
         {7, 0, 2, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 8, 0, 0, 0}},
        {MatroskaAudioCodec(speex, 0), 0xB2, "A_MS/ACM", 16000, 1, 0,
         {0x09, 0xA1, 1, 0, 0x80, 0x3E, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0}},
        {MatroskaAudioCodec(-1, fourCCAc3), 0, "A_AC3", 5512, 1, 0, {}},
        {MatroskaAudioCodec(mp3At8k, 0), 0xE2, "A_MPEG/L3", 5512, 1, 0, {}},
        {MatroskaAudioCodec(-1, fourCCOpus), 0, "A_OPUS", 48000, 2, 0, {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2, 0, 0, 0x80, 0xBB, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const MatroskaTrackFormat format(c.codec, c.legacyByte);
        const MatroskaTrack& entry = format.Entry();
        EXPECT_EQ(entry.type, MatroskaIds::audioTrack);
        EXPECT_EQ(entry.codecId, c.codecId);
        EXPECT_EQ(entry.samplingFrequency, c.rate) << c.codecId;
        EXPECT_EQ(entry.channels, c.channels) << c.codecId;
        EXPECT_EQ(entry.bitDepth, c.bitDepth) << c.codecId;
        EXPECT_EQ(entry.codecPrivate, c.codecPrivate) << c.codecId;
    }
    EXPECT_EQ(MatroskaVideoCodec(screenVideo2, 0), MatroskaCodec::none);
    EXPECT_EQ(MatroskaVideoCodec(-1, fourCCVvc), MatroskaCodec::none);
    EXPECT_EQ(MatroskaVideoCodec(hevcLegacy, 0), MatroskaCodec::hevc);
    EXPECT_EQ(MatroskaAudioCodec(nellymoser, 0), MatroskaCodec::decodedPcm);
}

TEST(MatroskaTrackFormatTest, AudioConfigurationsFillTheEntry)
{
    MatroskaTrackFormat aac(MatroskaCodec::aac, 0xAF);
    bool changed = false;
    EXPECT_TRUE(aac.Frame(ByteVector{0x21, 0x00}, changed).empty()); // before the configuration: no block
    EXPECT_TRUE(aac.Configure(ByteVector{0x12, 0x10})); // AAC LC, 44.1 kHz, stereo
    EXPECT_EQ(aac.Frame(ByteVector{0x21, 0x00}, changed).ToVector(), (ByteVector{0x21, 0x00}));
    EXPECT_FALSE(aac.Configure(ByteVector{0x12, 0x10}));
    EXPECT_EQ(aac.Entry().codecPrivate, (ByteVector{0x12, 0x10}));
    EXPECT_EQ(aac.Entry().samplingFrequency, 44100);
    EXPECT_EQ(aac.Entry().channels, 2);

    // Opus: pre-skip 312 samples at 48 kHz is a codec delay of 6.5 ms.
    MatroskaTrackFormat opus(MatroskaCodec::opus, 0);
    const ByteVector head = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 1, 0x38, 0x01, 0x80, 0xBB, 0, 0, 0, 0, 0};
    EXPECT_TRUE(opus.Configure(head));
    EXPECT_EQ(opus.Entry().codecPrivate, head);
    EXPECT_EQ(opus.Entry().channels, 1);
    EXPECT_EQ(opus.Entry().codecDelay, 6500000u);
    EXPECT_EQ(opus.Entry().seekPreRoll, 80000000u);

    // FLAC: a STREAMINFO behind "fLaC" and its block header; 48 kHz, 2 channels, 24 bits.
    ByteVector info(34, 0);
    info[10] = 0x0B;
    info[11] = 0xB8;
    info[12] = 0x03;
    info[13] = 0x70;
    MatroskaTrackFormat flac(MatroskaCodec::flac, 0);
    EXPECT_TRUE(flac.Configure(Concat({{'f', 'L', 'a', 'C', 0x80, 0, 0, 34}, info})));
    EXPECT_EQ(flac.Entry().codecPrivate, MatroskaCodecPrivate::FlacPrivate(info));
    EXPECT_EQ(flac.Entry().samplingFrequency, 48000);
    EXPECT_EQ(flac.Entry().channels, 2);
    EXPECT_EQ(flac.Entry().bitDepth, 24);

    // AC-3 and MP3 take their layout from the first frame: 48 kHz 3/2 with LFE; 44.1 kHz mono.
    MatroskaTrackFormat ac3(MatroskaCodec::ac3, 0);
    ac3.Frame(ByteVector{0x0B, 0x77, 0, 0, 0x1E, 0x40, 0xE1, 0x00}, changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(ac3.Entry().samplingFrequency, 48000);
    EXPECT_EQ(ac3.Entry().channels, 6);
    MatroskaTrackFormat mp3(MatroskaCodec::mp3, 0x2E);
    mp3.Frame(ByteVector{0xFF, 0xFB, 0x90, 0xC4, 0}, changed);
    EXPECT_EQ(mp3.Entry().samplingFrequency, 44100);
    EXPECT_EQ(mp3.Entry().channels, 1);
}

// H.264 and HEVC: NAL units behind lengths stay as they are; Annex B pictures and headers
// are converted, and their parameter sets make the record a sequence header did not give.
TEST(MatroskaTrackFormatTest, AnnexBBecomesLengthPrefixed)
{
    const ByteVector annexB = Concat({{0, 0, 0, 1}, sps, {0, 0, 1}, pps, {0, 0, 0, 1}, idr});
    const ByteVector prefixed = Concat({{0, 0, 0, 8}, sps, {0, 0, 0, 4}, pps, {0, 0, 0, 5}, idr});
    const ByteVector record = MatroskaCodecPrivate::AvcRecord({sps, pps});
    EXPECT_EQ(record, Concat({{1, 0x42, 0xC0, 0x0A, 0xFF, 0xE1, 0, 8}, sps, {1, 0, 4}, pps}));

    MatroskaTrackFormat fromPicture(MatroskaCodec::h264, 0x17);
    bool changed = false;
    EXPECT_EQ(fromPicture.Frame(annexB, changed).ToVector(), prefixed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(fromPicture.Entry().codecPrivate, record);
    EXPECT_EQ(fromPicture.Entry().codecId, "V_MPEG4/ISO/AVC");
    EXPECT_EQ(fromPicture.AnnexBFrames(), 1u);
    EXPECT_EQ(fromPicture.Frame(prefixed, changed).ToVector(), prefixed);
    EXPECT_FALSE(changed);
    // A later record of other sets keeps the first; its sets go with the next picture only.
    ByteVector otherSps = sps;
    otherSps.back() = 0x40;
    EXPECT_FALSE(fromPicture.Configure(MatroskaCodecPrivate::AvcRecord({otherSps, pps})));
    EXPECT_EQ(fromPicture.Entry().codecPrivate, record);
    EXPECT_EQ(fromPicture.Frame(prefixed, changed).ToVector(), Concat({{0, 0, 0, 8}, otherSps, {0, 0, 0, 4}, pps, prefixed}));
    EXPECT_EQ(fromPicture.Frame(prefixed, changed).ToVector(), prefixed);

    MatroskaTrackFormat fromHeader(MatroskaCodec::h264, 0x17);
    EXPECT_TRUE(fromHeader.Configure(Concat({{0, 0, 0, 1}, sps, {0, 0, 0, 1}, pps})));
    EXPECT_EQ(fromHeader.Entry().codecPrivate, record);

    // A record with 2-byte lengths keeps them.
    ByteVector shortLengths = record;
    shortLengths[4] = 0xFD;
    MatroskaTrackFormat twoBytes(MatroskaCodec::h264, 0x17);
    twoBytes.Configure(shortLengths);
    EXPECT_EQ(twoBytes.Frame(Concat({{0, 0, 1}, idr}), changed).ToVector(), Concat({{0, 5}, idr}));

    // HEVC: VPS, SPS, PPS in arrays, the profile, tier and level from the SPS.
    const ByteVector vps = {0x40, 0x01, 0x0C};
    const ByteVector hevcSps = {0x42, 0x01, 0x01, 0x01, 0x60, 0, 0, 0, 0x90, 0, 0, 0, 0, 0, 0x5D, 0xA0};
    const ByteVector hevcPps = {0x44, 0x01, 0xC1};
    const ByteVector hvcC = MatroskaCodecPrivate::HevcRecord({vps, hevcSps, hevcPps});
    ASSERT_EQ(hvcC.size(), 23u + 3 * 5 + vps.size() + hevcSps.size() + hevcPps.size());
    EXPECT_EQ(ByteVector(hvcC.begin(), hvcC.begin() + 13),
              (ByteVector{1, 0x01, 0x60, 0, 0, 0, 0x90, 0, 0, 0, 0, 0, 0x5D}));
    EXPECT_EQ(hvcC[21], 0x0F); // one temporal layer, nested, 4-byte lengths
    EXPECT_EQ(hvcC[22], 3);
    EXPECT_EQ(hvcC[23], 0x80 | 32);
    std::vector<ByteVector> sets;
    for (const ByteSpan& set : MatroskaCodecPrivate::ParameterSetsOf(hvcC, true)) {
        sets.push_back(set.ToVector());
    }
    EXPECT_EQ(sets, (std::vector<ByteVector>{vps, hevcSps, hevcPps}));
}

TEST(MatroskaTrackFormatTest, VideoForWindowsCodecsCarryABitmapHeader)
{
    // VP6: the adjustment byte (crop 2 right, 0 bottom) leaves the frame for the header's extra byte.
    // A key frame header: 80 = key frame, quantizer; 00 = version; rows 3, columns 4 (64x48).
    const ByteVector vp6Frame = {0x20, 0x00, 0x00, 0x00, 0x00, 0x03, 0x04, 0x03, 0x04, 0xAA};
    MatroskaTrackFormat vp6(MatroskaCodec::vp6, 0x14);
    bool changed = false;
    EXPECT_EQ(vp6.Frame(vp6Frame, changed).ToVector(), ByteVector(vp6Frame.begin() + 1, vp6Frame.end()));
    ASSERT_TRUE(changed);
    EXPECT_EQ(vp6.Entry().codecId, "V_MS/VFW/FOURCC");
    EXPECT_EQ(vp6.Entry().pixelWidth, 62u);
    EXPECT_EQ(vp6.Entry().pixelHeight, 48u);
    EXPECT_EQ(vp6.Entry().codecPrivate, MatroskaCodecPrivate::BitmapInfoHeader("VP6F", 62, 48, ByteVector{0x20}));
    const ByteVector& header = vp6.Entry().codecPrivate;
    ASSERT_EQ(header.size(), 41u);
    EXPECT_EQ(header[0], 41);
    EXPECT_EQ(ByteVector(header.begin() + 16, header.begin() + 20), (ByteVector{'V', 'P', '6', 'F'}));

    // Screen Video: its frames stay whole; 4 bytes give the size: block 16x16, 320x240.
    MatroskaTrackFormat screen(MatroskaCodec::screenVideo, 0x13);
    const ByteVector frame = {0x01, 0x40, 0x00, 0xF0, 0x55};
    EXPECT_EQ(screen.Frame(frame, changed).ToVector(), frame);
    EXPECT_EQ(screen.Entry().pixelWidth, 320u);
    EXPECT_EQ(screen.Entry().pixelHeight, 240u);
    EXPECT_EQ(screen.Entry().codecPrivate, MatroskaCodecPrivate::BitmapInfoHeader("FSV1", 320, 240, ByteSpan()));
}

TEST(MatroskaTrackFormatTest, AV1TemporalUnitsLoseTheirDelimiters)
{
    // temporal delimiter (12 00) | frame OBU without a size field: type 6, has_size 0.
    const ByteVector unit = {0x12, 0x00, 0x30, 0xAB, 0xCD};
    MatroskaTrackFormat av1(MatroskaCodec::av1, 0);
    bool changed = false;
    EXPECT_TRUE(av1.Frame(ByteVector{0x32, 0x01, 0xAB}, changed).empty()); // no av1C yet: no block
    EXPECT_TRUE(av1.Configure(ByteVector{0x81, 0x00, 0x0C, 0x00}));
    EXPECT_EQ(av1.Frame(unit, changed).ToVector(), (ByteVector{0x32, 0x02, 0xAB, 0xCD}));
    const ByteVector clean = {0x32, 0x02, 0xAB, 0xCD};
    EXPECT_EQ(av1.Frame(clean, changed).ToVector(), clean);
}

} // namespace
} // namespace Ravik
