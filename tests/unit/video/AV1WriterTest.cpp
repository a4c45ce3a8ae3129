/*
 * Feeds AV1Writer configuration records and temporal units built byte by byte, then parses the IVF
 * file it wrote and checks header, frames and warnings. Obu, SequenceHeaderPayload and Av1c build
 * the input from the inside out; Write runs one writer from creation to Finish and returns the
 * parsed file. A separate test calls the sequence header parser directly. The expected frames show
 * the writer's main rule: a unit gets a delimiter, and a new sequence header, where it lacks them.
 */
#include "video/AV1Writer.h"

#include "support/BitWriter.h"
#include "support/FlvBuilder.h"
#include "support/Ivf.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using Ravik::AV1Writer;
using Ravik::ByteSpan;
using Ravik::ByteVector;
using Ravik::PictureSize;
using Ravik::URational;
using namespace Ravik::Test;

namespace {

using Ravik::Test::Join;

// An OBU with a size field (payloads here stay below 128 bytes).
ByteVector Obu(int type, const ByteVector& payload)
{
    // The type sits above three low bits, and 0x02 says that a size follows. Sizes are LEB128, so
    // one below 128 is a single byte: type 6 with three bytes of payload starts 32 03.
    return Join({{static_cast<std::uint8_t>(type << 3 | 0x02), static_cast<std::uint8_t>(payload.size())}, payload});
}

struct SequenceHeaderCase {
    const char* name;
    bool reducedStill;
    bool timing;
    // Needs timing as well: the flag is written inside the timing block, but the loop over the
    // operating points tests this field alone.
    bool decoderModel;
    bool displayDelay;
    // Written as points - 1 in 5 bits, so it must lie between 1 and 32.
    int points;
    std::uint32_t width;
    std::uint32_t height;
};

// A sequence header OBU payload written field by field; see ReadAV1SequenceHeaderSize.
ByteVector SequenceHeaderPayload(const SequenceHeaderCase& c)
{
    BitWriter bits;
    bits.Put(0, 3).Put(c.reducedStill, 1).Put(c.reducedStill, 1);
    if (c.reducedStill) {
        bits.Put(4, 5);
    } else {
        bits.Put(c.timing, 1);
        if (c.timing) {
            // The last five bits are a variable-length number: two leading zeros, a one, then the
            // two bits 01, which gives 1 + (4 - 1) = 4.
            bits.Put(1001, 32).Put(60000, 32).Put(1, 1).Put(0b00101, 5); // uvlc 4
            bits.Put(c.decoderModel, 1);
            if (c.decoderModel) {
                // The 9 states a delay length of 9 + 1 = 10 bits, which is why the two delays of
                // each operating point below are written with 10 bits. Changing one means changing
                // the other.
                bits.Put(9, 5).Put(1001, 32).Put(3, 5).Put(4, 5);
            }
        }
        bits.Put(c.displayDelay, 1).Put(c.points - 1, 5);
        for (int i = 0; i < c.points; ++i) {
            // The tier bit exists only for levels above 7. The first point has level 12 and
            // carries it, the others have level 5 and do not, so a parser that misjudges this
            // reads the size from the wrong bits.
            bits.Put(i == 0 ? 0 : 0x101, 12).Put(i == 0 ? 12 : 5, 5);
            if (i == 0) {
                bits.Put(1, 1); // tier, level 12 > 7
            }
            if (c.decoderModel) {
                bits.Put(1, 1).Put(123, 10).Put(456, 10).Put(0, 1);
            }
            if (c.displayDelay) {
                bits.Put(1, 1).Put(7, 4);
            }
        }
    }
    // Each 15 announces fields of 15 + 1 = 16 bits, and the sizes are stored less one: 640 is
    // written as 639.
    bits.Put(15, 4).Put(15, 4).Put(c.width - 1, 16).Put(c.height - 1, 16);
    bits.Put(0x5A, 8); // what follows the size fields
    return bits.Bytes();
}

const SequenceHeaderCase sequenceHeaderCases[] = {
    {"reduced still picture", true, false, false, false, 1, 640, 360},
    {"one operating point", false, false, false, false, 1, 980, 540},
    {"timing, decoder model, display delay, two points", false, true, true, true, 2, 1920, 1080},
    {"timing without decoder model", false, true, false, true, 3, 176, 144},
};

TEST(AV1WriterTest, SequenceHeaderSizeForEveryLayoutAndNoneWhenCut)
{
    for (const SequenceHeaderCase& c : sequenceHeaderCases) {
        const ByteVector payload = SequenceHeaderPayload(c);
        PictureSize size;
        ASSERT_TRUE(Ravik::ReadAV1SequenceHeaderSize(payload, size)) << c.name;
        EXPECT_EQ(c.width, size.width) << c.name;
        EXPECT_EQ(c.height, size.height) << c.name;
        // The last byte holds no size bits, the one before it does.
        for (std::size_t cut = 0; cut + 1 < payload.size(); ++cut) {
            // The loop ends before the cut that removes just the final byte, since the size could
            // still be read in full there.
            PictureSize cutSize;
            EXPECT_FALSE(Ravik::ReadAV1SequenceHeaderSize(ByteSpan(payload.data(), cut), cutSize))
                << c.name << " cut at " << cut;
        }
    }
}

// Type 2 with a size field of zero: 2 << 3 | 0x02 is 0x12.
const ByteVector delimiter = {0x12, 0x00};
const ByteVector frameA = Obu(6, {0x10, 0x20, 0x30});
const ByteVector frameB = Obu(6, {0x11, 0x21});
const ByteVector metadata = Obu(5, {0x04, 0x01});

ByteVector SequenceHeader(std::uint32_t width, std::uint32_t height)
{
    return Obu(1, SequenceHeaderPayload({"", false, false, false, false, 1, width, height}));
}

ByteVector Av1c(const ByteVector& configObus)
{
    // Four fixed bytes come first; the top bit of 0x81 is the marker, the rest of that byte the
    // version. The OBUs follow directly, and an empty argument leaves a valid record without a
    // sequence header.
    return Join({{0x81, 0x08, 0x0C, 0x00}, configObus});
}

struct Output {
    Ivf ivf;
    std::vector<std::string> warnings;
};

Output Write(const std::function<void(AV1Writer&)>& feed)
{
    TempDir dir;
    Output out;
    {
        AV1Writer writer(dir.File("out.ivf"), out.warnings);
        feed(writer);
        writer.Finish(URational{25, 1});
    }
    out.ivf = ParseIvf(ReadFile(dir.File("out.ivf")));
    return out;
}

std::vector<ByteVector> FrameData(const Ivf& ivf)
{
    std::vector<ByteVector> data;
    for (const IvfFrame& frame : ivf.frames) {
        data.push_back(frame.data);
    }
    return data;
}

TEST(AV1WriterTest, HeaderFieldsAndPresentationTimes)
{
    const Output out = Write([&](AV1Writer& w) {
        w.WriteSequenceStart(Av1c(SequenceHeader(980, 540)));
        w.WriteCodedFrame(Join({delimiter, frameA}), 0, 0, 1);
        w.WriteCodedFrame(Join({delimiter, frameB}), 33, 67, 2);
        // Presentation time is the sum of the two times, 4294967295 + 2 = 4294967297, so it has to
        // be added and stored in more than 32 bits.
        w.WriteCodedFrame(Join({delimiter, frameB}), 4294967295u, 2, 2);
    });
    EXPECT_EQ("DKIF", out.ivf.signature);
    EXPECT_EQ(0, out.ivf.version);
    EXPECT_EQ(32, out.ivf.headerSize);
    EXPECT_EQ("AV01", out.ivf.fourCC);
    EXPECT_EQ(980, out.ivf.width);
    EXPECT_EQ(540, out.ivf.height);
    // A rate of 1000 over a scale of 1 makes the time unit a millisecond; the 25/1 given to Finish
    // does not appear here.
    EXPECT_EQ(1000u, out.ivf.rate);
    EXPECT_EQ(1u, out.ivf.scale);
    EXPECT_EQ(0xFFFFFFFFu, out.ivf.length); // past 32 bits: saturated
    EXPECT_FALSE(out.ivf.truncated);
    ASSERT_EQ(3u, out.ivf.frames.size());
    EXPECT_EQ(0, out.ivf.frames[0].pts);
    EXPECT_EQ(100, out.ivf.frames[1].pts);
    EXPECT_EQ(4294967297, out.ivf.frames[2].pts);
    EXPECT_TRUE(out.warnings.empty());
}

TEST(AV1WriterTest, DelimiterAndSequenceHeaderGoWhereTheUnitLacksThem)
{
    const ByteVector header1 = SequenceHeader(980, 540);
    const ByteVector header2 = SequenceHeader(640, 360);
    // The same sequence header without its size field: written with one.
    const ByteVector header2Unsized = Join({{0x08}, ByteVector(header2.begin() + 2, header2.end())});
    const Output out = Write([&](AV1Writer& w) {
        w.WriteSequenceStart(ByteVector());              // empty: ignored
        // The metadata placed before the sequence header in the record does not reach the first
        // frame; just the header is taken over.
        w.WriteSequenceStart(Av1c(Join({metadata, header1})));
        w.WriteCodedFrame(frameA, 0, 0, 1);              // lacks both
        w.WriteCodedFrame(Join({delimiter, frameB}), 40, 0, 2);
        w.WriteSequenceStart(Av1c(header1));             // unchanged: not repeated
        w.WriteCodedFrame(frameB, 80, 0, 2);
        w.WriteSequenceStart(Av1c(header2Unsized));      // new: before the next unit lacking one
        w.WriteCodedFrame(Join({delimiter, metadata, frameA}), 120, 0, 1);
        w.WriteSequenceStart(Av1c(header1));
        w.WriteCodedFrame(Join({delimiter, header1, frameA}), 160, 0, 1); // has its own
        // The previous unit brought header1 itself, which settles the pending one, so this unit
        // gets a delimiter and no header.
        w.WriteCodedFrame(frameB, 200, 0, 2);
        w.WriteCodedFrame(delimiter, 240, 0, 2);         // nothing to show: dropped
    });
    const std::vector<ByteVector> expected = {
        Join({delimiter, header1, frameA}),
        Join({delimiter, frameB}),
        Join({delimiter, frameB}),
        Join({delimiter, header2, metadata, frameA}),
        Join({delimiter, header1, frameA}),
        Join({delimiter, frameB}),
    };
    EXPECT_EQ(expected, FrameData(out.ivf));
    EXPECT_EQ(980, out.ivf.width); // from the first sequence header
    EXPECT_EQ(240u, out.ivf.length); // 6 frames, 40 ms apart
    EXPECT_TRUE(out.warnings.empty());
}

TEST(AV1WriterTest, SizeFromTheUnitsWhenTheRecordHasNoSequenceHeader)
{
    const Output out = Write([&](AV1Writer& w) {
        // With no sequence header in the record, the picture size has to come from the one inside
        // the first unit.
        w.WriteSequenceStart(Av1c({}));
        w.WriteCodedFrame(Join({delimiter, SequenceHeader(352, 288), frameA}), 0, 0, 1);
    });
    EXPECT_EQ(352, out.ivf.width);
    EXPECT_EQ(288, out.ivf.height);
}

TEST(AV1WriterTest, UnitCutAtEveryByteKeepsItsCompleteObus)
{
    const ByteVector unit = Join({delimiter, metadata, frameA, frameB});
    // Offsets where an OBU ends: 2, 6, 11 and 15.
    const std::vector<std::size_t> ends = {2, 2 + metadata.size(), 2 + metadata.size() + frameA.size(), unit.size()};
    for (std::size_t cut = 1; cut < unit.size(); ++cut) {
        // Ends up as the last OBU end at or before the cut: a cut at 8 gives 6, so delimiter and
        // metadata are kept and the started frame is dropped.
        std::size_t complete = 0;
        for (std::size_t end : ends) {
            if (end <= cut) {
                complete = end;
            }
        }
        // A cut exactly between two OBUs leaves a well-formed shorter unit, which cannot be told
        // from a complete one and so draws no warning.
        const bool atBoundary = complete == cut;
        const Output out = Write([&](AV1Writer& w) { w.WriteCodedFrame(ByteSpan(unit.data(), cut), 0, 0, 1); });
        // At most the delimiter survived, which is nothing to show, so no frame is written.
        if (complete <= 2) {
            EXPECT_TRUE(out.ivf.frames.empty()) << "cut at " << cut;
        } else {
            ASSERT_EQ(1u, out.ivf.frames.size()) << "cut at " << cut;
            EXPECT_EQ(ByteVector(unit.begin(), unit.begin() + static_cast<std::ptrdiff_t>(complete)),
                      out.ivf.frames[0].data)
                << "cut at " << cut;
        }
        // This exact text is counted, not the whole list compared, because these units have no
        // sequence header and other warnings may be present.
        const std::string cutWarning = "1 AV1 temporal unit was cut short; each was written up to its last complete OBU.";
        EXPECT_EQ(atBoundary ? 0 : 1, std::count(out.warnings.begin(), out.warnings.end(), cutWarning))
            << "cut at " << cut;
    }
}

TEST(AV1WriterTest, DamagedRecordsAreIgnoredWithOneWarning)
{
    const ByteVector record = Av1c(SequenceHeader(980, 540));
    const Output out = Write([&](AV1Writer& w) {
        // The cut at 4 leaves a complete record without OBUs. It is not damaged, and the count
        // below leaves it out.
        for (std::size_t cut = 1; cut < record.size(); ++cut) {
            w.WriteSequenceStart(ByteSpan(record.data(), cut));
        }
        w.WriteSequenceStart(Join({{0x01}, ByteVector(record.begin() + 1, record.end())})); // no marker bit
        // None of the records yielded a sequence header, so the frame gets a delimiter alone and
        // the IVF header has no size to state.
        w.WriteCodedFrame(frameA, 0, 0, 1);
    });
    ASSERT_EQ(1u, out.ivf.frames.size());
    EXPECT_EQ(Join({delimiter, frameA}), out.ivf.frames[0].data);
    // Cuts 1-3 and 4 + the first OBU's bytes minus one, plus the record without its marker.
    const std::size_t damaged = 3 + (record.size() - 4 - 1) + 1;
    EXPECT_EQ((std::vector<std::string>{
                  std::to_string(damaged) + " AV1 configuration records were cut short or malformed and ignored.",
                  "No AV1 sequence header stated the picture size; the IVF header gives 0x0."}),
              out.warnings);
}

} // namespace
