/*
 * Feeds hand-built HEVC sequence headers and frames to a RawHEVCWriter and compares the finished
 * file with the expected start-code stream, byte for byte. Hvcc and Units build the input with a
 * chosen NAL length size, and Write runs one writer from construction to Finish and returns the
 * file's bytes with the collected warnings. The cases depend on call order: a record sets the
 * length size for the frames after it, and its parameter sets are held until the next picture or
 * Finish. Input stored with start codes and input cut at each possible byte are covered too, with
 * the exact warning texts.
 */
#include "video/RawHEVCWriter.h"

#include "support/FlvBuilder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using Ravik::ByteSpan;
using Ravik::ByteVector;
using Ravik::RawHEVCWriter;
using Ravik::URational;
using namespace Ravik::Test;

namespace {

const ByteVector longCode = {0, 0, 0, 1};
const ByteVector shortCode = {0, 0, 1};

// NAL units by type (first byte: type << 1; second: layer 0, temporal id 1).
const ByteVector vps = {0x40, 0x01, 0x0C, 0x01};
// Ends in a zero byte, which survives only where a length delimits the unit; after a start code it
// would count as padding.
const ByteVector sps = {0x42, 0x01, 0x01, 0x60, 0x00};
const ByteVector pps = {0x44, 0x01, 0xC1};
const ByteVector sei = {0x4E, 0x01, 0x05, 0x02};
const ByteVector idrSlice = {0x26, 0x01, 0xAF, 0x10, 0x20};
const ByteVector nextSlice = {0x26, 0x01, 0x2F, 0x11};
const ByteVector trailingSlice = {0x02, 0x01, 0xD0, 0x09};

using Ravik::Test::Join;

using Ravik::Test::BE;

// hvcC with one array per unit and the given NAL length size.
ByteVector Hvcc(int lengthSize, const std::vector<ByteVector>& units)
{
    // The fixed part is 23 bytes long. Its last two bytes matter here: the low two bits of byte 21
    // hold the length size minus one (4 gives 0x0F), and byte 22 holds the number of arrays.
    ByteVector record = {0x01, 0x01, 0x60, 0, 0, 0, 0x90, 0, 0, 0, 0, 0, 0x5A, 0xF0, 0x00, 0xFC, 0xFD, 0xF8, 0xF8,
                         0x00, 0x00, static_cast<std::uint8_t>(0x0C | (lengthSize - 1)),
                         static_cast<std::uint8_t>(units.size())};
    for (const ByteVector& unit : units) {
        // Five bytes precede each unit: the array's type byte, a 16-bit unit count of 1 and a
        // 16-bit length. For sps the type is 0x42 >> 1 = 33, so the array starts with 0xA1.
        // Reading unit[0] means a unit must not be empty.
        record = Join({record, {static_cast<std::uint8_t>(0x80 | (unit[0] >> 1))}, BE(1, 2),
                       BE(static_cast<std::uint32_t>(unit.size()), 2), unit});
    }
    return record;
}

// Puts a big-endian length of lengthSize bytes before each unit; an empty unit leaves just a zero
// length.
ByteVector Units(int lengthSize, const std::vector<ByteVector>& units)
{
    ByteVector data;
    for (const ByteVector& unit : units) {
        data = Join({data, BE(static_cast<std::uint32_t>(unit.size()), lengthSize), unit});
    }
    return data;
}

struct Output {
    ByteVector bytes;
    std::vector<std::string> warnings;
};

// Runs feed on a new writer and then calls Finish, so feed must not finish the writer itself. The
// writer's scope closes before the file is read, and out is declared outside it because the writer
// reports into out.warnings.
Output Write(const std::function<void(RawHEVCWriter&)>& feed)
{
    TempDir dir;
    Output out;
    {
        RawHEVCWriter writer(dir.File("out.265"), out.warnings);
        feed(writer);
        writer.Finish(URational{25, 1});
    }
    out.bytes = ReadFile(dir.File("out.265"));
    return out;
}

// The record's PPS is left out: the first picture carries the same one.
const ByteVector expectedStream = Join({longCode, vps, longCode, sps, longCode, sei,
                                        longCode, idrSlice, shortCode, nextSlice, longCode, pps,
                                        longCode, trailingSlice});

// A unit of length 0 is dropped: no bare start code.
TEST(RawHEVCWriterTest, LongStartCodesBeforeParameterSetsAndEachPicture)
{
    const ByteVector record = Hvcc(2, {vps, sps, pps, sei});
    // The empty unit at the front must not use up the long start code, which goes to idrSlice. The
    // PPS gets a long one too, although it comes last.
    const ByteVector first = Units(2, {{}, idrSlice, {}, nextSlice, pps});
    const ByteVector second = Units(2, {trailingSlice});
    const Output enhanced = Write([&](RawHEVCWriter& w) {
        // An empty sequence start adds no bytes and no warning.
        w.WriteSequenceStart(ByteVector());
        w.WriteSequenceStart(record);
        w.WriteCodedFrame(first, 0, 80, 1);
        w.WriteCodedFrame(second, 40, 0, 2);
        // The sequence end adds nothing: the expected stream stops at trailingSlice.
        w.WriteSequenceEnd();
    });
    EXPECT_EQ(expectedStream, enhanced.bytes);
    EXPECT_TRUE(enhanced.warnings.empty());
}

TEST(RawHEVCWriterTest, RecordSetsFollowTheDelimiterAndAreNotRepeated)
{
    const ByteVector aud = {0x46, 0x01, 0x50};
    // Differs from sps in the last byte, so the output shows which record an SPS came from.
    const ByteVector sps2 = {0x42, 0x01, 0x01, 0x60, 0x01};
    const Output out = Write([&](RawHEVCWriter& w) {
        w.WriteSequenceStart(Hvcc(4, {vps, sps, pps}));
        w.WriteCodedFrame(Units(4, {aud, vps, sps, pps, idrSlice}), 0, 0, 1); // carries all three
        w.WriteCodedFrame(Units(4, {aud, trailingSlice}), 40, 0, 2);
        w.WriteSequenceStart(Hvcc(4, {vps, sps2, pps}));
        w.WriteCodedFrame(Units(4, {aud, pps, idrSlice}), 80, 0, 1); // carries the PPS only
        w.WriteSequenceStart(Hvcc(4, {sps})); // no picture follows: written at the end
    });
    // The delimiter takes the picture's long start code, so slices after it get the short one. In
    // the third picture the held VPS and SPS go between the delimiter and the picture's own PPS.
    EXPECT_EQ(Join({longCode, aud, longCode, vps, longCode, sps, longCode, pps, shortCode, idrSlice,
                    longCode, aud, shortCode, trailingSlice,
                    longCode, aud, longCode, vps, longCode, sps2, longCode, pps, shortCode, idrSlice,
                    longCode, sps}),
              out.bytes);
    EXPECT_TRUE(out.warnings.empty());
}

TEST(RawHEVCWriterTest, PicturesStoredAsAnnexBAreSplitAtTheirStartCodesWithOneWarning)
{
    const ByteVector aud = {0x46, 0x01, 0x50};
    // Read as a four-byte length, 00 00 01 20 is 288, but four bytes follow, so nothing of this
    // frame reaches the output.
    const ByteVector cutUnit = Join({{0, 0, 1, 0x20}, trailingSlice}); // a 288-byte unit cut short
    const Output out = Write([&](RawHEVCWriter& w) {
        w.WriteSequenceStart(Hvcc(4, {vps, sps, pps}));
        // The two zero bytes at the end are padding and are not written.
        w.WriteCodedFrame(Join({longCode, aud, longCode, vps, shortCode, idrSlice, {0, 0}}), 0, 0, 1);
        w.WriteCodedFrame(Join({longCode, aud, shortCode, trailingSlice}), 40, 0, 2);
        w.WriteCodedFrame(cutUnit, 80, 0, 2); // no start code of four bytes: damaged, not Annex B
    });
    // The record's SPS and PPS after the delimiter; its VPS is the picture's own.
    EXPECT_EQ(Join({longCode, aud, longCode, sps, longCode, pps, longCode, vps, shortCode, idrSlice,
                    longCode, aud, shortCode, trailingSlice}),
              out.bytes);
    // The damaged frame counts in the first warning and not among the two Annex B pictures.
    EXPECT_EQ((std::vector<std::string>{
                  "1 HEVC frame was cut short; each was written up to its last complete NAL unit.",
                  "2 HEVC pictures were stored with start codes instead of NAL unit lengths; their units were "
                  "copied as they are."}),
              out.warnings);
}

// A sequence header of start codes where the record belongs: its units as they are; of
// the sets met twice (the VPS of one id, the same SPS and PPS) only the latest.
TEST(RawHEVCWriterTest, AnnexBSequenceHeaderGivesItsUnitsWithOneWarning)
{
    const ByteVector vpsB = {0x40, 0x01, 0x0C, 0x02};
    const ByteVector spsA = {0x42, 0x01, 0x01, 0x60, 0x01}; // a unit after a start code ends in no zero byte
    const Output out = Write([&](RawHEVCWriter& w) {
        w.WriteSequenceStart(Join({longCode, vps, longCode, spsA, shortCode, pps}));
        w.WriteSequenceStart(Join({longCode, vpsB, longCode, spsA, shortCode, pps, {0}}));
        w.WriteCodedFrame(Join({longCode, idrSlice}), 0, 0, 1);
    });
    // The PPS came behind a short start code but is written with a long one, as parameter sets
    // are, whatever code they arrived with.
    EXPECT_EQ(Join({longCode, vpsB, longCode, spsA, longCode, pps, longCode, idrSlice}),
              out.bytes);
    EXPECT_EQ((std::vector<std::string>{
                  "2 HEVC sequence headers were stored with start codes instead of a configuration record; their "
                  "units were copied as they are.",
                  "1 HEVC picture was stored with start codes instead of NAL unit lengths; their units were copied "
                  "as they are."}),
              out.warnings);
}

TEST(RawHEVCWriterTest, LaterRecordSetsTheLengthSizeOfTheFramesAfterIt)
{
    const Output out = Write([&](RawHEVCWriter& w) {
        w.WriteCodedFrame(Units(4, {idrSlice}), 0, 0, 1); // 4 bytes until a record says otherwise
        w.WriteSequenceStart(Hvcc(1, {sps}));
        // With a stale width of 4 the first length would read as 0x040201D0, far past the payload,
        // and neither slice would be written.
        w.WriteCodedFrame(Units(1, {trailingSlice, nextSlice}), 40, 0, 2);
        w.WriteSequenceStart(Hvcc(3, {pps}));
        w.WriteCodedFrame(Units(3, {nextSlice}), 80, 0, 2);
    });
    EXPECT_EQ(Join({longCode, idrSlice, longCode, sps, longCode, trailingSlice, shortCode, nextSlice, longCode, pps,
                    longCode, nextSlice}),
              out.bytes);
}

// The cut starts at 1 because an empty record gives no warning, and stops before the full size
// because a whole record gives none either. A cut between two arrays still warns, since the record
// announces four.
TEST(RawHEVCWriterTest, RecordCutAtEveryByteWritesItsCompleteUnitsAndWarnsOnce)
{
    const std::vector<ByteVector> units = {vps, sps, pps, sei};
    const ByteVector record = Hvcc(4, units);
    for (std::size_t cut = 1; cut < record.size(); ++cut) {
        ByteVector expected;
        // Units end at 32, 42, 50 and 59. A cut at 41 therefore keeps the VPS alone and a cut at
        // 42 adds the SPS; the SEI would need the whole record.
        std::size_t end = 23;
        for (const ByteVector& unit : units) {
            end += 5 + unit.size();
            if (end <= cut) {
                expected = Join({expected, longCode, unit});
            }
        }
        // No picture follows, so Finish writes the held units.
        const Output out = Write([&](RawHEVCWriter& w) { w.WriteSequenceStart(ByteSpan(record.data(), cut)); });
        EXPECT_EQ(expected, out.bytes) << "cut at " << cut;
        ASSERT_EQ(1u, out.warnings.size()) << "cut at " << cut;
        EXPECT_EQ("1 HEVC configuration record was cut short; the parameter sets before the cut were written.",
                  out.warnings[0]);
    }
}

TEST(RawHEVCWriterTest, FrameCutAtEveryByteWritesItsCompleteUnitsAndCountsTheCuts)
{
    const std::vector<ByteVector> units = {idrSlice, nextSlice, pps};
    const ByteVector frame = Units(2, units);
    for (std::size_t cut = 0; cut < frame.size(); ++cut) {
        ByteVector expected;
        std::size_t end = 0;
        // A cut where a unit ends (0, 7 or 13) looks like a complete, shorter frame, so no warning
        // can be expected there.
        bool atBoundary = cut == 0;
        for (std::size_t i = 0; i < units.size(); ++i) {
            end += 2 + units[i].size();
            if (end <= cut) {
                // Only the second unit takes the short code. The PPS ends at 18, the full frame
                // size, so no cut includes it.
                expected = Join({expected, i == 1 ? shortCode : longCode, units[i]});
            }
            atBoundary = atBoundary || end == cut;
        }
        const Output out = Write([&](RawHEVCWriter& w) {
            // A record without units writes nothing but sets the length size to 2, which the
            // frames below need.
            w.WriteSequenceStart(Hvcc(2, {}));
            w.WriteCodedFrame(ByteSpan(frame.data(), cut), 0, 0, 1);
            w.WriteCodedFrame(ByteSpan(frame.data(), cut), 40, 0, 1);
        });
        // Both calls are separate pictures, so the second copy begins with a long start code
        // again.
        EXPECT_EQ(Join({expected, expected}), out.bytes) << "cut at " << cut;
        if (atBoundary) {
            EXPECT_TRUE(out.warnings.empty()) << "cut at " << cut;
        } else {
            // Two damaged frames give one message with a count, not two messages.
            EXPECT_EQ(std::vector<std::string>{"2 HEVC frames were cut short; each was written up to its last "
                                               "complete NAL unit."},
                      out.warnings)
                << "cut at " << cut;
        }
    }
}

} // namespace
