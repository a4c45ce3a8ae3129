// --mkv: every packet of the Matroska file at the program's own time (the timecode files
// of the same run), read by mkvmerge without a word, decoded as ffmpeg decodes the FLV.
#include "support/Amf0Builder.h"
#include "support/BuiltFlv.h"
#include "support/Damage.h"
#include "support/EnhancedFlv.h"
#include "support/Fixtures.h"
#include "support/FlvBuilder.h"
#include "support/FlvTags.h"
#include "support/MatroskaCheck.h"
#include "support/MeasuredRun.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <cstdio>
#include <sstream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Ravik {
namespace {

using namespace Ravik::Test;
namespace fs = boost::filesystem;

// The bitexact flags keep version strings and the like out of what ffmpeg writes, so that a
// fixture depends less on the build of ffmpeg that makes it.
const std::string bitexact = " -fflags +bitexact -flags:v +bitexact -flags:a +bitexact";
// 3 s at 25 pictures a second are 75 pictures, 40 ms apart. The space at the end matters: these
// strings are joined into one command line.
const std::string video = "-f lavfi -i testsrc=size=64x48:rate=25:duration=3 ";
const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 ";
// The ultrafast preset turns B-frames off, so they are asked for here, two in a row without
// adaptation. Pictures are then stored in another order than they are shown, and the composition
// times have something to say.
const std::string h264 = "-c:v libx264 -preset ultrafast -bf 2 -g 12 -x264-params bframes=2:b-adapt=0 ";

// Many of the built cases start from this clip and change its tags in memory, so a change to its
// length or codecs reaches them too: shifts such as 3200 below count on its 3 s.
std::string AvcFixture()
{
    return GeneratedFixture("remux-h264-aac.flv", video + tone + h264 + "-c:a aac -b:a 64k" + bitexact);
}

// Callers put the audio codec into the name, so that two sets of audio arguments do not share one
// fixture file.
std::string H263Fixture(const std::string& name, const std::string& audio)
{
    return GeneratedFixture(name, video + tone + "-c:v flv " + audio + bitexact);
}

// In an AAC or AVC tag the second byte is 1 for coded data and 0 for the sequence header. The
// codec itself is not looked at, so these two are for tags known to be of those codecs; the size
// check keeps body[1] in range.
bool IsAacFrame(const FlvTag& tag) { return tag.type == 8 && tag.body.size() > 1 && tag.body[1] == 1; }
bool IsPicture(const FlvTag& tag) { return tag.type == 9 && tag.body.size() > 1 && tag.body[1] == 1; }

// Every nth audio tag left out, and the times of the audio tags kept.
std::vector<FlvTag> DropAudio(const std::vector<FlvTag>& tags, int nth, std::vector<double>& times)
{
    std::vector<FlvTag> kept;
    int audio = 0;
    for (const FlvTag& tag : tags) {
        // The count goes up for audio tags alone, because && stops before ++audio for others. With
        // nth = 7 the audio tags 7, 14, 21 and so on are left out, while pictures and script data
        // stay.
        if (tag.type == 8 && ++audio % nth == 0) {
            continue;
        }
        // The times kept show the gaps: a file whose audio was closed up over the dropped packets
        // would not match them.
        if (tag.type == 8) {
            times.push_back(tag.timestamp);
        }
        kept.push_back(tag);
    }
    return kept;
}

// A case is a recipe, not a file: make runs when the case is checked, in the directory given to
// it. The path it returns may lie outside that directory, as for samples and generated fixtures.
struct Case {
    // More than a label: CheckCase checks the decoded widths when it finds "size change" in the
    // name, and PlayersPlayTheFiles picks its cases by "frame-size change". Renaming a case can
    // change what is tested.
    std::string name;
    // Writes the FLV (or names a sample) and returns its path; fills the audio tags' times
    // where no timecode file times the audio.
    std::function<std::string(const TempDir& dir, std::vector<double>& untimedAudio)> make;
    bool decodes = false; // ffmpeg reads the FLV: its decoded streams are compared
    int files = 1;        // <stem>.mkv, <stem>.part2.mkv, ...
};

// The name matters beyond this file: the stem of the returned path is the stem of the outputs that
// CheckCase looks for.
std::string Put(const TempDir& dir, const std::string& name, const ByteVector& flv)
{
    WriteFile(dir.File(name + ".flv"), flv);
    return dir.File(name + ".flv");
}

// Building the list makes no FLV, as the fixtures are read or generated inside the lambdas. A test
// can thus go through the names and pay for the cases it picks.
std::vector<Case> BuiltCases()
{
    std::vector<Case> cases;
    // The name and the builder are captured by value, since the case outlives this call. These
    // cases share the file name built.flv and leave both untimedAudio and decodes as they are, so
    // their audio is held against the timecode files where there are any.
    const auto built = [&cases](const std::string& name, std::function<ByteVector()> flv, int files = 1) {
        cases.push_back(Case{name, [name, flv](const TempDir& dir, std::vector<double>&) { return Put(dir, "built", flv()); },
                             false, files});
    };
    built("join, second clock behind", [] { return Join({ReadFile(AvcFixture()), ReadFile(AvcFixture())}); });
    built("join, second clock ahead", [] {
        // The first clip lasts 3 s, so a shift of 100,000 ms leaves a hole of about 97 s in the
        // timestamps.
        return Join({ReadFile(AvcFixture()), FlvBuilder().Bytes(), FlvBytes(ShiftedTags(ReadFlvTags(AvcFixture()), 100000))});
    });
    built("every PreviousTagSize off by 4", [] { return WithPreviousTagSizes(ReadFile(AvcFixture()), 4, false); });
    // 0u - 500u wraps to 4,294,966,796, which is -500 as a signed 32-bit timestamp. The clip
    // begins before 0, and a tag that was at 520 ms is now at 20.
    built("negative first timestamp", [] { return FlvBytes(ShiftedTags(ReadFlvTags(AvcFixture()), 0u - 500u)); });
    built("composition times put every picture at one time", [] {
        std::vector<FlvTag> tags = ReadFlvTags(AvcFixture());
        for (FlvTag& tag : tags) {
            if (IsPicture(tag)) {
                // Timestamp plus offset comes to 1000 for each picture: a tag at 400 ms gets 600,
                // one at 1400 ms gets -400. The subtraction is done in 64 signed bits so that it
                // can go below 0; the low three bytes are then the signed 24-bit field, FF FE 70
                // for -400.
                const std::uint32_t offset = static_cast<std::uint32_t>(1000 - static_cast<std::int64_t>(tag.timestamp));
                tag.body[2] = static_cast<std::uint8_t>(offset >> 16);
                tag.body[3] = static_cast<std::uint8_t>(offset >> 8);
                tag.body[4] = static_cast<std::uint8_t>(offset);
            }
        }
        return FlvBytes(tags);
    });
    built("live capture from 5,108 s, cut mid-picture", [] {
        // Joined mid-GOP: the configurations, then from the fourth picture on.
        std::vector<FlvTag> tags;
        int pictures = 0;
        for (const FlvTag& tag : ShiftedTags(ReadFlvTags(AvcFixture()), 5108000)) {
            pictures += IsPicture(tag) ? 1 : 0;
            // The picture is counted before the test, so the first three pictures go, and with
            // them the AAC frames before the fourth. Script data and sequence headers are neither
            // picture nor AAC frame and stay wherever they are; a decoder could not start without
            // the headers.
            if (pictures >= 4 || !(IsPicture(tag) || IsAacFrame(tag))) {
                tags.push_back(tag);
            }
        }
        // The last tag has to be a picture, or the cut below would fall into an audio frame.
        while (!IsPicture(tags.back())) {
            tags.pop_back();
        }
        ByteVector flv = FlvBytes(tags);
        // The 4 bytes are the PreviousTagSize after the last tag. With a last body of 1000 bytes,
        // 504 bytes go and the first 500 of the picture are left.
        flv.resize(flv.size() - 4 - tags.back().body.size() / 2);
        return flv;
    });
    cases.push_back(Case{"Enhanced HEVC and Opus", [](const TempDir& dir, std::vector<double>&) {
                             return EnhancedClipFlv(dir.File("hevc.flv"), "hvc1", "Opus", 120);
                         }});
    cases.push_back(Case{"Enhanced AV1 and Opus", [](const TempDir& dir, std::vector<double>&) {
                             return EnhancedClipFlv(dir.File("av1.flv"), "av01", "Opus");
                         }});
    cases.push_back(Case{"Enhanced multitrack audio", [](const TempDir& dir, std::vector<double>&) {
                             // Every Opus message again as track 1 of a multitrack message.
                             std::vector<FlvTag> tags;
                             for (const FlvTag& tag : ReadFlvTags(EnhancedClipFlv(dir.File("one.flv"), "avc1", "Opus"))) {
                                 tags.push_back(tag);
                                 if (tag.type == 8) {
                                     // An Enhanced audio tag begins with one byte of format and
                                     // packet type and four of FourCC; the data after these five
                                     // is what the new message carries. The packet type, the low
                                     // four bits of the first byte, goes along, so sequence starts
                                     // are copied to track 1 as well as frames.
                                     const ByteVector data(tag.body.begin() + 5, tag.body.end());
                                     tags.push_back(FlvTag{8, tag.timestamp,
                                                           EnhancedFlv::AudioMultitrackTag(
                                                               EnhancedFlv::OneTrack, tag.body[0] & 0x0F, "Opus",
                                                               {{"", 1, data}})});
                                 }
                             }
                             return Put(dir, "multitrack", FlvBytes(tags));
                         }});
    cases.push_back(Case{"Enhanced multitrack video: HEVC and H.264", [](const TempDir& dir, std::vector<double>&) {
                             return TwoVideoTracksFlv(dir.File("two-videos.flv"));
                         }});
    cases.push_back(Case{"codec-12 HEVC", [](const TempDir& dir, std::vector<double>&) {
                             return InBandHevcFlv(dir.File("hevc12.flv"));
                         }});
    for (const auto& audio : {std::make_pair("Speex", "-c:a libspeex -ar 16000 -ac 1"),
                              std::make_pair("PCM", "-c:a pcm_s16le -ar 22050")}) {
        const std::string name = audio.first;
        const std::string fixture = "mkv-h263-" + name + ".flv";
        const std::string arguments = audio.second;
        cases.push_back(Case{name + " with dropped packets",
                             [fixture, arguments](const TempDir& dir, std::vector<double>& untimed) {
                                 // The expected times are collected while the tags are dropped, so
                                 // they are filled in when make runs, before CheckCase compares
                                 // them.
                                 return Put(dir, "dropped",
                                            FlvBytes(DropAudio(ReadFlvTags(H263Fixture(fixture, arguments)), 7, untimed)));
                             },
                             true});
    }
    for (const auto& audio : {std::make_pair("Nellymoser", "-c:a nellymoser -ar 22050 -ac 1"),
                              std::make_pair("ADPCM", "-c:a adpcm_swf -ar 22050")}) {
        const std::string fixture = std::string("mkv-h263-") + audio.first + ".flv";
        const std::string arguments = audio.second;
        cases.push_back(Case{audio.first, [fixture, arguments](const TempDir&, std::vector<double>& untimed) {
                                 const std::string path = H263Fixture(fixture, arguments);
                                 // Nothing is dropped here: the timestamps of the audio tags, as
                                 // ffmpeg wrote them, are the expected times.
                                 for (const FlvTag& tag : ReadFlvTags(path)) {
                                     if (tag.type == 8) {
                                         untimed.push_back(tag.timestamp);
                                     }
                                 }
                                 return path;
                             },
                             true});
    }
    built("a codec change: H.264, then codec-12 HEVC", [] {
        // A reconnect: new metadata and sequence header from 3.2 s on; the HEVC goes into .part2.mkv.
        std::vector<FlvTag> tags = ReadFlvTags(AvcFixture());
        // The temporary directory lives until the whole expression is done, so the HEVC tags are
        // in memory before it goes. The shift of 3200 ms puts them 200 ms after the end of the 3 s
        // clip.
        for (const FlvTag& tag : ShiftedTags(ReadFlvTags(InBandHevcFlv(TempDir().File("hevc.flv"))), 3200)) {
            tags.push_back(tag);
        }
        return FlvBytes(tags);
    }, 2);
    built("a frame-size change: H.263 64x48, then 96x64", [] {
        std::vector<FlvTag> tags = ReadFlvTags(H263Fixture("remux-h263-mp3.flv", "-c:a libmp3lame -b:a 64k"));
        const std::vector<FlvTag> large = ReadFlvTags(GeneratedFixture(
            "remux-h263-96x64.flv", "-f lavfi -i testsrc=size=96x64:rate=25:duration=2 -c:v flv" + bitexact));
        for (const FlvTag& tag : ShiftedTags(large, 3200)) {
            // The audio and metadata of the larger clip are left out. H.263 has no sequence header
            // and gives the size in its picture headers, so the change shows in the pictures
            // alone, and one file is expected to hold both sizes.
            if (tag.type == 9) {
                tags.push_back(tag);
            }
        }
        return FlvBytes(tags);
    });
    // H.264 whose new sequence header brings the new size: its parameter sets go in band,
    // and mpv, VLC and GStreamer (PlayersPlayTheFiles) decode both sizes from one file.
    cases.push_back(Case{"a frame-size change: H.264 64x48, then 96x64", [](const TempDir& dir, std::vector<double>&) {
                             std::vector<FlvTag> tags = ReadFlvTags(AvcFixture());
                             const std::vector<FlvTag> large = ReadFlvTags(GeneratedFixture(
                                 "remux-h264-96x64.flv",
                                 "-f lavfi -i testsrc=size=96x64:rate=25:duration=2 " + h264 + bitexact));
                             for (const FlvTag& tag : ShiftedTags(large, 3200)) {
                                 // The test is on the tag type and not IsPicture, because the
                                 // sequence header must come along: the new pictures cannot be
                                 // decoded with the parameter sets of the old size.
                                 if (tag.type == 9) {
                                     tags.push_back(tag);
                                 }
                             }
                             return Put(dir, "resized", FlvBytes(tags));
                         },
                         true});
    // The FourCC is part of the file name as well, since PlayersPlayTheFiles makes these four in
    // one directory.
    for (const std::string fourCC : {"hvc1", "av01", "vp09", "vp08"}) {
        cases.push_back(Case{"a frame-size change: Enhanced " + fourCC + " 176x144, then 96x64",
                             [fourCC](const TempDir& dir, std::vector<double>&) {
                                 return ResizedEnhancedFlv(dir.File("resized-" + fourCC + ".flv"), fourCC);
                             }});
    }
    // ffmpeg's Screen Video decoder drops the frames of another size than the first: the new size begins .part2.mkv.
    built("a Screen Video size change: 64x48, then 96x64", [] {
        std::vector<FlvTag> tags = ReadFlvTags(GeneratedFixture(
            "remux-flashsv-64x48.flv", "-f lavfi -i testsrc=size=64x48:rate=10:duration=2 -c:v flashsv -g 5" + bitexact));
        // The first clip ends at 2 s and the second starts at 2.5 s. Its tags are all taken over,
        // script data included, unlike in the H.263 and H.264 cases.
        for (const FlvTag& tag : ShiftedTags(ReadFlvTags(GeneratedFixture(
                                                 "remux-flashsv-96x64.flv", "-f lavfi -i testsrc=size=96x64:rate=10:"
                                                                            "duration=2 -c:v flashsv -g 5" + bitexact)),
                                             2500)) {
            tags.push_back(tag);
        }
        return FlvBytes(tags);
    }, 2);
    built("a damaged recording", [] { return DamageTable(BuiltRecording(7), 7).front().damaged; });
    built("onTextData", [] {
        std::vector<FlvTag> tags = ReadFlvTags(AvcFixture());
        for (const std::uint32_t time : {500u, 1500u}) {
            // The tag goes in before the first one at or after its time, which keeps the
            // timestamps in order. The place is looked up anew for each text, as an insertion
            // invalidates iterators into the vector.
            const auto at = std::find_if(tags.begin(), tags.end(), [time](const FlvTag& tag) { return tag.timestamp >= time; });
            tags.insert(at, FlvTag{18, time,
                                   Amf0::ScriptBody("onTextData", {Amf0::Object({{"text", Amf0::String("Line " + std::to_string(time))}})})});
        }
        return FlvBytes(tags);
    });
    return cases;
}

std::vector<Case> SampleCases()
{
    std::vector<Case> cases;
    for (const std::string& sample : SampleFiles()) {
        cases.push_back(Case{fs::path(sample).filename().string(),
                             [sample](const TempDir&, std::vector<double>&) { return sample; },
                             !HasEnhancedTags(ReadFlvTags(sample))});
    }
    return cases;
}

std::vector<double> Lines(const std::string& folder, const std::function<bool(const std::string&)>& take)
{
    // The lines of several files become one sorted list, as a run may write more than one timecode
    // file of a kind, for parts or tracks. The caller chooses the files by name.
    std::vector<double> all;
    for (const std::string& name : ListDirectory(folder)) {
        if (take(name)) {
            const std::vector<double> lines = TimecodeLines(folder + "/" + name);
            all.insert(all.end(), lines.begin(), lines.end());
        }
    }
    std::sort(all.begin(), all.end());
    return all;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    // The size is compared first: for a text shorter than the ending the subtraction would wrap,
    // and compare would throw for a position past the end.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Where every time of the file moved to (0 unless the earliest was before 0).
double ShiftOf(const std::string& output)
{
    // No std::regex: GCC 12 warns inside it with the sanitizers, and CI builds with -Werror.
    const std::string before = "starts ";
    // The word may occur elsewhere in the output, so the search goes on until a number and "ms"
    // follow it: "starts 500 ms later" gives 500. The width in %3s leaves room for the terminator
    // in unit.
    for (std::size_t at = output.find(before); at != std::string::npos; at = output.find(before, at + 1)) {
        double ms = 0;
        char unit[4] = {};
        if (std::sscanf(output.c_str() + at + before.size(), "%lf %3s later", &ms, unit) == 2
            && std::string(unit) == "ms") {
            return ms;
        }
    }
    return 0.0;
}

// Takes the shift off the container's times and compares both lists in order of time, not of
// storage: with B-frames, packets may be stored as 0, 120, 40, 80 ms. What is checked is that the
// two hold the same times, equally often.
void ExpectTimes(std::vector<double> actual, double shift, std::vector<double> expected, const std::string& what)
{
    for (double& time : actual) {
        time = std::max(time - shift, 0.0); // the timecode files write a time before 0 as 0
    }
    std::sort(actual.begin(), actual.end());
    std::sort(expected.begin(), expected.end());
    // Returns from this function if the counts differ, so the loop cannot read past the end of
    // expected; the caller goes on with its other checks.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    int wrong = 0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        // Half a millisecond leaves room for times rounded to whole milliseconds. The first five
        // wrong times are printed and the rest only counted: 40 of them give five messages and a
        // final 40.
        if (std::fabs(actual[i] - expected[i]) > 0.5 && ++wrong <= 5) {
            ADD_FAILURE() << what << " " << i << ": " << actual[i] << " ms, the program's time " << expected[i];
        }
    }
    EXPECT_EQ(wrong, 0) << what;
}

// Makes the case's FLV, runs the program once for the containers and the timecode files, and holds
// one against the other. The packets of all parts are gathered first, because the timecode files
// are likewise read as one list.
void CheckCase(const Case& c)
{
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<double> untimedAudio;
    const std::string flv = c.make(dir, untimedAudio);
    // The outputs get a folder of their own, and Lines reads just that one.
    const std::string out = dir.File("out");
    fs::create_directory(out);
    const ProcessResult run = RunTessaravine({"--mkv", "-v", "-a", "-t", "-o", "-d", out, flv});
    // A failed ASSERT leaves this function and not the test that loops over the cases, so the next
    // case still runs.
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string stem = fs::path(flv).stem().string();
    const std::string mkv = out + "/" + stem + ".mkv";
    ASSERT_TRUE(FileExists(mkv)) << run.output;

    // The parts a codec change begins hold the rest of the tracks.
    const auto partPath = [&](int part) {
        return part == 1 ? mkv : out + "/" + stem + ".part" + std::to_string(part) + ".mkv";
    };
    MatroskaProbe probe;
    std::vector<std::string> widths; // of the decoded pictures
    int files = 0;
    // The loop ends at the first number without a file, so a gap in the numbering shows as too few
    // files. For files = 2 there must be <stem>.mkv and .part2.mkv, and no .part3.mkv.
    for (int part = 1; FileExists(partPath(part)); ++part, ++files) {
        const MatroskaProbe file = ProbeMatroska(partPath(part));
        EXPECT_TRUE(file.mkvmergeProblems.empty()) << part << ": " << ::testing::PrintToString(file.mkvmergeProblems);
        EXPECT_EQ(file.probeErrors, "") << part;
        probe.video.insert(probe.video.end(), file.video.begin(), file.video.end());
        probe.audio.insert(probe.audio.end(), file.audio.begin(), file.audio.end());
        // ffprobe's decoder gives every picture: in both sizes, in one file or in parts.
        std::istringstream frames(RunShell("ffprobe -v error -select_streams v:0 -show_entries frame=width "
                                           "-of default=nw=1 " + ShellQuote(partPath(part))).output);
        for (std::string line; std::getline(frames, line);) {
            if (line.compare(0, 6, "width=") == 0) {
                widths.push_back(line);
            }
        }
    }
    EXPECT_EQ(files, c.files);
    const double shift = ShiftOf(run.output);
    // An audio timecode file ends in .txt too, so it has to be shut out by name from the pictures'
    // times.
    ExpectTimes(probe.video, shift,
                Lines(out, [](const std::string& name) { return EndsWith(name, ".txt") && !EndsWith(name, ".audio.txt"); }),
                "picture");
    const std::vector<double> timedAudio = Lines(out, [](const std::string& name) { return EndsWith(name, ".audio.txt"); });
    // Times collected by the case come first, then the audio timecode files. With neither, the
    // recording has no audio times to compare and the audio is passed over.
    if (!untimedAudio.empty()) {
        ExpectTimes(probe.audio, shift, untimedAudio, "audio packet");
    } else if (!timedAudio.empty()) {
        // One block per tag: an MP3 or AC-3 tag of several frames has a line per frame.
        std::vector<double> blockTimes;
        for (const double time : probe.audio) {
            const double mine = std::max(time - shift, 0.0);
            const auto near = std::lower_bound(timedAudio.begin(), timedAudio.end(), mine - 0.5);
            EXPECT_TRUE(near != timedAudio.end() && std::fabs(*near - mine) <= 0.5) << "audio packet at " << time;
        }
        // Without packets the loop above would check nothing and pass.
        EXPECT_FALSE(probe.audio.empty());
    }
    if (c.name.find("size change") != std::string::npos) {
        // As many decoded pictures as packets: a decoder that drops those of the second size is
        // noticed here. The two widths, 64 and 96 for instance, show that both sizes really came
        // out.
        EXPECT_EQ(widths.size(), probe.video.size()) << "pictures ffprobe decodes";
        EXPECT_EQ(std::set<std::string>(widths.begin(), widths.end()).size(), 2u) << "widths";
    }
    if (c.decodes) {
        for (const char* stream : {"v:0", "a:0"}) {
            // This asks whether the FLV has such a stream: ffprobe prints an index if so and
            // nothing otherwise, and a recording without audio then skips the comparison.
            const std::string frames = RunShell("ffprobe -v error -select_streams " + std::string(stream)
                                                + " -show_entries stream=index -of csv=p=0 " + ShellQuote(flv))
                                           .output;
            if (!frames.empty()) {
                // With passthrough ffmpeg neither repeats nor drops pictures to reach a constant
                // rate, which would change the hash over gaps. The first file alone is decoded, so
                // decodes belongs to cases with one file.
                EXPECT_EQ(DecodedMd5(mkv, stream, "-fps_mode passthrough"), DecodedMd5(flv, stream, "-fps_mode passthrough"))
                    << stream;
            }
        }
    }
}

TEST(MatroskaOutputTest, BuiltRecordingsKeepTheProgramsTimes)
{
    for (const Case& c : BuiltCases()) {
        CheckCase(c);
    }
}

TEST(MatroskaOutputTest, SharedSamplesKeepTheProgramsTimes)
{
    REQUIRE_SAMPLES(samples);
    for (const Case& c : SampleCases()) {
        CheckCase(c);
    }
}

// The times of "CHAPTER01=00:00:01.000" lines (Clock::chapter) or of the start or the end of
// "00:00:00,500 --> 00:00:01,500" lines, in ms.
enum class Clock { chapter, cueStart, cueEnd };
std::vector<double> ClockTimes(const std::string& text, Clock which)
{
    // A line that does not fit the chosen form is passed over, so a whole chapter or subtitle file
    // can be given as it is.
    std::vector<double> times;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        int n = 0;
        unsigned h[2] = {}, m[2] = {}, sec[2] = {}, ms[2] = {};
        char name[9] = {};
        if (which == Clock::chapter) {
            // %*u skips the chapter's number without counting it, and %1[=] insists on the equals
            // sign right after it. In "CHAPTER01NAME=..." an N stands there, so the name lines
            // fall short of the five conversions.
            if (std::sscanf(line.c_str(), "CHAPTER%*u%1[=]%u:%u:%u.%u", name, h, m, sec, ms) == 5) {
                n = 1;
            }
        } else if (std::sscanf(line.c_str(), "%u:%u:%u,%u --> %u:%u:%u,%u", h, m, sec, ms, h + 1, m + 1, sec + 1,
                               ms + 1)
                   == 8) {
            // Both clocks of a cue line are read into the two halves of the arrays, and n says
            // which to take: 1 for the start, 2 for the end.
            n = which == Clock::cueStart ? 1 : 2;
        }
        if (n != 0) {
            const int i = n - 1;
            // 00:00:01,500 becomes ((0 * 60 + 0) * 60 + 1) * 1000 + 500 = 1500.
            times.push_back(((h[i] * 60.0 + m[i]) * 60 + sec[i]) * 1000 + ms[i]);
        }
    }
    return times;
}

// The cue points, the timed text and the metadata of the script data: chapters, a subtitle
// track and tags, at the times the -m files of the same run give them.
TEST(MatroskaOutputTest, ScriptDataBecomesChaptersSubtitlesAndTags)
{
    using namespace Amf0;
    std::vector<FlvTag> tags = ReadFlvTags(AvcFixture());
    // The script tags ffmpeg wrote are taken out first, so that the title and the tags checked
    // below come from the metadata inserted here.
    tags.erase(std::remove_if(tags.begin(), tags.end(), [](const FlvTag& tag) { return tag.type == 18; }), tags.end());
    const auto insert = [&tags](std::uint32_t time, const ByteVector& body) {
        // Strictly greater: the script tag goes behind the tags that share its time. The metadata
        // at 0 thus follows what the clip has at 0.
        const auto at = std::find_if(tags.begin(), tags.end(), [time](const FlvTag& tag) { return tag.timestamp > time; });
        tags.insert(at, FlvTag{18, time, body});
    };
    insert(0, ScriptBody("onMetaData",
                         {EcmaArray({{"title", String("A title")},
                                     {"creator", String("A recorder")},
                                     {"audioTrackIdInfoMap", Object({{"0", Object({{"name", String("Commentary")},
                                                                                   {"language", String("fra")}})}})}})}));
    for (const std::uint32_t time : {1000u, 2000u}) {
        // The cue point's own time is in seconds and agrees with its tag: 1000 ms and 1.0.
        insert(time, ScriptBody("onCuePoint", {Object({{"name", String("Scene " + std::to_string(time))},
                                                       {"type", String("navigation")}, {"time", Number(time / 1000.0)}})}));
    }
    insert(400, ScriptBody("onTextData", {Object({{"text", String("First")}})}));
    insert(1200, ScriptBody("onCaption", {Object({{"text", String("Second\r\nline")}})}));
    // The empty text makes no subtitle of its own, so these four messages are expected to give
    // three cues.
    insert(1700, ScriptBody("onTextData", {Object({{"text", String("")}})}));
    insert(2500, ScriptBody("onTextData", {Object({{"text", String("Last")}})}));
    TempDir dir;
    WriteFile(dir.File("script.flv"), FlvBytes(tags));
    const ProcessResult run = RunTessaravine({"--mkv", "-m", "-o", "-d", dir.Path(), dir.File("script.flv")});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const MatroskaProbe probe = ProbeMatroska(dir.File("script.mkv"));
    EXPECT_TRUE(probe.mkvmergeProblems.empty()) << ::testing::PrintToString(probe.mkvmergeProblems);
    const std::string chapters = ReadText(dir.File("script.chapters.txt"));
    EXPECT_EQ(probe.chapterStarts, ClockTimes(chapters, Clock::chapter));
    EXPECT_EQ(probe.chapterTitles, (std::vector<std::string>{"Scene 1000", "Scene 2000"}));

    const std::string srt = ReadText(dir.File("script.srt"));
    const std::vector<double> starts = ClockTimes(srt, Clock::cueStart);
    const std::vector<double> ends = ClockTimes(srt, Clock::cueEnd);
    // Must hold before the loop below, which takes an end for each start.
    ASSERT_EQ(starts.size(), 3u) << srt;
    EXPECT_EQ(probe.subtitle, starts);
    std::vector<double> durations;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        durations.push_back(ends[i] - starts[i]);
    }
    EXPECT_EQ(probe.subtitleDurations, durations);
    const std::string text = RunShell("ffmpeg -v error -i " + ShellQuote(dir.File("script.mkv")) + " -map 0:s -f srt -").output;
    // The caption of two lines has to come back as one cue with its line break.
    EXPECT_NE(text.find("Second\r\nline"), std::string::npos) << text;

    // The title as the segment's, the rest as tags of the whole file.
    const std::string format = RunShell("ffprobe -v error -show_format " + ShellQuote(dir.File("script.mkv"))).output;
    EXPECT_NE(format.find("TAG:TITLE=A title\n"), std::string::npos) << format;
    EXPECT_NE(format.find("TAG:ENCODER=A recorder\n"), std::string::npos) << format;
    // The track's name and language from the metadata's track information.
    const std::string audio = RunShell("ffprobe -v error -select_streams a -show_entries stream_tags=title,language -of csv=p=0 "
                                       + ShellQuote(dir.File("script.mkv"))).output;
    // Asked for title and language, ffprobe prints them in the order it has the tags, so the
    // language comes first. The entry "0" of the metadata's map is what names this audio track.
    EXPECT_EQ(audio, "fra,Commentary\n");
}

// Under AddressSanitizer the peak memory is mostly the sanitizer's own: the bound is
// checked in the ordinary build only, on fewer points.
#if defined(__SANITIZE_ADDRESS__)
const bool memoryMeasured = false;
#else
const bool memoryMeasured = true;
#endif

// Hundreds of thousands of cue points are chapters without their cost in memory: events
// first (the chapters until the first navigation point), then navigation points among
// events; every navigation point is a chapter at the time the .chapters.txt gives it.
TEST(MatroskaOutputTest, ManyCuePointsAreChaptersInBoundedMemory)
{
    using namespace Amf0;
    // Both counts are even multiples of 1000, and the expected indexes and names below rest on
    // that: i and i - events have the same remainder for 2 and for 1000.
    const std::uint32_t events = memoryMeasured ? 200000 : 20000;
    const std::uint32_t mixed = memoryMeasured ? 400000 : 40000;
    const ByteVector frame = {0x00, 0x00, 0x06, 2, 3, 0, 0, 0};
    FlvBuilder flv;
    flv.Video(0x14, frame, 0);
    for (std::uint32_t i = 0; i < events + mixed; ++i) {
        // From events on, the odd i are navigation points: events + 1, events + 3 and so on, which
        // makes mixed / 2 of them.
        const bool navigation = i >= events && i % 2 == 1;
        // Some navigation points without a name: they are called after their number.
        const std::string name = navigation && i % 1000 == 1 ? "" : "c" + std::to_string(i);
        // These cue points carry no time of their own, so the tag's timestamp, i ms, is what the
        // chapter's start is compared with.
        flv.Tag(18, i, ScriptBody("onCuePoint", {Object({{"name", String(name)},
                                                          {"type", String(navigation ? "navigation" : "event")}})}));
    }
    flv.Video(0x14, frame, events + mixed);
    TempDir dir;
    WriteFile(dir.File("cues.flv"), flv.Bytes());
    const MeasuredResult run =
        RunMeasured(TESSARAVINE_EXECUTABLE, {"--mkv", "-m", "-o", "-d", dir.Path(), dir.File("cues.flv")}, 300);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    if (memoryMeasured) {
        // 64 MiB for 600,000 cue points are about 112 bytes a point, the program itself included:
        // keeping each point as an object with its strings would soon go over it.
        EXPECT_LT(run.maxResidentBytes, 64l << 20);
    }
    const MatroskaProbe probe = ProbeMatroska(dir.File("cues.mkv"));
    EXPECT_TRUE(probe.mkvmergeProblems.empty()) << ::testing::PrintToString(probe.mkvmergeProblems);
    // ffprobe gives seconds: whole milliseconds compared.
    const auto whole = [](const std::vector<double>& times) {
        std::vector<long> rounded;
        for (const double time : times) {
            // A start of 200.001 s may come out as a hair less than 200,001 ms; rounding instead
            // of cutting off keeps it from losing a millisecond.
            rounded.push_back(std::lround(time));
        }
        return rounded;
    };
    const std::vector<long> starts = whole(probe.chapterStarts);
    // Comes before front() and back(), which need a list that is not empty.
    ASSERT_EQ(starts.size(), mixed / 2);
    EXPECT_EQ(starts, whole(ClockTimes(ReadText(dir.File("cues.chapters.txt")), Clock::chapter)));
    EXPECT_EQ(starts.front(), events + 1);
    EXPECT_EQ(starts.back(), events + mixed - 1);
    ASSERT_EQ(probe.chapterTitles.size(), mixed / 2);
    // The second navigation point is i = events + 3, with 200,000 events "c200003".
    EXPECT_EQ(probe.chapterTitles[1], "c" + std::to_string(events + 3));
    EXPECT_EQ(probe.chapterTitles.back(), "c" + std::to_string(events + mixed - 1));
    // events is a multiple of 1000: the first navigation point and every 500th after it.
    EXPECT_EQ(probe.chapterTitles[0], "Chapter 1");
    // Index 500 is i = events + 2 * 500 + 1 = events + 1001, whose remainder for 1000 is 1, so it
    // has no name. The number counts navigation points from 1, named ones included.
    EXPECT_EQ(probe.chapterTitles[500], "Chapter 501");
}

// From a pipe, the file being written already holds every cluster that is complete: ffprobe
// reads its packets while the program waits for more of the stream.
TEST(MatroskaOutputTest, TheFileBeingWrittenPlaysUpToItsLastCluster)
{
    const ByteVector flv = ReadFile(AvcFixture());
    TempDir dir;
    StartedChild child = StartChild(TESSARAVINE_EXECUTABLE, {"--mkv", "-o", "--name", "live", "-d", dir.Path(), "-"});
    // Two thirds of the stream, and the pipe stays open after it: the program cannot take this for
    // the end and has to wait.
    const std::size_t half = flv.size() * 2 / 3;
    for (std::size_t sent = 0; sent < half;) {
        // A pipe may take less than it is offered, so the loop goes on from what was really
        // written.
        const ssize_t written = ::write(child.toChild, flv.data() + sent, half - sent);
        ASSERT_GT(written, 0);
        sent += static_cast<std::size_t>(written);
    }
    std::vector<double> seen;
    // Up to 100 tries 0.1 s apart, as the time at which the first cluster is on disk is not known
    // to the test.
    for (int tries = 0; tries < 100 && seen.empty(); ++tries) {
        ::usleep(100000);
        for (const std::string& name : ListDirectory(dir.Path())) {
            // While it is written the file has a temporary name that contains the final one, so
            // the name is searched for and not compared.
            if (name.find("live.mkv") != std::string::npos) {
                seen = ProbeMatroska(dir.File(name)).video;
            }
        }
    }
    EXPECT_FALSE(seen.empty()) << "no picture in the file being written";
    ::close(child.toChild);
    // The input is closed first: the program ends when its input does, and reading its output to
    // the end before that would leave both waiting. The last third is not sent at all, so the exit
    // code of 0 is for a stream that just stops.
    const std::string output = ReadToEnd(child.fromChild);
    ::close(child.fromChild);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    const MatroskaProbe whole = ProbeMatroska(dir.File("live.mkv"));
    EXPECT_TRUE(whole.mkvmergeProblems.empty());
    // What was there is the start of the whole file.
    ASSERT_LT(seen.size(), whole.video.size());
    EXPECT_TRUE(std::equal(seen.begin(), seen.end(), whole.video.begin()));
}

// mpv, VLC and GStreamer play the files through (GStreamer has no Screen Video decoder).
TEST(MatroskaOutputTest, PlayersPlayTheFiles)
{
    TempDir dir;
    ::chmod(dir.Path().c_str(), 0755);
    std::vector<std::string> sources = {AvcFixture(), EnhancedClipFlv(dir.File("av1.flv"), "av01", "Opus"),
                                        H263Fixture("mkv-h263-Speex.flv", "-c:a libspeex -ar 16000 -ac 1")};
    for (const Case& c : BuiltCases()) {
        // These cases share one directory here, so their FLVs need different names. One of those
        // picked comes from built and is called built.flv; a second would overwrite it before it
        // is played.
        if (c.name.find("frame-size change") != std::string::npos) {
            std::vector<double> unused;
            sources.push_back(c.make(dir, unused));
        }
    }
    const std::string samples = SamplesDirectory();
    // Without the samples the test runs on the generated sources alone.
    if (!samples.empty()) {
        sources.push_back(samples + "/vp6alpha-mp3-22k-onxmp-talkingheads.flv");
    }
    const std::string home = dir.File("vlc-home");
    fs::create_directories(home);
    ::chmod(home.c_str(), 0777);
    // VLC refuses to run as root, so it then runs as nobody. That user needs to enter the
    // directory, read the .mkv and write to a home, which is what the chmod calls here are for.
    const std::string asUser = ::geteuid() == 0 ? "runuser -u nobody -- " : "";
    for (const std::string& source : sources) {
        SCOPED_TRACE(source);
        // The name comes from the source's stem, so sources need stems that differ.
        const std::string mkv = dir.File(fs::path(source).stem().string() + ".mkv");
        const ProcessResult run = RunTessaravine({"--mkv", "-o", "-d", dir.Path(), source});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        ::chmod(mkv.c_str(), 0644);
        // Untimed playback into null outputs runs as fast as the file decodes. A player that hangs
        // is ended by timeout, whose exit code 124 fails the check; with messages limited to
        // errors, any output at all is a failure.
        const ProcessResult mpv = RunShell("timeout 60 mpv --no-config --vo=null --ao=null --untimed --ao-null-untimed "
                                           "--msg-level=all=error " + ShellQuote(mkv) + " 2>&1");
        EXPECT_EQ(mpv.exitCode, 0) << mpv.output;
        EXPECT_EQ(mpv.output, "");
        // playbin takes every stream: decodebin ! fakesink would leave all but one unlinked,
        // and the demuxer then waits on the others (for ffmpeg's own Matroska files too).
        const ProcessResult gst = RunShell("timeout 60 gst-launch-1.0 -q playbin " + ShellQuote("uri=file://" + mkv)
                                           + " video-sink=fakesink audio-sink=fakesink 2>&1");
        EXPECT_EQ(gst.exitCode, 0) << gst.output;
        EXPECT_EQ(gst.output.find("ERROR"), std::string::npos) << gst.output;
        const ProcessResult vlc = RunShell("timeout 60 " + asUser + "env HOME=" + ShellQuote(home)
                                           + " cvlc -I dummy --no-dbus --play-and-exit --vout=dummy --aout=dummy"
                                             " --rate=30 -v " + ShellQuote(mkv) + " 2>&1");
        EXPECT_EQ(vlc.exitCode, 0) << vlc.output;
        // VLC can end with 0 although a track was not decoded, so its messages are searched as
        // well; -v is there to have the warnings printed.
        for (const char* problem : {"no suitable decoder", "decoder error", "discarded"}) {
            EXPECT_EQ(vlc.output.find(problem), std::string::npos) << problem << "\n" << vlc.output;
        }
    }
}

} // namespace
} // namespace Ravik
