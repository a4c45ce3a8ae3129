// The router hands each track's configuration, frames and end to every output the run's
// sinks give it, at the track's start and again at each new segment: a second kind of
// output needs nothing of the tracks but the interface.
#include "demux/TrackRouter.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Ravik {
namespace {

using Test::TempDir;

// Writes down every call it gets, one line each.
class RecordingSink : public IOutputSink {
public:
    // Public so that the test can read it after the router is gone. The outputs write into it
    // through a reference, so the sink has to outlive them.
    std::vector<std::string> log;

    std::unique_ptr<ITrackOutput> OpenTrack(const TrackStart& start) override
    {
        const std::string name = start.kind == TrackKind::video ? "video" : "audio";
        log.push_back("open " + name + " " + start.codec.name + " segment " + std::to_string(start.segment) + " '"
                      + start.stream + "'");
        // All outputs share the sink's one log, so lines of video and audio stand in the order of
        // the calls across tracks.
        return std::make_unique<Output>(log, name);
    }
    void Finish() override { log.push_back("sink finish"); }

private:
    class Output : public ITrackOutput {
    public:
        // In the initializer list the name before the parentheses is the member and the one inside
        // is the parameter, so log(log) binds the reference to the sink's vector.
        Output(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
        void WriteConfiguration(ByteSpan record) override
        {
            log.push_back(name + " configuration of " + std::to_string(record.size()));
        }
        void WriteFrame(const MediaFrame& frame) override
        {
            // Decode time comes before the slash, presentation time after it: decode time 0 with
            // composition time 40 reads "0/40".
            log.push_back(name + " frame of " + std::to_string(frame.data.size()) + " at "
                          + std::to_string(frame.decodeTime) + "/" + std::to_string(frame.presentationTime)
                          + (frame.key ? " key" : ""));
        }
        void Finish(const TrackEnd& end) override
        {
            // The average frame rate is written for video alone, so an audio line stays free of a
            // figure this test does not check.
            log.push_back(name + " finish"
                          + (name == "video" ? " at " + std::to_string(end.averageFrameRate.numerator) + "/"
                                                   + std::to_string(end.averageFrameRate.denominator)
                                             : ""));
        }

    private:
        std::vector<std::string>& log;
        const std::string name;
    };
};

TEST(TrackRouterTest, EveryOutputOfASinkGetsItsTracksFramesSegmentsAndEnd)
{
    TempDir dir;
    std::vector<std::string> warnings;
    OutputFiles outputs{dir.File("clip.flv"), dir.Path(), [](const std::string&) { return true; }, warnings};
    RecoveryLog recovery;
    Timeline timeline;
    // Declared outside the inner block, so the sink is still alive when the router is destroyed
    // and its log can be read afterwards.
    RecordingSink sink;
    {
        TrackRouter router(outputs, warnings, recovery, timeline, TrackRouter::Extract{true, true, false}, {&sink});
        // The packet type and the three time bytes are header: 9 bytes leave the 5 the log names
        // as the configuration.
        const std::uint8_t avcRecord[] = {0, 0, 0, 0, 1, 0x64, 0, 0x1F, 0xFF};   // packet type, time, avcC start
        const std::uint8_t idrPicture[] = {1, 0, 0, 40, 0, 0, 0, 2, 0x65, 0x88}; // composition time 40, one IDR unit
        const std::uint8_t aacConfig[] = {0, 0x12, 0x10};
        const std::uint8_t aacFrame[] = {1, 0x21, 0x10, 0x05};
        // The header bytes set below say MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, no padding: 144 *
        // 128000 / 44100 gives 417 whole bytes.
        std::vector<std::uint8_t> mp3Frame(417, 0);
        mp3Frame[0] = 0xFF, mp3Frame[1] = 0xFB, mp3Frame[2] = 0x90, mp3Frame[3] = 0x64;
        // The first byte is passed apart from the body. 0x17 is a key frame of codec 7, 0xAF sound
        // format 10 and 0x2F sound format 2.
        router.Route(9, 0x17, ByteSpan(avcRecord, sizeof avcRecord), 0, 13);
        router.Route(9, 0x17, ByteSpan(idrPicture, sizeof idrPicture), 0, 100);
        router.Route(8, 0xAF, ByteSpan(aacConfig, sizeof aacConfig), 0, 200);
        router.Route(8, 0xAF, ByteSpan(aacFrame, sizeof aacFrame), 0, 300);
        router.Route(8, 0xAF, ByteSpan(aacFrame, sizeof aacFrame), 23, 400);        // the raw AAC frames' short way
        router.Route(8, 0x2F, ByteSpan(mp3Frame.data(), mp3Frame.size()), 46, 500); // another codec, twice: segment 2
        router.Route(8, 0x2F, ByteSpan(mp3Frame.data(), mp3Frame.size()), 72, 600);
        // Comes 40 ms after the first picture, which makes the 25/1 at the end. The audio's change
        // of codec leaves the video output open, so no second "open video" line is expected.
        router.Route(9, 0x17, ByteSpan(idrPicture, sizeof idrPicture), 40, 1000);
        router.AddReadingWarnings();
        router.Finish();
    }
    // The whole log is compared, so order counts too: the AAC output finishes before the MP3 one
    // opens, and the sink finishes after its tracks.
    EXPECT_EQ(sink.log, (std::vector<std::string>{
                            "open video H.264 segment 1 ''",
                            "video configuration of 5",
                            "video frame of 6 at 0/40 key",
                            "open audio AAC segment 1 ''",
                            "audio configuration of 2",
                            "audio frame of 3 at 0/0 key",
                            "audio frame of 3 at 23/23 key",
                            "audio finish",
                            "open audio MP3 segment 2 '.part2'",
                            "audio frame of 417 at 46/46 key",
                            "audio frame of 417 at 72/72 key",
                            "video frame of 6 at 40/80 key",
                            "video finish at 25/1",
                            "audio finish",
                            "sink finish",
                        }));
}

} // namespace
} // namespace Ravik
