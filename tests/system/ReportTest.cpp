// --report, --strict and --skip-done: the report's fields against what the run wrote and
// printed, the exit codes, and reruns that skip what is done.
#include "support/Amf0Builder.h"
#include "support/ChildProcess.h"
#include "support/Fixtures.h"
#include "support/Damage.h"
#include "support/FlvBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include "app/Version.h"
#include "util/JsonReader.h"
#include "app/ConsoleTexts.h"
#include "writer/Messages.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <fcntl.h>
#include <sys/stat.h>

namespace Ravik {
namespace {

using namespace Ravik::Test;

// Runs the program as a separate process on small FLV recordings built in temporary directories,
// then compares its JSON report with the files on disk, the console text and the exit code. A test
// writes its source, starts the program, and reads the report back through the helpers here, which
// reduce warnings, times and paths to values that can be compared directly. The tests share no
// state beyond constants, as each works in its own directory. Within a test the order matters:
// reports, outputs and modification times left by one run decide what the next run does.
JsonValue ReadReport(const std::string& path)
{
    return ParseJson(ReadText(path));
}

// The reference points into the report passed in, so a caller keeps that report in a named
// variable for as long as it uses the list.
const std::vector<JsonValue>& Items(const JsonValue& report, const std::string& key)
{
    return report.At(key).items;
}

// Joins the warning codes with commas in report order and keeps duplicates, so one string
// comparison checks which warnings came, how many and in what order. Two warnings give
// "file_header_skipped,timeline_continued"; a report without warnings gives an empty string.
std::string Codes(const JsonValue& report)
{
    std::string codes;
    for (const JsonValue& warning : Items(report, "warnings")) {
        codes += (codes.empty() ? "" : ",") + warning.At("code").Text();
    }
    return codes;
}

// The nanosecond part counts forward from the second, before 1970 too: seconds -2 with 500000000
// ns give -1500000000. The seconds are widened to 64 bits before the multiplication, which would
// overflow 32 bits. EXPECT is used because the ASSERT macros cannot return from a function with a
// result.
std::int64_t ModifiedNanoseconds(const std::string& path)
{
    struct stat status;
    EXPECT_EQ(::stat(path.c_str(), &status), 0);
    return std::int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec;
}

// Three H.263 frames 40 ms apart and two 16-bit stereo PCM tags of 400 bytes.
FlvBuilder Clip()
{
    // The first byte of a video body holds the frame type in its high half (1 key frame, 2 inter
    // frame) and the codec in its low half (2 for H.263). Tags go in with rising times, 0, 0, 40,
    // 60 and 80 ms. The parentheses in ByteVector(400, 7) make 400 bytes of value 7; braces would
    // make two bytes.
    FlvBuilder flv;
    flv.Video(0x12, {1}, 0).Audio(0x3F, ByteVector(400, 7), 0).Video(0x22, {2}, 40);
    flv.Audio(0x3F, ByteVector(400, 9), 60).Video(0x22, {3}, 80);
    return flv;
}

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: it would be found at each position and
// the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST(ReportTest, RecordsTheRunAndLeavesConsoleAndOutputsAsTheyWere)
{
    TempDir dir;
    const std::string source = dir.File("clip.flv");
    Clip().WriteTo(source);
    boost::filesystem::create_directories(dir.File("plain"));
    boost::filesystem::create_directories(dir.File("with"));
    const ProcessResult plain = RunTessaravine({"-v", "-a", "-t", "-d", dir.File("plain"), source});
    const ProcessResult with = RunTessaravine({"-v", "-a", "-t", "--report", "-d", dir.File("with"), source});
    EXPECT_EQ(with.exitCode, 0);
    EXPECT_EQ(Replace(with.output, dir.File("with"), "OUT"), Replace(plain.output, dir.File("plain"), "OUT"));
    for (const char* name : {"clip.avi", "clip.wav", "clip.txt"}) {
        EXPECT_EQ(ReadFile(dir.File(std::string("with/") + name)), ReadFile(dir.File(std::string("plain/") + name)))
            << name;
    }
    EXPECT_EQ(ListDirectory(dir.File("with")),
              (std::vector<std::string>{"clip.avi", "clip.report.json", "clip.txt", "clip.wav"}));

    const JsonValue report = ReadReport(dir.File("with/clip.report.json"));
    EXPECT_EQ(report.At("schemaVersion").Integer(), 2);
    EXPECT_EQ(report.At("program.version").Text(), versionText);
    EXPECT_EQ(report.At("source.path").Text(), source);
    EXPECT_EQ(report.At("source.size").Unsigned(), ReadFile(source).size());
    EXPECT_EQ(report.At("source.mtimeNanoseconds").Integer(), ModifiedNanoseconds(source));
    EXPECT_EQ(report.At("result").Text(), "ok");
    EXPECT_EQ(report.At("exitCode").Integer(), 0);
    EXPECT_TRUE(report.At("error").IsNull());
    EXPECT_EQ(report.At("frameRates.average.numerator").Integer(), 25);
    EXPECT_EQ(report.At("frameRates.average.denominator").Integer(), 1);
    // 100 samples (2.27 ms) of PCM at 0 and at 60 ms: the .wav closes up a gap of 58 ms.
    EXPECT_EQ(Codes(report), "audio_gaps");
    const std::vector<JsonValue>& tracks = Items(report, "tracks");
    ASSERT_EQ(tracks.size(), 2u);
    const struct {
        std::string kind, codec, file;
        int frames, first, last;
    } expected[] = {{"video", "flv1", "clip.avi", 3, 0, 80}, {"audio", "pcm_s16le", "clip.wav", 2, 0, 60}};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].kind);
        EXPECT_EQ(tracks[i].At("kind").Text(), expected[i].kind);
        EXPECT_EQ(tracks[i].At("codec").Text(), expected[i].codec);
        EXPECT_EQ(tracks[i].At("output.path").Text(), dir.File("with/" + expected[i].file));
        EXPECT_EQ(tracks[i].At("output.bytes").Unsigned(), ReadFile(dir.File("with/" + expected[i].file)).size());
        EXPECT_EQ(tracks[i].At("frames").Integer(), expected[i].frames);
        EXPECT_EQ(tracks[i].At("firstTimeMs").Integer(), expected[i].first);
        EXPECT_EQ(tracks[i].At("lastTimeMs").Integer(), expected[i].last);
        EXPECT_EQ(tracks[i].At("durationMs").Integer(), expected[i].last - expected[i].first);
        EXPECT_EQ(tracks[i].At("segments").Integer(), 1);
        EXPECT_EQ(tracks[i].At("gaps").Integer(), 0);
    }
    EXPECT_EQ(tracks[0].At("timecodes.path").Text(), dir.File("with/clip.txt"));
    EXPECT_TRUE(tracks[1].At("timecodes").IsNull());
    EXPECT_TRUE(tracks[0].At("audioGaps").IsNull());
    EXPECT_EQ(tracks[1].At("audioGaps.count").Integer(), 1);
    EXPECT_EQ(tracks[1].At("audioGaps.totalMs").Integer(), 58);
    const std::vector<JsonValue>& gaps = tracks[1].At("audioGaps.list").items;
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0].At("atMs").Integer(), 2);
    EXPECT_EQ(gaps[0].At("ms").Integer(), 58);
    EXPECT_NE(with.output.find(Messages::AudioGaps(1, 58, "audio", ".wav")), std::string::npos) << with.output;
}

// The modification time as text and in nanoseconds, also before 1970.
TEST(ReportTest, ModificationTimes)
{
    TempDir dir;
    const std::string source = dir.File("clip.flv");
    Clip().WriteTo(source);
    // The second case is one and a half seconds before 1970. Its nanoseconds still count forward
    // from second -2, so the text ends in 58.5 and the number is -2 * 1000000000 + 500000000 =
    // -1500000000. Rounding towards zero when splitting that number would give the wrong second.
    const struct {
        std::int64_t seconds;
        long nanoseconds;
        std::string text;
    } cases[] = {
        {1700000000, 123456789, "2023-11-14T22:13:20.123456789Z"},
        {-2, 500000000, "1969-12-31T23:59:58.500000000Z"},
    };
    for (const auto& c : cases) {
        // The two entries are the access time and the modification time; the report is checked
        // against the second.
        const timespec times[2] = {{c.seconds, c.nanoseconds}, {c.seconds, c.nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
        // The second pass finds the outputs of the first, so -o is needed to get past the
        // overwrite question.
        ASSERT_EQ(RunTessaravine({"-v", "-o", "--report", source}).exitCode, 0);
        const JsonValue report = ReadReport(dir.File("clip.report.json"));
        EXPECT_EQ(report.At("source.mtime").Text(), c.text);
        EXPECT_EQ(report.At("source.mtimeNanoseconds").Integer(), c.seconds * 1000000000 + c.nanoseconds);
    }
}

// With -m, the metadata's claims against the tags; without, null.
TEST(ReportTest, MetadataClaimsWithScriptData)
{
    TempDir dir;
    const std::string source = dir.File("clip.flv");
    FlvBuilder flv;
    // The metadata claims 60 seconds while the video tags end at 80 ms, and it claims codec 2,
    // which is what the low half of 0x12 and 0x22 says. One claim is therefore wrong and one
    // right.
    flv.Tag(18, 0,
            Amf0::ScriptBody("onMetaData", {Amf0::EcmaArray({{"duration", Amf0::Number(60)},
                                                             {"videocodecid", Amf0::Number(2)}})}));
    flv.Video(0x12, {1}, 0).Video(0x22, {2}, 40).Video(0x22, {3}, 80).WriteTo(source);
    ASSERT_EQ(RunTessaravine({"-v", "-o", "--report", source}).exitCode, 0);
    EXPECT_TRUE(ReadReport(dir.File("clip.report.json")).At("metadata").IsNull());
    ASSERT_EQ(RunTessaravine({"-v", "-m", "-o", "--report", source}).exitCode, 0);
    // Taken as a value, because the report it comes from is a temporary that is gone after this
    // statement.
    const JsonValue metadata = ReadReport(dir.File("clip.report.json")).At("metadata");
    EXPECT_TRUE(metadata.At("present").boolean);
    // A builder without tags yields just the start of the file, so its size is the offset of the
    // first tag, here the script data.
    EXPECT_EQ(metadata.At("offset").Unsigned(), FlvBuilder().Bytes().size());
    EXPECT_FALSE(metadata.At("allAgree").boolean);
    EXPECT_TRUE(metadata.At("looksTruncated").boolean);
    // Verdict and claimed value are joined with a space, so a field without a claim ends in that
    // space. A field absent from the report would give an empty string here and fail the
    // comparison with "not_claimed ".
    std::map<std::string, std::string> verdicts;
    for (const JsonValue& claim : metadata.At("claims").items) {
        verdicts[claim.At("field").Text()] = claim.At("verdict").Text() + " " + claim.At("claimed").Text();
    }
    EXPECT_EQ(verdicts["duration"], "differs 60");
    EXPECT_EQ(verdicts["videocodecid"], "agrees 2");
    EXPECT_EQ(verdicts["width"], "not_claimed ");
}

// The result and exit code of each kind of end, with and without --strict.
TEST(ReportTest, ResultsAndExitCodes)
{
    const ByteVector clip = Clip().Bytes();
    const ByteVector header = FlvBuilder().Bytes();
    // 40 bytes of damage after the first two tags (11 + 2 and 11 + 401 bytes, each with its
    // PreviousTagSize).
    const std::size_t damageAt = header.size() + (11 + 2 + 4) + (11 + 401 + 4);
    ByteVector damaged = clip;
    damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(damageAt), 40, 0xEE);
    // The same recording twice, joined with cat; and one with a gap of two seconds.
    FlvBuilder recording; // two seconds, so that the second copy goes back by more than one
    for (std::uint32_t time = 0; time <= 2000; time += 500) {
        recording.Video(time == 0 ? 0x12 : 0x22, {1}, time);
    }
    const ByteVector joined = Join({recording.Bytes(), recording.Bytes()});
    const ByteVector gap = FlvBuilder().Video(0x12, {1}, 0).Video(0x22, {2}, 40).Video(0x22, {3}, 2040).Bytes();
    // H.263, then VP6 (48 x 32): the track goes on in a second file.
    const ByteVector vp6 = {0x00, 0x00, 0x06, 2, 3, 0, 0, 0};
    const ByteVector segments =
        FlvBuilder().Video(0x12, {1}, 0).Video(0x22, {2}, 40).Video(0x14, vp6, 80).Video(0x24, vp6, 120).Bytes();
    const ByteVector unknown = FlvBuilder().Video(0x12, {1}, 0).Audio(0xF2, ByteVector(20, 1), 0).Bytes();
    const struct {
        std::string name;
        ByteVector bytes;
        std::vector<std::string> switches;
        std::string result;
        int exitCode;
        std::string codes;
    } cases[] = {
        {"unknown", unknown, {"-a", "-v"}, "degraded", 0, "unsupported_audio"},
        {"unknown", unknown, {"-a", "-v", "--strict"}, "degraded", 3, "unsupported_audio"},
        {"unknown", unknown, {"-v", "--strict"}, "ok", 0, ""}, // audio not asked for: not degraded
        // The clip's PCM (2.27 ms at 0 and at 60 ms) has a gap too.
        {"damaged", damaged, {"-a", "-v", "--strict"}, "degraded", 3, "damage_skipped,audio_gaps"},
        {"joined", joined, {"-a", "-v", "--strict"}, "ok", 0, "file_header_skipped,timeline_continued"},
        {"gap", gap, {"-v", "--strict"}, "ok", 0, ""},
        {"segments", segments, {"-v", "--strict"}, "ok", 0, "new_segment"},
        {"nothing", gap, {"-a", "--strict"}, "degraded", 3, "no_stream_found"}, // audio asked for, nothing written
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.switches.size()));
        TempDir dir;
        WriteFile(dir.File("clip.flv"), c.bytes);
        std::vector<std::string> arguments = c.switches;
        arguments.insert(arguments.end(), {"--report", dir.File("clip.flv")});
        const ProcessResult run = RunTessaravine(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_NE(run.output.find("Finished.\n"), std::string::npos) << run.output;
        const JsonValue report = ReadReport(dir.File("clip.report.json"));
        EXPECT_EQ(report.At("result").Text(), c.result);
        EXPECT_EQ(report.At("exitCode").Integer(), c.exitCode);
        EXPECT_EQ(Codes(report), c.codes);
        const std::vector<JsonValue>& warnings = Items(report, "warnings");
        if (c.name == "damaged") {
            ASSERT_EQ(warnings.size(), 2u);
            EXPECT_EQ(warnings[0].At("offset").Unsigned(), damageAt);
            EXPECT_EQ(warnings[0].At("count").Integer(), 1);
            const std::vector<JsonValue>& recovery = Items(report, "recovery");
            ASSERT_EQ(recovery.size(), 1u);
            EXPECT_EQ(recovery[0].At("bytes").Unsigned(), 40u);
            const std::vector<JsonValue>& offsets = Items(recovery[0], "offsets");
            ASSERT_EQ(offsets.size(), 1u);
            EXPECT_EQ(offsets[0].Unsigned(), damageAt);
            EXPECT_EQ(Items(report, "tracks")[0].At("frames").Integer(), 3);
            EXPECT_EQ(report.At("notReadAsTags.bytes").Unsigned(), 40u);
            EXPECT_EQ(report.At("notReadAsTags.firstOffset").Unsigned(), damageAt);
        }
        if (c.name == "joined") {
            const JsonValue video = Items(report, "tracks")[0];
            EXPECT_EQ(video.At("frames").Integer(), 10);
            EXPECT_EQ(video.At("joins").Integer(), 1);
            // One codec, one picture size: one file.
            EXPECT_EQ(video.At("segments").Integer(), 1);
            EXPECT_EQ(video.At("lastTimeMs").Integer(), 2000 + 500 + 2000); // continued one step after 2000
            EXPECT_EQ(video.At("gaps").Integer(), 0);
            EXPECT_EQ(warnings[0].At("offset").Unsigned(), recording.Bytes().size());
        }
        if (c.name == "gap") {
            EXPECT_EQ(Items(report, "tracks")[0].At("gaps").Integer(), 1);
        }
        if (c.name == "segments") {
            const JsonValue& video = Items(report, "tracks")[0];
            EXPECT_EQ(video.At("segments").Integer(), 2);
            // The track's codec is that of its first output; each segment names its own.
            EXPECT_EQ(video.At("codec").Text(), "flv1");
            const std::vector<JsonValue>& codecs = Items(video, "segmentCodecs");
            ASSERT_EQ(codecs.size(), 2u);
            EXPECT_EQ(codecs[0].Text(), "flv1");
            EXPECT_EQ(codecs[1].Text(), "vp6f");
            EXPECT_EQ(video.At("output.path").Text(), dir.File("clip.avi"));
            const std::vector<JsonValue>& later = Items(video, "segmentOutputs");
            ASSERT_EQ(later.size(), 1u);
            EXPECT_EQ(later[0].At("path").Text(), dir.File("clip.part2.avi"));
            EXPECT_EQ(later[0].At("bytes").Unsigned(), ReadFile(dir.File("clip.part2.avi")).size());
            EXPECT_EQ(video.At("frames").Integer(), 4);
        }
    }
}

// A failed run writes its report and names its source on standard error; the console
// report on standard output is as without --report.
TEST(ReportTest, FailedRunNamesItsSourceOnStandardError)
{
    TempDir dir;
    const std::string source = dir.File("missing.flv");
    // The same text is expected in three places: after "Error: " on standard output, in the
    // report's error field, and on standard error behind the source path.
    const std::string error = Messages::CannotRead(source, "No such file or directory");
    const ProcessResult run = RunTessaravine({"-a", "--report", source});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, Banner() + "Error: " + error + "\n");
    const JsonValue report = ReadReport(dir.File("missing.report.json"));
    EXPECT_EQ(report.At("result").Text(), "failed");
    EXPECT_EQ(report.At("exitCode").Integer(), 1);
    EXPECT_EQ(report.At("error").Text(), error);
    // The source could not be opened, so its size is null rather than 0, which would describe an
    // empty file.
    EXPECT_TRUE(report.At("source.size").IsNull());
    // The order of the redirections matters: standard error first takes over the captured pipe,
    // then standard output is discarded. The other way round, both would be discarded.
    const ProcessResult standardError =
        RunShell("'" + std::string(TESSARAVINE_EXECUTABLE) + "' -a --report '" + source + "' 2>&1 >/dev/null");
    EXPECT_EQ(standardError.output, source + ": Error: " + error + "\n");
    // Without --report the same failure leaves standard error empty; the error then appears on
    // standard output alone.
    const ProcessResult quiet =
        RunShell("'" + std::string(TESSARAVINE_EXECUTABLE) + "' -a '" + source + "' 2>&1 >/dev/null");
    EXPECT_EQ(quiet.output, "");
}

// A signal at the overwrite question: the report says stopped, with the exit code.
TEST(ReportTest, StoppedRunIsRecorded)
{
    TempDir dir;
    Clip().WriteTo(dir.File("clip.flv"));
    // An output that already exists, together with the absence of -o, makes the program stop and
    // ask.
    WriteFile(dir.File("clip.avi"), ByteVector{'o', 'l', 'd'});
    ChildProcess child(TESSARAVINE_EXECUTABLE, {"-v", "--report", dir.File("clip.flv")});
    // Waiting for the question makes sure the signal arrives while the program is held there, not
    // before it has started work or after it has ended.
    ASSERT_TRUE(child.WaitForOutput(Messages::OverwritePrompt(dir.File("clip.avi"))));
    child.Signal(SIGTERM);
    const ProcessResult run = child.Wait();
    EXPECT_EQ(run.exitCode, 128 + SIGTERM);
    const JsonValue report = ReadReport(dir.File("clip.report.json"));
    EXPECT_EQ(report.At("result").Text(), "stopped");
    EXPECT_EQ(report.At("exitCode").Integer(), 128 + SIGTERM);
    EXPECT_EQ(ReadText(dir.File("clip.avi")), "old");
    // Nothing was written for the track, so its output is null although a file of that name exists
    // from before.
    EXPECT_TRUE(Items(report, "tracks")[0].At("output").IsNull());
}

// A container the user declined to overwrite is none of the run's outputs: the report
// lists only the one written (the MP4 takes the PCM and leaves the H.263 out).
TEST(ReportTest, ADeclinedContainerIsNotListed)
{
    TempDir dir;
    Clip().WriteTo(dir.File("clip.flv"));
    for (const char* name : {"clip.mkv", "clip.mp4"}) {
        WriteFile(dir.File(name), ByteVector{'o', 'l', 'd'});
    }
    const ProcessResult run = RunTessaravine({"--mkv", "--mp4", "--report", dir.File("clip.flv")}, "n\ny\n");
    EXPECT_NE(run.output.find(Messages::OverwritePrompt(dir.File("clip.mkv"))), std::string::npos) << run.output;
    EXPECT_EQ(ReadText(dir.File("clip.mkv")), "old");
    const JsonValue report = ReadReport(dir.File("clip.report.json"));
    const std::vector<JsonValue>& containers = Items(report, "containers");
    ASSERT_EQ(containers.size(), 1u) << ReadText(dir.File("clip.report.json"));
    EXPECT_EQ(containers[0].At("format").Text(), "mp4");
    EXPECT_EQ(containers[0].At("file.path").Text(), dir.File("clip.mp4"));
    EXPECT_EQ(containers[0].At("file.bytes").Integer(), static_cast<std::int64_t>(ReadFile(dir.File("clip.mp4")).size()));
}

TEST(ReportTest, SkipDoneSkipsOnlyWhatIsDoneAndUnchanged)
{
    TempDir dir;
    const std::string source = dir.File("clip.flv");
    Clip().WriteTo(source);
    const std::vector<std::string> arguments = {"-v", "-o", "--skip-done", source};
    ASSERT_EQ(RunTessaravine(arguments).exitCode, 0);
    const std::string report = ReadText(dir.File("clip.report.json"));
    // Done: not read again, the report stays.
    const ProcessResult skipped = RunTessaravine(arguments);
    EXPECT_EQ(skipped.exitCode, 0);
    EXPECT_EQ(skipped.output, Banner() + Messages::SkippedDoneSource(source) + "\n");
    EXPECT_EQ(ReadText(dir.File("clip.report.json")), report);
    // A changed source (same size, another modification time) is run again.
    const std::time_t earlier = boost::filesystem::last_write_time(source) - 10;
    boost::filesystem::last_write_time(source, earlier);
    EXPECT_EQ(RunTessaravine(arguments).output.find("Skipped"), std::string::npos);
    EXPECT_TRUE(FileExists(dir.File("clip.avi")));
    EXPECT_EQ(RunTessaravine(arguments).output.find("Finished."), std::string::npos);
    // A degraded run is not done.
    FlvBuilder().Video(0x12, {1}, 0).Audio(0xF2, ByteVector(20, 1), 0).WriteTo(source);
    const std::vector<std::string> both = {"-v", "-a", "-o", "--skip-done", source};
    EXPECT_EQ(RunTessaravine(both).exitCode, 0);
    EXPECT_EQ(ReadReport(dir.File("clip.report.json")).At("result").Text(), "degraded");
    EXPECT_NE(RunTessaravine(both).output.find("Finished."), std::string::npos);
}

// Two sources of one name into one folder: the second run refuses, naming both, and
// leaves the first one's report and outputs alone.
TEST(ReportTest, SourcesSharingOutputNamesAreAnError)
{
    TempDir dir;
    boost::filesystem::create_directories(dir.File("a"));
    boost::filesystem::create_directories(dir.File("b"));
    boost::filesystem::create_directories(dir.File("out"));
    Clip().WriteTo(dir.File("a/clip.flv"));
    // Its content differs from the other source, so an overwritten clip.avi would show in the byte
    // comparison below.
    FlvBuilder().Video(0x12, {9}, 0).WriteTo(dir.File("b/clip.flv"));
    ASSERT_EQ(RunTessaravine({"-v", "-o", "--report", "-d", dir.File("out"), dir.File("a/clip.flv")}).exitCode, 0);
    const ByteVector avi = ReadFile(dir.File("out/clip.avi"));
    const std::string report = ReadText(dir.File("out/clip.report.json"));
    // The command line names just the second source; the first one's path in the message comes
    // from the report already in the folder. The refusal holds despite -o, which permits
    // overwriting, and with either option that uses a report.
    for (const char* option : {"--report", "--skip-done"}) {
        const ProcessResult second =
            RunTessaravine({"-v", "-o", option, "-d", dir.File("out"), dir.File("b/clip.flv")});
        EXPECT_EQ(second.exitCode, 1);
        EXPECT_EQ(second.output, Banner() + "Error: "
                                     + Messages::SharedOutputNames(dir.File("b/clip.flv"), dir.File("a/clip.flv"),
                                                                   dir.File("out/clip.report.json"))
                                     + "\n");
        EXPECT_EQ(ReadFile(dir.File("out/clip.avi")), avi);
        EXPECT_EQ(ReadText(dir.File("out/clip.report.json")), report);
    }
    // The same source by another spelling is no other source.
    EXPECT_EQ(RunTessaravine({"-v", "-o", "--report", "-d", dir.File("out"), dir.File("b/../a/clip.flv")}).exitCode, 0);
}


// --strict needs no report; a report that cannot be written, and a console report that
// cannot be written, end the run with exit code 1 and say so.
TEST(ReportTest, StrictAloneAndFailuresAroundTheReport)
{
    TempDir dir;
    const std::string source = dir.File("clip.flv");
    FlvBuilder().Video(0x12, {1}, 0).Audio(0xF2, ByteVector(20, 1), 0).WriteTo(source);
    const ProcessResult strict = RunTessaravine({"-a", "-v", "--strict", source});
    EXPECT_EQ(strict.exitCode, 3);
    EXPECT_FALSE(FileExists(dir.File("clip.report.json")));
    // The same source without --strict ends with 0; -o is there because the strict run did write
    // its video.
    EXPECT_EQ(RunTessaravine({"-a", "-v", "-o", source}).exitCode, 0);

    const std::string program = ShellQuote(TESSARAVINE_EXECUTABLE);
    // A directory in the report's place makes writing the report fail, even for a user whom file
    // permissions would not stop.
    boost::filesystem::create_directories(dir.File("clip.report.json"));
    const ProcessResult directory = RunShell(program + " -v -o --report " + ShellQuote(source) + " 2>&1 >/dev/null");
    EXPECT_EQ(directory.exitCode, 1);
    EXPECT_EQ(directory.output,
              source + ": Error: Cannot write " + dir.File("clip.report.json") + ": Is a directory.\n");
    // Cleared away so that the next run can write its report at this path.
    boost::filesystem::remove(dir.File("clip.report.json"));

    // Writes to /dev/full fail as on a full disk. Standard error goes there too, so nothing is
    // captured and the failure has to be read from the exit code and the report.
    const ProcessResult full = RunShell(program + " -v -o --report " + ShellQuote(source) + " >/dev/full 2>&1");
    EXPECT_EQ(full.exitCode, 1);
    const JsonValue report = ReadReport(dir.File("clip.report.json"));
    EXPECT_EQ(report.At("result").Text(), "failed");
    EXPECT_EQ(report.At("exitCode").Integer(), 1);
    EXPECT_EQ(report.At("error").Text(), "Cannot write standard output: No space left on device.");
}

// A run records itself as running when it starts and claims its stem: another source of the
// same name into the same folder refuses while the first is still at work, and a missing
// output folder keeps its message.
TEST(ReportTest, RunningRecordKeepsConcurrentSourcesApart)
{
    TempDir dir;
    boost::filesystem::create_directories(dir.File("a"));
    boost::filesystem::create_directories(dir.File("b"));
    boost::filesystem::create_directories(dir.File("out"));
    Clip().WriteTo(dir.File("a/clip.flv"));
    Clip().WriteTo(dir.File("b/clip.flv"));
    WriteFile(dir.File("out/clip.avi"), ByteVector{'o', 'l', 'd'});
    ChildProcess first(TESSARAVINE_EXECUTABLE, {"-v", "--report", "-d", dir.File("out"), dir.File("a/clip.flv")});
    ASSERT_TRUE(first.WaitForOutput(Messages::OverwritePrompt(dir.File("out/clip.avi"))));
    const JsonValue running = ReadReport(dir.File("out/clip.report.json"));
    EXPECT_EQ(running.At("result").Text(), "running");
    EXPECT_TRUE(running.At("exitCode").IsNull());
    // The first run's claim on the stem turns the second away before it reads anything.
    const ProcessResult second = RunTessaravine({"-v", "-o", "--report", "-d", dir.File("out"), dir.File("b/clip.flv")});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_NE(second.output.find("Error: Another run (process "), std::string::npos) << second.output;
    EXPECT_NE(second.output.find("is writing the outputs named " + dir.File("out/clip") + ".*"), std::string::npos)
        << second.output;
    EXPECT_EQ(ReadText(dir.File("out/clip.avi")), "old");
    EXPECT_EQ(first.Wait().exitCode, 0); // the answer is no
    EXPECT_EQ(ReadReport(dir.File("out/clip.report.json")).At("result").Text(), "degraded");

    const ProcessResult missing = RunTessaravine({"-v", "--report", "-d", dir.File("none"), dir.File("a/clip.flv")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.output, Banner() + "Error: " + Messages::missingOutputDirectory + "\n" + dir.File("none") + "\n");
}

// A recording sent through a text-mode transfer (every LF byte became CR LF): most of its
// bytes are no tag. The run says how many were not read and why, and is degraded.
TEST(ReportTest, BytesNotReadAsTagsAreToldAndDegrade)
{
    const ByteVector recording = BuiltRecording(8);
    ByteVector crlf;
    for (const std::uint8_t byte : recording) {
        if (byte == '\n') {
            crlf.push_back('\r');
        }
        crlf.push_back(byte);
    }
    TempDir dir;
    WriteFile(dir.File("clip.flv"), crlf);
    const ProcessResult run = RunTessaravine({"-a", "-v", "--strict", "--report", dir.File("clip.flv")});
    EXPECT_EQ(run.exitCode, 3) << run.output;
    const JsonValue report = ReadReport(dir.File("clip.report.json"));
    EXPECT_EQ(report.At("result").Text(), "degraded");
    const std::uint64_t notRead = report.At("notReadAsTags.bytes").Unsigned();
    EXPECT_GT(notRead, crlf.size() / 2) << run.output;
    EXPECT_LT(report.At("notReadAsTags.firstOffset").Unsigned(), crlf.size() / 2);
    // The console names the skipped and unread bytes.
    std::uint64_t told = 0;
    for (const JsonValue& event : Items(report, "recovery")) {
        told += event.At("bytes").Unsigned();
        const std::string code = event.At("code").Text();
        EXPECT_TRUE(code == "damage_skipped" || code == "unread_remainder") << code;
    }
    EXPECT_EQ(told, notRead);
    EXPECT_NE(run.output.find(" were not read as tags: "), std::string::npos) << run.output;
}

} // namespace
} // namespace Ravik
