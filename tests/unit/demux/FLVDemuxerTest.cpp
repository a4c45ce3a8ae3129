/*
 * Runs the demuxer on small FLV files built byte by byte and checks which sources it refuses,
 * which tags it routes, what it warns about and which files it leaves alone. Each test writes its
 * input into a temporary folder, demuxes it through one of two helpers or directly, and then
 * compares the files on disk with the warnings, questions and frame rates of the returned run.
 * Most routing checks ask for timecodes alone, because the timecode file lists one line per routed
 * video picture and so shows the tag walk without any stream writer. Outputs take the source's
 * base name, so a test must account for what already lies beside the source.
 */
#include "demux/FLVDemuxer.h"

#include "support/DemuxRun.h"
#include "support/FlvBuilder.h"
#include "support/TempDir.h"

#include <boost/filesystem.hpp>
#include "writer/Messages.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace Ravik {
namespace {

using namespace Ravik::Test;

// The first body byte of a video tag holds the frame type in its upper four bits and the codec in
// its lower four.
const std::uint8_t h263Key = 0x12;   // frame type 1, codec 2
const std::uint8_t h263Inter = 0x22; // frame type 2, codec 2
// The codec bits are those of the two H.263 bytes above, so only the frame type can make the
// demuxer skip such a tag.
const std::uint8_t videoInfo = 0x52; // frame type 5
// 0x2E is 0010 11 1 0 in bits: format 2, rate index 3, the 16-bit flag, and a clear stereo flag.
const std::uint8_t mp3Mono = 0x2E;   // format 2, 44100 Hz, 16 bit, mono

// With timecodes only, the timecode file shows which video tags were routed.
DemuxRun DemuxTimecodes(const std::string& path, bool allowOverwrite = true, const std::string& outputDirectory = "")
{
    DemuxOptions options;
    options.allowOverwrite = allowOverwrite;
    options.outputDirectory = outputDirectory;
    return Demux(path, false, false, true, options);
}

// Turns the outcome into a string so that a test can compare success and failure alike. All three
// outputs are off, so a run that passes the checks on the source and the output directory writes
// no stream or timecodes. Only std::runtime_error is caught; another kind of exception fails the
// calling test.
std::string DemuxError(const std::string& path, const std::string& outputDirectory = "")
{
    try {
        DemuxOptions options;
        options.outputDirectory = outputDirectory;
        Demux(path, false, false, false, options);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "<no error>";
}

// Each source breaks one rule, except the last, which breaks two to show which is tested first.
// seven.flv stops one byte before the end of an "ftyp" mark at offset 4, so it must not be taken
// for MP4, while movie.flv has the whole mark. version2.flv has the right letters but version byte
// 2. The mp3, 264 and txt cases hold a valid FLV, so only their names can be the reason.
TEST(FLVDemuxerTest, RefusesSourcesInOrder)
{
    const ByteVector flv = FlvBuilder().Bytes();
    const struct {
        const char* name;
        ByteVector bytes;
        const char* message;
    } cases[] = {
        {"empty.flv", {}, "This isn't a FLV file."},
        {"short.flv", {'F', 'L', 'V'}, "This isn't a FLV file."},
        {"seven.flv", {1, 2, 3, 4, 'f', 't', 'y'}, "This isn't a FLV file."},
        {"version2.flv", {'F', 'L', 'V', 2, 5, 0, 0, 0, 9, 0, 0, 0, 0}, "This isn't a FLV file."},
        {"movie.flv", {0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm'},
         "This is a MP4 file. YAMB or MP4Box can be used to extract streams."},
        {"clip.mp3", flv, "Please change the extension of this FLV file."},
        {"clip.264", flv, "Please change the extension of this FLV file."},
        {"clip.txt", flv, "Please change the extension of this FLV file."},
        // The signature is tested before the extension.
        {"bad.aac", {1, 2, 3, 4, 5}, "This isn't a FLV file."},
    };
    TempDir dir;
    for (const auto& c : cases) {
        const std::string path = dir.File(c.name);
        WriteFile(path, c.bytes);
        EXPECT_EQ(DemuxError(path), c.message) << c.name;
    }
}

// The refused extensions are matched by case: clip.MP3 passes here although clip.mp3 is refused. A
// name with no extension passes too.
TEST(FLVDemuxerTest, AcceptsOtherExtensions)
{
    TempDir dir;
    for (const char* name : {"clip.MP3", "clip.flv", "clip.avi", "clip", "clip.final.flv"}) {
        const std::string path = dir.File(name);
        FlvBuilder().Video(h263Key, {1}, 0).WriteTo(path);
        EXPECT_EQ(DemuxError(path), "<no error>") << name;
    }
    // The base path drops only the last extension.
    DemuxTimecodes(dir.File("clip.final.flv"));
    EXPECT_EQ(ReadText(dir.File("clip.final.txt")), "# timecode format v2\n0\n");
}

// The order of the checks matters to the message a user sees: a source with a refused extension is
// reported even when the output directory is missing as well, as the last expectation shows. A
// path below a regular file counts as missing, but the regular file itself gets the system's
// reason.
TEST(FLVDemuxerTest, RefusesAMissingOutputDirectoryAfterTheOtherTests)
{
    TempDir dir;
    const std::string path = dir.File("clip.flv");
    FlvBuilder().WriteTo(path);
    WriteFile(dir.File("file"), {1});
    // The text of old, and the path on a line of its own.
    EXPECT_EQ(DemuxError(path, dir.File("missing")), "Output directory doesn't exist.\n" + dir.File("missing"));
    EXPECT_EQ(DemuxError(path, dir.File("file/sub")), "Output directory doesn't exist.\n" + dir.File("file/sub"));
    // There, but not a directory: the system's reason.
    EXPECT_EQ(DemuxError(path, dir.File("file")), "Cannot write to " + dir.File("file") + ": Not a directory.");
    const std::string mp3 = dir.File("clip.mp3");
    FlvBuilder().WriteTo(mp3);
    EXPECT_EQ(DemuxError(mp3, dir.File("missing")), "Please change the extension of this FLV file.");
}

TEST(FLVDemuxerTest, DataOffsetSkipsBytesOrEndsTheWalk)
{
    TempDir dir;
    const std::string path = dir.File("clip.flv");
    // The header states a data offset of 20 instead of the usual 9, so a walk that assumed 9 would
    // read the extra bytes as a tag.
    FlvBuilder(20).Video(h263Key, {1}, 0).Video(h263Inter, {2}, 40).WriteTo(path);
    DemuxRun run = DemuxTimecodes(path);
    EXPECT_EQ(ReadText(dir.File("clip.txt")), "# timecode format v2\n0\n40\n");
    // One interval of 40 ms gives 1000 / 40 = 25 frames per second.
    EXPECT_EQ(run.averageRate.numerator, 25u);

    // A data offset past the end: no tag, no writer, no timecode file.
    const std::string far = dir.File("far.flv");
    FlvBuilder(1000).WriteTo(far);
    run = DemuxTimecodes(far);
    EXPECT_EQ(ReadText(dir.File("far.txt")), "<no file>");
    // With no video tag there is no interval to measure, so both rates must stay undetermined
    // rather than become zero or a division by zero.
    EXPECT_TRUE(IsUndetermined(run.trueRate));
    EXPECT_TRUE(IsUndetermined(run.averageRate));
}

// Each case lists the timestamps that must reach the timecode file, one line per routed picture.
// The truncated tag claims 100 body bytes but has 2, so its time 80 must not appear, whereas a
// complete body with no size field after it still counts. The extended timestamp 0x01000028 is
// 16777216 + 40 = 16777256, which a reader of the lower 24 bits alone would give as 40. Type 0x29
// has the video type 9 in its low five bits, yet is dropped: masking the type would add a line for
// time 0.
TEST(FLVDemuxerTest, RoutesOnlyCompleteVideoPictures)
{
    const struct {
        const char* name;
        FlvBuilder flv;
        const char* timecodes;
    } cases[] = {
        {"zero-size tags create nothing",
         FlvBuilder().Tag(9, 5, {}).Tag(8, 6, {}).Video(h263Key, {1}, 40), "# timecode format v2\n40\n"},
        {"type-5 frames are skipped",
         FlvBuilder().Video(videoInfo, {0}, 0).Video(h263Key, {1}, 40).Video(videoInfo, {0}, 60).Video(h263Inter, {2}, 80),
         "# timecode format v2\n40\n80\n"},
        {"a truncated last tag ends the walk",
         FlvBuilder().Video(h263Key, {1}, 0).Video(h263Inter, {2}, 40).Raw({9, 0, 0, 100, 0, 0, 80, 0, 0, 0, 0, 0x22, 1}),
         "# timecode format v2\n0\n40\n"},
        {"a header cut short ends the walk",
         FlvBuilder().Video(h263Key, {1}, 0).Raw({9, 0, 0, 2, 0}), "# timecode format v2\n0\n"},
        {"no room for the last previous-tag size", FlvBuilder().Raw({9, 0, 0, 2, 0, 0, 7, 0, 0, 0, 0, 0x12, 1}),
         "# timecode format v2\n7\n"},
        {"extended timestamps", FlvBuilder().Video(h263Key, {1}, 0x01000028), "# timecode format v2\n16777256\n"},
        {"script data and unknown types are dropped",
         FlvBuilder().Tag(18, 0, {2, 0, 10}).Tag(40, 0, {1, 2}).Tag(0x29, 0, {h263Key, 1}).Video(h263Key, {1}, 33),
         "# timecode format v2\n33\n"},
        {"audio only", FlvBuilder().Audio(mp3Mono, {1, 2, 3}), "<no file>"},
        {"a video tag of one byte hands on an empty payload", FlvBuilder().Video(h263Key, {}, 12),
         "# timecode format v2\n12\n"},
    };
    TempDir dir;
    int index = 0;
    for (const auto& c : cases) {
        // A name per case keeps a timecode file of one case from being read as the result of the
        // next, which matters where no file is expected.
        const std::string base = "case" + std::to_string(index++);
        c.flv.WriteTo(dir.File(base + ".flv"));
        DemuxTimecodes(dir.File(base + ".flv"));
        EXPECT_EQ(ReadText(dir.File(base + ".txt")), c.timecodes) << c.name;
    }
}

TEST(FLVDemuxerTest, WithoutTimecodesNoFileIsMadeOrAsked)
{
    TempDir dir;
    const std::string path = dir.File("clip.flv");
    FlvBuilder().Video(h263Key, {1}, 0).Video(h263Inter, {1}, 40).WriteTo(path);
    // This file stands where the H.263 output would go. Video is not extracted, so the demuxer
    // must not ask about it.
    WriteFile(dir.File("clip.avi"), {7});
    const DemuxRun run = Demux(path, true, false, false);
    EXPECT_EQ(ReadText(dir.File("clip.txt")), "<no file>");
    EXPECT_TRUE(run.asked.empty());
    // The rates come from the video tags even when no stream is written.
    EXPECT_EQ(run.averageRate.numerator, 25u);
    EXPECT_EQ(run.trueRate.numerator, 25u);
}

// The upper four bits of the audio byte pick the format and the lower four of the video byte the
// codec: 0x4E is format 4 and 0x1F is codec 15. Formats 4, 5 and 6 share the Nellymoser warnings.
// The expected audio warnings depend on whether the build has libavcodec, the video ones do not.
TEST(FLVDemuxerTest, WarnsAboutUnsupportedCodecsOnlyWhenExtracting)
{
    TempDir dir;
    const std::string path = dir.File("clip.flv");
#ifdef TESSARAVINE_HAVE_LIBAVCODEC
    // Decoded instead: the lone MP3 tag after the first, which nothing announces, is
    // damage (no segment), and the one-byte packet is too short for either decoder.
    const std::string formatChange =
        "Skipped 1 audio tag whose format differs from the stream's first, the first at offset 47.";
    const char* refused = "Skipped 1 audio packet that the decoder refused.";
    const auto adpcm = std::vector<std::string>{
        "The ADPCM audio was decoded to 16-bit PCM (.wav): no container that players read carries ADPCM as it is.",
        formatChange, refused};
    const auto nellymoser = std::vector<std::string>{
        "The Nellymoser audio was decoded to 16-bit PCM (.wav): no container that players read carries Nellymoser "
        "as it is.",
        formatChange, refused};
#else
    // Without a decoder the format is only reported, and the later MP3 tag adds no warning of its
    // own.
    const auto adpcm = std::vector<std::string>{"Unable to extract audio (ADPCM is unsupported)."};
    const auto nellymoser = std::vector<std::string>{"Unable to extract audio (Nellymoser is unsupported)."};
#endif
    // Puts the video warning ahead of the audio ones, since the comparison below also checks the
    // order. Both arguments are copies, so the shared lists stay unchanged for the next case.
    const auto with = [](std::string first, std::vector<std::string> rest) {
        rest.insert(rest.begin(), std::move(first));
        return rest;
    };
    const struct {
        std::uint8_t audioByte;
        std::uint8_t videoByte;
        std::vector<std::string> warnings;
    } cases[] = {
        {0xC0, 0x16, {"Unable to extract video (Screen2 is unsupported).", "Unable to extract audio (format=12 is unsupported)."}},
        {0x10, 0x1F, with("Unable to extract video (codecID=15 is unsupported).", adpcm)},
        {0x4E, 0x10, with("Unable to extract video (codecID=0 is unsupported).", nellymoser)},
        {0x5E, 0x1F, with("Unable to extract video (codecID=15 is unsupported).", nellymoser)},
        {0x6E, 0x1F, with("Unable to extract video (codecID=15 is unsupported).", nellymoser)},
        {0xFE, 0x11, {"Unable to extract video (codecID=1 is unsupported).", "Unable to extract audio (format=15 is unsupported)."}},
    };
    // The offset 47 expected above follows from this file: 13 bytes of header and first
    // previous-tag size, then two tags of 11 + 2 + 4 = 17 bytes each, so the MP3 tag starts at 13
    // + 34 = 47.
    for (const auto& c : cases) {
        // The audio of the later tag is the second format: only the first tag picks the writer.
        FlvBuilder().Video(c.videoByte, {1}, 0).Audio(c.audioByte, {1}).Audio(0x2E, {1}).Video(0x12, {1}, 40).WriteTo(path);
        EXPECT_EQ(Demux(path, true, true, false).warnings, c.warnings) << int(c.audioByte);
        // The same file with every output off must give no warning, as nobody asked for the
        // streams it cannot extract.
        EXPECT_TRUE(Demux(path, false, false, false).warnings.empty()) << int(c.audioByte);
    }
}

TEST(FLVDemuxerTest, AsksBeforeReplacingAnExistingFile)
{
    TempDir dir;
    const std::string path = dir.File("clip.flv");
    FlvBuilder().Video(h263Key, {1}, 0).WriteTo(path);
    WriteFile(dir.File("clip.txt"), {'o', 'l', 'd'});

    // Without leave to overwrite, the path is put as a question, the old content stays, and
    // leaving the file out is not a warning.
    DemuxRun run = DemuxTimecodes(path, false);
    EXPECT_EQ(run.asked, std::vector<std::string>{dir.File("clip.txt")});
    EXPECT_EQ(ReadText(dir.File("clip.txt")), "old");
    EXPECT_TRUE(run.warnings.empty());

    run = DemuxTimecodes(path, true);
    EXPECT_EQ(ReadText(dir.File("clip.txt")), "# timecode format v2\n0\n");

    // A directory in the output's place is an error naming it, not a question.
    const std::string other = dir.File("other.flv");
    FlvBuilder().Video(h263Key, {1}, 0).WriteTo(other);
    boost::filesystem::create_directory(dir.File("other.txt"));
    // Leave to overwrite does not extend to a directory. The error must be an OutputError, because
    // the message is built from it.
    try {
        DemuxTimecodes(other, true);
        ADD_FAILURE() << "a directory at the output path was accepted";
    } catch (const OutputError& error) {
        EXPECT_EQ(Messages::OutputFailure(error), "Cannot write " + dir.File("other.txt") + ": Is a directory.");
    }
}

// The output has another name than the source but is the same file on disk, so comparing paths
// would not notice it, and opening it for writing would destroy the input while it is being read.
// Overwriting is allowed here, yet the source must be kept without a question and with one
// warning.
TEST(FLVDemuxerTest, NeverWritesOverTheSourceFile)
{
    TempDir dir;
    const std::string source = dir.File("media/clip.flv");
    boost::filesystem::create_directories(dir.File("media"));
    FlvBuilder().Video(h263Key, {1}, 0).Video(h263Inter, {2}, 40).WriteTo(source);
    // Taken before any run, so that every later comparison is with the untouched bytes.
    const ByteVector original = ReadFile(source);
    // The timecode output, reached by another spelling and through a symbolic link,
    // is a hard link to the source.
    boost::filesystem::create_hard_link(source, dir.File("media/clip.txt"));
    boost::filesystem::create_directory_symlink(dir.File("media"), dir.File("link"));
    // The warning names the output as reached through the given directory, not the resolved path,
    // so it says link and not media.
    const std::string expectedWarning =
        "Skipped " + dir.File("link/clip.txt") + " because it would replace the source file.";
    for (const std::string& outputDirectory : {dir.File("media/."), dir.File("link")}) {
        const DemuxRun run = DemuxTimecodes(source, true, outputDirectory);
        EXPECT_TRUE(run.asked.empty()) << outputDirectory;
        EXPECT_EQ(run.warnings.size(), 1u) << outputDirectory;
        EXPECT_EQ(ReadFile(source), original) << outputDirectory;
    }
    EXPECT_EQ(DemuxTimecodes(source, true, dir.File("link")).warnings,
              std::vector<std::string>{expectedWarning});
}

// Here the collision comes from the name alone: the H.263 video goes to clip.avi and the PCM audio
// to clip.wav, and the source already has one of these names. Only that output is skipped, hence
// exactly one warning in each round.
TEST(FLVDemuxerTest, NeverWritesOverASourceNamedLikeItsOutput)
{
    for (const std::string name : {"clip.avi", "clip.wav"}) {
        TempDir dir;
        const std::string source = dir.File(name);
        FlvBuilder().Video(h263Key, {1}, 0).Audio(0x3E, {1, 2, 3, 4}).Video(h263Inter, {2}, 40).WriteTo(source);
        const ByteVector original = ReadFile(source);
        const DemuxRun run = Demux(source, true, true, false);
        EXPECT_TRUE(run.asked.empty()) << name;
        EXPECT_EQ(run.warnings, std::vector<std::string>{"Skipped " + source + " because it would replace the source file."});
        EXPECT_EQ(ReadFile(source), original) << name;
    }
}

} // namespace
} // namespace Ravik
