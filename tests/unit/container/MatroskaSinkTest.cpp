/*
 * Drives a MatroskaSink through real files in a temporary directory and parses what it wrote. Sink
 * ties the directory, the warnings and the sink together, and its Open starts a track from a
 * legacy FLV codec id. Frame and Text supply the media and the script tags. Output files are read
 * back after the sink's Finish, since the checks need complete elements. One test checks the times
 * and durations of subtitle cues, the other where a codec change splits the output.
 */
#include "container/MatroskaSink.h"

#include "container/MatroskaIds.h"
#include "flv/Amf0Reader.h"
#include "support/FlvBuilder.h"
#include "support/MatroskaDump.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace Ravik {
namespace {

using Ravik::Test::EbmlElement;

// Wraps the text as one AMF object with a string property "text", the only value of an onTextData
// tag. An empty string still gives the property, which is how a test ends a cue.
ScriptTag Text(const std::string& text)
{
    AmfValue object;
    object.type = AmfValue::Type::object;
    AmfValue value;
    value.type = AmfValue::Type::string;
    value.text = text;
    object.properties.emplace_back("text", value);
    ScriptTag tag;
    tag.name = "onTextData";
    tag.values.push_back(object);
    return tag;
}

struct Sink {
    // Declared before the sink because members are destroyed in reverse: the sink goes first,
    // while the directory its path callback uses still exists. The callback captures this, so a
    // Sink must stay where it was built.
    Ravik::Test::TempDir dir;
    std::vector<std::string> warnings;
    MatroskaSink sink{[this](const std::string& suffix) { return dir.File("out" + suffix); }, warnings};

    std::unique_ptr<ITrackOutput> Open(TrackKind kind, int code, std::uint8_t legacyByte, int segment = 1)
    {
        const Codec* codec = FindLegacyCodec(kind, code);
        EXPECT_NE(codec, nullptr);
        return sink.OpenTrack(TrackStart{kind, *codec, 0, "", segment, false, legacyByte, "audio"});
    }
};

void Frame(ITrackOutput& output, std::int64_t time)
{
    const ByteVector samples(32, 0x11);
    MediaFrame frame;
    frame.data = samples;
    frame.decodeTime = frame.presentationTime = time;
    frame.key = true;
    output.WriteFrame(frame);
}

// The subtitle track's cues last until the next text, at most 5 s (a cue that long is
// written once the frames pass its end); texts of one time are one cue; an empty text
// only ends the cue before it.
TEST(MatroskaSinkTest, TimedTextBecomesCuesWithTheSrtDurations)
{
    Sink run;
    std::unique_ptr<ITrackOutput> audio = run.Open(TrackKind::audio, 3, 0x3E); // PCM 44.1 kHz 16-bit mono
    ASSERT_NE(audio, nullptr);
    // Each text goes in before the audio frame of its own time. A and B last from 1000 to 2000,
    // and C would end at 8000, which the frames up to 9000 pass.
    for (std::int64_t time = 0; time <= 9000; time += 100) {
        if (time == 1000) {
            run.sink.WriteScriptTag(Text("A"), 1000);
            run.sink.WriteScriptTag(Text("B"), 1000);
        } else if (time == 2000) {
            run.sink.WriteScriptTag(Text(""), 2000);
        } else if (time == 3000) {
            run.sink.WriteScriptTag(Text("C"), 3000);
        }
        Frame(*audio, time);
    }
    audio->Finish(TrackEnd());
    run.sink.Finish();

    const ByteVector file = Ravik::Test::ReadFile(run.dir.File("out.mkv"));
    const std::vector<EbmlElement> top = Ravik::Test::ReadEbml(file);
    ASSERT_EQ(top.size(), 2u);
    std::vector<Ravik::Test::MatroskaBlock> cues;
    for (const auto& block : Ravik::Test::MatroskaBlocks(file, top[1])) {
        // The audio was opened first and has track 1, so this leaves just the subtitle blocks.
        if (block.track == 2) {
            cues.push_back(block);
        }
    }
    ASSERT_EQ(cues.size(), 2u);
    EXPECT_EQ(cues[0].time, 1000u);
    EXPECT_EQ(cues[0].duration, 1000);
    EXPECT_EQ(cues[0].data, StringToBytes("A\nB"));
    EXPECT_EQ(cues[1].time, 3000u);
    EXPECT_EQ(cues[1].duration, 5000);
    EXPECT_EQ(cues[1].data, StringToBytes("C"));
}

// Another codec ends the file; every track goes on in .part2.mkv. A new segment of the same
// codec and layout stays in the track.
TEST(MatroskaSinkTest, ACodecChangeBeginsTheNextPart)
{
    Sink run;
    std::unique_ptr<ITrackOutput> first = run.Open(TrackKind::audio, 3, 0x3E);
    Frame(*first, 0);
    // Only the segment number differs from the first call, so the file count must stay at one.
    std::unique_ptr<ITrackOutput> same = run.Open(TrackKind::audio, 3, 0x3E, 2);
    Frame(*same, 100);
    EXPECT_EQ(run.sink.Files().size(), 1u);
    std::unique_ptr<ITrackOutput> other = run.Open(TrackKind::audio, 7, 0x72, 3); // G.711 A-law
    Frame(*other, 200);
    run.sink.Finish();
    ASSERT_EQ(run.sink.Files().size(), 2u);
    EXPECT_EQ(run.sink.Files()[1].path, run.dir.File("out.part2.mkv"));
    for (const char* name : {"out.mkv", "out.part2.mkv"}) {
        const ByteVector file = Ravik::Test::ReadFile(run.dir.File(name));
        const auto top = Ravik::Test::ReadEbml(file);
        const auto entries = top.at(1).Child(MatroskaIds::tracks)->Children(MatroskaIds::trackEntry);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(Ravik::Test::EbmlString(file, *entries[0]->Child(MatroskaIds::codecId)),
                  std::string(name) == "out.mkv" ? "A_PCM/INT/LIT" : "A_MS/ACM");
        // The frames at 0 and 100 belong to the first part, the one at 200 to the second.
        EXPECT_EQ(Ravik::Test::MatroskaBlocks(file, top.at(1)).size(), std::string(name) == "out.mkv" ? 2u : 1u);
    }
}

} // namespace
} // namespace Ravik
