// --probe: what a source holds, read through, with nothing written anywhere; --json:
// the report alone on standard output.
#include "support/Amf0Builder.h"
#include "support/ClockRecording.h"
#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"
#include "util/JsonReader.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sys/stat.h>

namespace Ravik {
namespace {

using namespace Ravik::Test;
namespace fs = boost::filesystem;

// First byte of an FLV video tag body: the high four bits are the frame type (1 key, 2 inter), the
// low four the codec, here 2, which the probe is expected to name flv1.
const std::uint8_t h263Key = 0x12;
const std::uint8_t h263Inter = 0x22;
// First byte of an FLV audio tag body, read from the top: format 3 is little-endian PCM, rate 3 is
// 44100 Hz, then one bit each for 16-bit samples and stereo. The expected "pcm_s16le, 44100 Hz, 2
// channels" comes from this byte.
const std::uint8_t pcmStereo16 = 0x3F;

// Every name in the tree with its size and modification time: what a run that writes
// nothing leaves as it was.
std::string Snapshot(const std::string& root)
{
    // The text is meant only to be compared with another snapshot of the same root. The root has
    // no line of its own, but a file added to it or removed from it changes the set of lines.
    std::string text;
    for (fs::recursive_directory_iterator entry(root), end; entry != end; ++entry) {
        // lstat describes a symbolic link itself, not what it points to. The nanoseconds count
        // too, so a file rewritten at the same size within the same second still shows.
        struct stat status;
        ::lstat(entry->path().c_str(), &status);
        text += entry->path().string() + " " + std::to_string(status.st_size) + " "
                + std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec) + "\n";
    }
    return text;
}

// Metadata, 25 fps pictures, PCM audio, a cue point, and 100 bytes of damage after the
// fourth pair of tags, at damageOffset.
ByteVector Clip(std::size_t& damageOffset)
{
    using namespace Amf0;
    FlvBuilder flv;
    // The metadata agrees with the tags that follow: ten pictures 40 ms apart are 25 fps, and the
    // last is stamped 9 * 40 = 360 ms.
    flv.Tag(18, 0, ScriptBody("onMetaData", {EcmaArray({{"duration", Number(0.36)}, {"framerate", Number(25)}})}));
    for (std::uint32_t i = 0; i < 10; ++i) {
        flv.Video(i == 0 ? h263Key : h263Inter, {static_cast<std::uint8_t>(i)}, i * 40);
        // 400 bytes are 100 samples of two 16-bit channels. Each sound has the stamp of its
        // picture, so both tracks run from 0 to 360 ms and the A/V offset is 0 at both ends.
        flv.Audio(pcmStereo16, ByteVector(400, static_cast<std::uint8_t>(i)), i * 40);
        if (i == 3) {
            // Taken before the damage is appended, so it is the offset of the first damaged byte,
            // the one the probe has to report. Six pairs of tags follow the damage, to show that
            // reading goes on.
            damageOffset = flv.Bytes().size();
            flv.Raw(ByteVector(100, 0xA5));
        }
    }
    // Stamped 200 ms although it follows tags at 360 ms; the clocks of the two tracks are still
    // expected to show no jump.
    flv.Tag(18, 200, ScriptBody("onCuePoint", {Object({{"name", String("chapter")}, {"time", Number(0.2)}})}));
    return flv.Bytes();
}

TEST(ProbeTest, DescribesEachTrackAndWritesNothing)
{
    TempDir dir;
    std::size_t damage = 0;
    const ByteVector clip = Clip(damage);
    const std::string at = std::to_string(damage);
    WriteFile(dir.File("clip.flv"), clip);
    const std::string before = Snapshot(dir.Path());
    const ProcessResult result = RunTessaravine({"--probe", dir.File("clip.flv")});
    EXPECT_EQ(result.exitCode, 0);
    // The whole output is compared, so a change to any line of the probe's text has to be made
    // here too. Ten frames give nine steps of 40 ms, and the damage costs no frame: all ten are
    // counted and the exit code stays 0.
    EXPECT_EQ(result.output, Banner() + "Source: " + dir.File("clip.flv")
                                 + "\n"
                                   "Video track 0: flv1\n"
                                   "  Time: 0 ms to 360 ms, duration 0.360 s\n"
                                   "  10 frames in 10 packets\n"
                                   "  Frame rate: 25.000 fps, constant (step 40 ms)\n"
                                   "  0 gaps of more than 1000 ms, 0 joins, 1 segment\n"
                                   "  Clock: steps 40 ms (9 times); no jumps; no gaps\n"
                                   "Audio track 0: pcm_s16le, 44100 Hz, 2 channels\n"
                                   "  Time: 0 ms to 360 ms, duration 0.360 s\n"
                                   "  10 frames in 10 packets\n"
                                   "  0 gaps of more than 1000 ms, 0 joins, 1 segment\n"
                                   "  Clock: steps 40 ms (9 times); no jumps; no gaps\n"
                                   "A/V offset: 0 ms at the start, 0 ms at the end, drift 0.0 ms per hour\n"
                                   "Damage: damage_skipped, 1 time, 100 bytes, at "
                                 + at
                                 + "\n"
                                   "Metadata: 1 onMetaData tag; the first's keys: duration, framerate\n"
                                   "Cue points and texts: 1 cue point, 0 texts\n"
                                   "\n"
                                   "Warning: Skipped 100 damaged bytes at offset "
                                 + at + " and read on from the next intact tag.\n");
    EXPECT_EQ(Snapshot(dir.Path()), before);

    // The same facts in the report, alone on standard output.
    const ProcessResult json = RunTessaravine({"--probe", "--json", dir.File("clip.flv")});
    EXPECT_EQ(json.exitCode, 0);
    const JsonValue report = ParseJson(json.output);
    EXPECT_EQ(report.At("source.path").Text(), dir.File("clip.flv"));
    // An assertion that ends the test, since the lines below index both tracks.
    ASSERT_EQ(report.At("tracks").items.size(), 2u);
    EXPECT_EQ(report.At("tracks").items[0].At("frames").Text(), "10");
    EXPECT_EQ(report.At("tracks").items[0].At("details.medianStepMs").Text(), "40");
    EXPECT_EQ(report.At("tracks").items[1].At("details.sampleRate").Text(), "44100");
    EXPECT_EQ(report.At("scriptData.cuePoints").Text(), "1");
    EXPECT_EQ(report.At("recovery").items.size(), 1u);
    EXPECT_EQ(Snapshot(dir.Path()), before);
}

// Several sources give one JSON array of their reports, in the order of the command line,
// whichever run ends first; a failed one is in it too.
TEST(ProbeTest, SeveralSourcesGiveAnArrayInTheirOrder)
{
    TempDir dir;
    std::size_t damage = 0;
    WriteFile(dir.File("a.flv"), Clip(damage));
    WriteFile(dir.File("c.flv"), Clip(damage));
    // Neither sorted by name nor likely to be the order of finishing: with three jobs all can run
    // at once, and the missing file in the middle has nothing to read. An array in order of
    // completion or of name would differ from this one.
    const std::vector<std::string> sources = {dir.File("c.flv"), dir.File("missing.flv"), dir.File("a.flv")};
    std::vector<std::string> arguments = {"--probe", "--json", "--jobs", "3"};
    arguments.insert(arguments.end(), sources.begin(), sources.end());
    const ProcessResult result = RunTessaravine(arguments);
    // One failed source is enough for exit code 1; damage alone leaves it at 0, as the test above
    // shows.
    EXPECT_EQ(result.exitCode, 1);
    const JsonValue reports = ParseJson(result.output);
    ASSERT_EQ(reports.items.size(), sources.size()) << result.output;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        EXPECT_EQ(reports.items[i].At("source.path").Text(), sources[i]);
        EXPECT_EQ(reports.items[i].At("result").Text(), i == 1 ? "failed" : "degraded"); // the damage
    }
}

// A webcam's pictures come when they are ready: the rate is told as variable, with the
// median step; a constant rate in millisecond stamps (33, 34, 33) is not.
TEST(ProbeTest, AVariableRateIsToldWithTheMedianStep)
{
    TempDir dir;
    // A fixed seed, and the generator's raw numbers instead of a library distribution, whose
    // results may differ between implementations: the webcam's stamps are the same on every run.
    std::mt19937 random(5);
    const std::uint32_t webcamSteps[] = {33, 50, 66, 100, 133, 250};
    FlvBuilder webcam;
    FlvBuilder steady;
    std::uint32_t time = 0;
    for (std::uint32_t i = 0; i < 60; ++i) {
        webcam.Video(i == 0 ? h263Key : h263Inter, {1}, time);
        // The integer division drops the fraction: 0, 33, 66, 100, 133, so most steps are 33 ms
        // with a 34 among them. The rate expected below is that of the whole span, 59 steps /
        // 1.968 s = 29.980 fps, not 1000 / 33 = 30.3.
        steady.Video(i == 0 ? h263Key : h263Inter, {1}, i * 1001 / 30); // 59 steps to 1968 ms
        time += webcamSteps[random() % 6];
    }
    webcam.WriteTo(dir.File("webcam.flv"));
    steady.WriteTo(dir.File("steady.flv"));
    const ProcessResult variable = RunTessaravine({"--probe", dir.File("webcam.flv")});
    // Only the start of the line is checked; the median itself depends on the random steps.
    EXPECT_NE(variable.output.find("  Frame rate: variable, median step "), std::string::npos) << variable.output;
    const ProcessResult constant = RunTessaravine({"--probe", dir.File("steady.flv")});
    EXPECT_NE(constant.output.find("  Frame rate: 29.980 fps, constant (step 33 ms)\n"), std::string::npos)
        << constant.output;
    const JsonValue report = ParseJson(RunTessaravine({"--probe", "--json", dir.File("webcam.flv")}).output);
    EXPECT_TRUE(report.At("tracks").items[0].At("details.variableFrameRate").boolean);
}

// Every shared sample, in a folder that cannot be written to: described, exit 0, and
// the folder as it was.
TEST(ProbeTest, ReadOnlySamplesAreProbedWithoutWriting)
{
    REQUIRE_SAMPLES(samples);
    TempDir dir;
    const std::string copy = dir.File("samples");
    fs::create_directory(copy);
    std::string sources;
    for (const std::string& sample : SampleFiles()) {
        // The copies lie side by side under their bare file names, so two samples of the same name
        // would make copy_file fail.
        const std::string target = copy + "/" + fs::path(sample).filename().string();
        fs::copy_file(sample, target);
        ::chmod(target.c_str(), 0444);
        sources += " " + ShellQuote(target);
    }
    ::chmod(copy.c_str(), 0555);
    // Taken once the copies are complete and the modes set, so the preparation is not mistaken for
    // something the probe did.
    const std::string before = Snapshot(copy);
    // As root, the bind mount is made inside a mount namespace of its own and is gone when the
    // command ends. The touch has to fail before the probe starts; if it succeeds, the command
    // ends with an error and the exit code check below catches it. Where unshare is not permitted,
    // the plain probe runs instead.
    const std::string probe = ShellQuote(TESSARAVINE_EXECUTABLE) + " --probe" + sources;
    // Root may write anywhere: there the folder is made read-only by a mount of its own.
    const std::string command =
        geteuid() == 0 && RunShell("unshare -m true 2>/dev/null").exitCode == 0
            ? "unshare -m sh -c "
                  + ShellQuote("mount --bind " + ShellQuote(copy) + " " + ShellQuote(copy)
                               + " && mount -o remount,bind,ro " + ShellQuote(copy) + " && ! touch "
                               + ShellQuote(copy + "/x") + " 2>/dev/null && exec " + probe)
            : probe;
    const ProcessResult result = RunShell(command);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    for (const std::string& sample : SampleFiles()) {
        EXPECT_NE(result.output.find("Source: " + copy + "/" + fs::path(sample).filename().string() + "\n"),
                  std::string::npos)
            << sample;
    }
    // The search covers the printed paths too, so no sample may have "Error" in its file name.
    EXPECT_EQ(result.output.find("Error"), std::string::npos) << result.output;
    // Checks that let the test go on, so that the folder gets its write permission back below and
    // its files can be removed again.
    EXPECT_EQ(Snapshot(copy), before);
    ::chmod(copy.c_str(), 0755);
}

// The clock's figures, as the report's clock has them: for a recording whose stamps go
// back 10 s at 5 s, one that pauses 3 s there, and one whose audio is stamped 10 % slow.
TEST(ProbeTest, TellsTheClocksFiguresPerTrack)
{
    TempDir dir;
    const auto exact = [](double ms) { return static_cast<std::uint32_t>(std::llround(ms)); };
    // The stamps before 5 s are raised by 10 s instead of lowering the later ones, which would
    // turn negative and wrap in the unsigned stamp. Pictures go 14960, 5000: a step of -9960 ms.
    const auto jumped = [exact](double ms) { return exact(ms >= 5000 ? ms : ms + 10000); };
    // The pictures at 4960 and 5000 ms become 4960 and 8000, a step of 3040 ms.
    const auto paused = [exact](double ms) { return exact(ms >= 5000 ? ms + 3000 : ms); };
    // Both tracks last about 10 s: 250 pictures of 40 ms, and 469 AAC frames of 1024 samples,
    // 21.33 ms each at 48 kHz.
    WriteFile(dir.File("jump.flv"),
              ClockRecording(
                  250, [&](int i) { return jumped(40.0 * i); }, 469, [&](int k) { return jumped(k * aacFrameMs48k); }));
    WriteFile(dir.File("pause.flv"),
              ClockRecording(
                  250, [&](int i) { return paused(40.0 * i); }, 469, [&](int k) { return paused(k * aacFrameMs48k); }));
    // Only the audio stamps are scaled, by 0.9; the samples still last their full time, and that
    // contradiction is what the probe has to notice.
    WriteFile(dir.File("slow.flv"), ClockRecording(
                                        250, [&](int i) { return exact(40.0 * i); }, 469,
                                        [&](int k) { return exact(k * aacFrameMs48k * 0.9); }));
    for (const std::string name : {"jump", "pause", "slow"}) {
        SCOPED_TRACE(name);
        const ProcessResult probe = RunTessaravine({"--probe", dir.File(name + ".flv")});
        ASSERT_EQ(probe.exitCode, 0) << probe.output;
        // A copy, so it outlives the parsed report; the references below point into it.
        const JsonValue clock =
            ParseJson(RunTessaravine({"--probe", "--json", dir.File(name + ".flv")}).output).At("clock");
        const JsonValue& video = clock.At("tracks").items.at(0);
        const JsonValue& audio = clock.At("tracks").items.at(1);
        // "  Stamps against samples: 9963.0 ms of stamps, 9962.7 ms of samples, 120.4 ms per hour: jitter"
        const std::size_t at = probe.output.find("  Stamps against samples: ");
        ASSERT_NE(at, std::string::npos) << probe.output;
        double stamps = 0, sampled = 0, drift = 0;
        char verdict[64] = {};
        // The last field takes the rest of the line, at most 63 characters and the closing zero of
        // the 64-byte buffer. Fewer than four fields means the line's wording has changed, and the
        // figures would be meaningless.
        ASSERT_EQ(
            std::sscanf(probe.output.c_str() + at,
                        "  Stamps against samples: %lf ms of stamps, %lf ms of samples, %lf ms per hour: %63[^\n]",
                        &stamps, &sampled, &drift, verdict),
            4);
        // The text gives one decimal, so rounding may part it from the report by up to 0.05.
        EXPECT_NEAR(stamps, std::stod(audio.At("samples.stampMs").Text()), 0.05);
        EXPECT_NEAR(sampled, std::stod(audio.At("samples.sampleMs").Text()), 0.05);
        EXPECT_NEAR(drift, std::stod(audio.At("samples.driftMsPerHour").Text()), 0.05);
        if (name == "slow") {
            EXPECT_TRUE(audio.At("samples.suspicious").boolean);
            EXPECT_STREQ(verdict, "more than jitter explains (see the warning)");
            EXPECT_NE(probe.output.find("The timestamps of the audio run 10 % slow"), std::string::npos);
        } else {
            const JsonValue& event = video.At(name == "jump" ? "jumps" : "gaps").items.at(0);
            // The size is that of the whole step between two stamps, so the usual 40 ms is part of
            // it: -9960 for the jump, 3040 for the gap.
            EXPECT_EQ(event.At("sizeMs").Integer(), name == "jump" ? -10000 + 40 : 3000 + 40);
            // A negative size brings its own sign, so only the gap needs a plus put before it.
            // Time and offset come from the report: the test shows that both outputs agree, not
            // which values are right.
            const std::string eventText = (name == "jump" ? "" : "+") + event.At("sizeMs").Text() + " ms at "
                                          + event.At("timeMs").Text() + " ms (offset " + event.At("offset").Text()
                                          + ")";
            // 250 pictures have 249 steps; one is the jump or the gap, which leaves 248 of 40 ms.
            const std::string line = name == "jump"
                                         ? "  Clock: steps 40 ms (248 times); 1 jump: " + eventText + "; no gaps\n"
                                         : "  Clock: steps 40 ms (248 times); no jumps; 1 gap: " + eventText + "\n";
            EXPECT_NE(probe.output.find(line), std::string::npos) << probe.output;
            EXPECT_STREQ(verdict, "jitter");
        }
        // The text compared ends before the drift figure, which is left unchecked.
        const std::string offset = "A/V offset: " + clock.At("avOffset.startMs").Text() + " ms at the start, "
                                   + clock.At("avOffset.endMs").Text() + " ms at the end, drift ";
        EXPECT_NE(probe.output.find(offset), std::string::npos) << probe.output;
    }
}

} // namespace
} // namespace Ravik
