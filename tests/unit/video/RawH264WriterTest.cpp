#include "video/RawH264Writer.h"

#include "support/DemuxRun.h"
#include "support/FlvBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using Ravik::ByteVector;
using Ravik::RawH264Writer;
using Ravik::URational;
using namespace Ravik::Test;

namespace {

// Parameter sets and the first unit of a picture: the long start code; the units after it: the short one.
const ByteVector lc = {0x00, 0x00, 0x00, 0x01};
const ByteVector sc = {0x00, 0x00, 0x01};

using Ravik::Test::Join;

using Ravik::Test::BE;

// A configuration record: version 1, profile 100, compatibility 0, level 30, then the
// length size and the parameter sets each behind a 16-bit length.
ByteVector RecordBytes(int lengthSize, const std::vector<ByteVector>& sps, const std::vector<ByteVector>& pps)
{
    ByteVector record = {1, 100, 0, 30, static_cast<std::uint8_t>(0xFC | (lengthSize - 1)),
                         static_cast<std::uint8_t>(0xE0 | sps.size())};
    for (const ByteVector& set : sps) {
        record = Join({record, BE(static_cast<std::uint32_t>(set.size()), 2), set});
    }
    record.push_back(static_cast<std::uint8_t>(pps.size()));
    for (const ByteVector& set : pps) {
        record = Join({record, BE(static_cast<std::uint32_t>(set.size()), 2), set});
    }
    return record;
}

// The units of a picture, each behind a length of lengthSize bytes.
ByteVector UnitBytes(int lengthSize, const std::vector<ByteVector>& units)
{
    ByteVector data;
    for (const ByteVector& unit : units) {
        data = Join({data, BE(static_cast<std::uint32_t>(unit.size()), lengthSize), unit});
    }
    return data;
}

// What the writer is given: a sequence start's record or a coded frame's data.
struct Message {
    bool record;
    ByteVector bytes;
};

Message Record(int lengthSize, const std::vector<ByteVector>& sps, const std::vector<ByteVector>& pps)
{
    return {true, RecordBytes(lengthSize, sps, pps)};
}

Message Frame(ByteVector data)
{
    return {false, std::move(data)};
}

Message Units(int lengthSize, const std::vector<ByteVector>& units)
{
    return Frame(UnitBytes(lengthSize, units));
}

// A legacy codec-7 tag body after its first byte: packet type, SI24 composition time, body.
ByteVector Legacy(std::uint8_t packetType, std::uint32_t compositionTime, const ByteVector& body)
{
    return Join({{packetType}, BE(compositionTime, 3), body});
}

ByteVector Written(const std::vector<Message>& messages, std::vector<std::string>* warningsOut = nullptr)
{
    TempDir dir;
    const std::string path = dir.File("out.264");
    std::vector<std::string> warnings;
    {
        RawH264Writer writer(path, warnings);
        EXPECT_FALSE(FileExists(path)); // it appears when finished
        for (const Message& message : messages) {
            if (message.record) {
                writer.WriteSequenceStart(message.bytes);
            } else {
                writer.WriteCodedFrame(message.bytes, 40, 0, 1);
            }
        }
        writer.Finish(URational{25, 1});
    }
    if (warningsOut) {
        *warningsOut = warnings;
    }
    return ReadFile(path);
}

std::string Hex(const ByteVector& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
        text += ' ';
    }
    return text;
}

const ByteVector sps = {0x67, 0x64, 0x00, 0x1E, 0xAC};
const ByteVector sps2 = {0x67, 0x42, 0xC0, 0x0D};
const ByteVector pps = {0x68, 0xEB, 0xE3};
const ByteVector spsB = {0x67, 0x4D, 0x40, 0x1E, 0xAC}; // the id of sps (0), other bytes
const ByteVector ppsB = {0x68, 0x4E, 0x3C};             // PPS 1
const ByteVector idr = {0x65, 0x88, 0x84, 0x00, 0x33};
const ByteVector sei = {0x06, 0x05, 0x01, 0x80};
const ByteVector slice = {0x41, 0x9A, 0x02};
const ByteVector aud = {0x09, 0xF0};

struct Case {
    const char* name;
    std::vector<Message> messages;
    ByteVector expected;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class RawH264WriterCases : public ::testing::TestWithParam<Case> {};

TEST_P(RawH264WriterCases, WritesStartCodes)
{
    const Case& c = GetParam();
    EXPECT_EQ(Hex(Written(c.messages)), Hex(c.expected));
}

// The message without its last bytes.
Message Cut(Message message, std::size_t drop)
{
    message.bytes.resize(message.bytes.size() - drop);
    return message;
}

INSTANTIATE_TEST_SUITE_P(
    Packets, RawH264WriterCases,
    ::testing::Values(
        Case{"OneSpsOnePps", {Record(4, {sps}, {pps})}, Join({lc, sps, lc, pps})},
        Case{"TwoSpsTwoPpsInOrder", {Record(4, {sps, sps2}, {pps, sei})}, Join({lc, sps, lc, sps2, lc, pps, lc, sei})},
        // High-profile records carry chroma and bit-depth fields after the picture parameter sets.
        Case{"BytesAfterLastPpsIgnored", {Message{true, Join({RecordBytes(4, {sps}, {pps}), {0xFD, 0xF8, 0xF8, 0x00}})}},
             Join({lc, sps, lc, pps})},
        // No sets, but the 2-byte length width still applies to the next packet.
        Case{"ZeroParameterSetsStillSetLengthSize", {Record(2, {}, {}), Units(2, {idr})}, Join({lc, idr})},
        // 5 bytes: too short to hold the counts; the length width stays 4.
        Case{"ShortSequenceHeaderChangesNothing", {Cut(Record(2, {}, {}), 2), Units(4, {idr})}, Join({lc, idr})},
        // The second set is one byte short; its bytes would read as a count and a set.
        Case{"SpsRunningPastPayloadStopsRecord",
             {Message{true, Join({{1, 100, 0, 30, 0xFF, 0xE2}, BE(static_cast<std::uint32_t>(sps.size()), 2), sps,
                                  BE(7, 2), {1}, BE(3, 2), pps})}},
             Join({lc, sps})},
        Case{"PpsRunningPastPayloadIsNotWritten", {Cut(Record(4, {sps}, {pps}), 1)}, Join({lc, sps})},
        Case{"UnitsBeforeSequenceHeaderUseFourBytes", {Units(4, {idr}), Record(4, {sps}, {pps})},
             Join({lc, idr, lc, sps, lc, pps})},
        Case{"ThreeUnitsInOrder", {Units(4, {sei, idr, slice})}, Join({lc, sei, sc, idr, sc, slice})},
        // Parameter sets sent in band keep the long start code wherever they stand.
        Case{"ParameterSetsInAPicture", {Units(4, {sei, sps, pps, idr})}, Join({lc, sei, lc, sps, lc, pps, sc, idr})},
        Case{"TwoByteLengths", {Record(2, {sps}, {pps}), Units(2, {sei, idr})},
             Join({lc, sps, lc, pps, lc, sei, sc, idr})},
        // The record's width is used as declared, 1 and 3 included, as decoders read it.
        Case{"OneByteLengths", {Record(1, {sps}, {pps}), Units(1, {sei, idr})},
             Join({lc, sps, lc, pps, lc, sei, sc, idr})},
        Case{"ThreeByteLengths", {Record(3, {sps}, {pps}), Units(3, {sei, idr})},
             Join({lc, sps, lc, pps, lc, sei, sc, idr})},
        Case{"SecondSequenceHeaderChangesLengthSize",
             {Record(4, {sps}, {pps}), Units(4, {idr}), Record(2, {sps2}, {pps}), Units(2, {slice})},
             Join({lc, sps, lc, pps, lc, idr, lc, sps2, lc, pps, lc, slice})},
        // A unit of length 0 has nothing to write: no bare start code, and the long one
        // goes to the first unit that is written.
        Case{"ZeroLengthUnitIsDropped", {Units(4, {idr, {}, slice})}, Join({lc, idr, sc, slice})},
        Case{"ZeroLengthFirstUnitIsDropped", {Units(4, {{}, idr, slice})}, Join({lc, idr, sc, slice})},
        Case{"ZeroLengthParameterSetIsDropped", {Record(4, {{}, sps}, {{}, pps})}, Join({lc, sps, lc, pps})},
        // One byte short, and its bytes would read as a unit of their own: nothing of the
        // packet after the fault is written; the next packet is read again.
        Case{"UnitRunningPastPayloadEndsPacket",
             {Frame(Join({UnitBytes(4, {sei}), BE(6, 4), BE(1, 4), {0x09}})), Units(4, {slice})},
             Join({lc, sei, lc, slice})},
        Case{"LengthPastPayloadWithHighBitSet", {Frame(Join({UnitBytes(4, {sei}), {0xFF, 0xFF, 0xFF, 0xFF}, idr}))},
             Join({lc, sei})},
        Case{"LeftoverShorterThanLengthIgnored", {Frame(Join({UnitBytes(4, {idr}), {0x00, 0x00, 0x00}}))},
             Join({lc, idr})},
        Case{"LeftoverShorterThanTwoByteLengthIgnored", {Record(2, {}, {}), Frame(Join({UnitBytes(2, {idr}), {0x00}}))},
             Join({lc, idr})},
        Case{"EmptyRecordAndEmptyFrameWriteNothing", {Message{true, {}}, Frame({})}, {}},
        // A record's sets wait for the next picture and go after its delimiter. A delimiter
        // that opens the file gets a zero byte after it (for VLC's probe).
        Case{"SetsGoAfterTheDelimiter", {Record(4, {sps}, {pps}), Units(4, {aud, sei, idr})},
             Join({lc, aud, {0x00}, lc, sps, lc, pps, sc, sei, sc, idr})},
        Case{"LaterDelimiterGetsNoZeroByte", {Units(4, {idr}), Record(4, {sps}, {pps}), Units(4, {aud, slice})},
             Join({lc, idr, lc, aud, lc, sps, lc, pps, sc, slice})},
        // The same sets in the picture: the record's are not written as well.
        Case{"SetsThePictureCarriesAreNotRepeated", {Record(4, {sps}, {pps}), Units(4, {sps2, pps, idr})},
             Join({lc, sps, lc, sps2, lc, pps, sc, idr})},
        // Start codes instead of lengths: split at them, trailing zero bytes dropped.
        Case{"AnnexBPictureIsSplitAtItsStartCodes",
             {Record(4, {sps}, {pps}), Frame(Join({lc, aud, lc, sps, lc, pps, sc, sei, {0x00}, sc, idr}))},
             Join({lc, aud, {0x00}, lc, sps, lc, pps, sc, sei, sc, idr})},
        // Headers met while a stream waits for its key frame: the latest set of each id,
        // once, in the order the ids came (sps and spsB are both SPS 0; ppsB is PPS 1).
        Case{"HeldSetsOfOneIdGiveTheLatestOnce",
             {Record(4, {sps}, {pps}), Record(4, {sps}, {pps}), Record(4, {spsB}, {pps, ppsB}), Units(4, {idr})},
             Join({lc, spsB, lc, pps, lc, ppsB, lc, idr})},
        // A set of the picture's own with a held set's id replaces it.
        Case{"TheSetOfAnIdThePictureCarriesReplacesTheHeldOne", {Record(4, {sps}, {pps}), Units(4, {spsB, idr})},
             Join({lc, pps, lc, spsB, sc, idr})},
        // A sequence header of start codes where the record belongs: its units as they are.
        Case{"AnnexBSequenceHeaderGivesItsUnits",
             {Message{true, Join({lc, sps, sc, pps, {0x00}})}, Frame(Join({lc, idr}))},
             Join({lc, sps, lc, pps, lc, idr})},
        Case{"SetsNoPictureFollowsAreWrittenAtTheEnd", {Units(4, {idr}), Record(4, {sps}, {pps})},
             Join({lc, idr, lc, sps, lc, pps})}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(RawH264Writer, AnnexBPicturesGetOneWarning)
{
    std::vector<std::string> warnings;
    const ByteVector annexB = Join({lc, idr, sc, slice});
    // 00 00 01 with four-byte lengths is also how a unit of 256 to 511 bytes begins: a
    // picture cut short, not Annex B.
    const ByteVector cut = Join({sc, {0x20}, slice});
    EXPECT_EQ(Hex(Written({Frame(annexB), Frame(annexB), Frame(cut)}, &warnings)),
              Hex(Join({lc, idr, sc, slice, lc, idr, sc, slice})));
    EXPECT_EQ(warnings, std::vector<std::string>{"2 H.264 pictures were stored with start codes instead of NAL unit "
                                                 "lengths; their units were copied as they are."});
}

TEST(RawH264Writer, AnnexBSequenceHeadersGetOneWarning)
{
    std::vector<std::string> warnings;
    const Message header{true, Join({lc, sps, lc, pps})};
    Written({header, Units(4, {idr}), header, Units(4, {slice})}, &warnings);
    EXPECT_EQ(warnings, std::vector<std::string>{"2 H.264 sequence headers were stored with start codes instead of a "
                                                 "configuration record; their units were copied as they are."});
}

TEST(RawH264Writer, AnExistingFileStaysUntilFinishReplacesIt)
{
    TempDir dir;
    const std::string path = dir.File("out.264");
    WriteFile(path, ByteVector(100, 0xAA));
    std::vector<std::string> warnings;
    RawH264Writer writer(path, warnings);
    writer.WriteCodedFrame(UnitBytes(4, {idr}), 0, 0, 1);
    EXPECT_EQ(ReadFile(path), ByteVector(100, 0xAA));
    writer.Finish(URational{30000, 1001});
    EXPECT_EQ(Hex(ReadFile(path)), Hex(Join({lc, idr})));
}

// Codec id 7 gets the raw H.264 writer on <base>.264.
TEST(RawH264Writer, ChosenForCodecSeven)
{
    TempDir dir;
    const std::string source = dir.File("clip.flv");
    FlvBuilder()
        .Video(0x17, Legacy(0, 0, RecordBytes(4, {sps}, {pps})), 0)
        .Video(0x17, Legacy(1, 0, UnitBytes(4, {sei, {}, idr})), 0)
        .Video(0x27, Legacy(1, 40, UnitBytes(4, {slice})), 40)
        .Video(0x17, Legacy(2, 0, {}), 80)
        .WriteTo(source);
    EXPECT_TRUE(Ravik::Test::Demux(source, false, true, false).warnings.empty());
    ASSERT_TRUE(FileExists(dir.File("clip.264")));
    EXPECT_EQ(Hex(ReadFile(dir.File("clip.264"))), Hex(Join({lc, sps, lc, pps, lc, sei, sc, idr, lc, slice})));
}

} // namespace
