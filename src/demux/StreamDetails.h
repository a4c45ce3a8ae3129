#pragma once

#include "flv/Amf0Reader.h"
#include "flv/FlvFormat.h"
#include "flv/TagParser.h"
#include "util/ByteSpan.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Ravik {

// What a look at a source (--probe, and the report) tells of each track beyond what the
// run counts while routing: the codec's profile, picture size, sample rate and channels,
// and how regular the pictures' steps are.
struct TrackDetails {
    bool video = false;
    std::uint8_t id = 0;
    std::string profile; // "High", "LC", ...; "" when the stream does not say
    std::uint32_t width = 0, height = 0;
    std::uint32_t sampleRate = 0, channels = 0; // 0: not stated
    // Video: how often each step (ms) from one picture's decoding time to the next occurred.
    std::map<std::int64_t, std::uint64_t> steps;

    std::uint64_t StepCount() const;
    // The step below which a share of the steps lie (0.5: the median); 0 without steps.
    std::int64_t StepQuantile(double share) const;
    // Whether the steps vary widely: a variable frame rate, such as a webcam's. The
    // millisecond stamps of a constant rate step unevenly by one (33, 34, 33) and a few
    // dropped frames make longer steps; neither counts.
    bool VariableRate() const;
};

// The script data of a source, in a few facts.
struct ScriptDetails {
    std::vector<std::string> metadataKeys; // of the first onMetaData
    std::uint64_t metadataTags = 0;
    std::uint64_t cuePoints = 0;
    std::uint64_t texts = 0;             // onTextData and onCaption
    std::uint64_t others = 0;            // script tags of any other name
    std::vector<std::string> otherNames; // the first few, in order of appearance
};

class StreamDetails {
public:
    // An audio or video tag as the walk routes it, with its time on the recording's clock.
    void Observe(std::uint8_t tagType, std::uint8_t firstByte, ByteSpan rest, std::uint32_t stamp, std::int64_t time);
    // A legacy audio tag of the format and layout already seen tells nothing new: the walk
    // asks this first and skips the call (the tags of a long AAC stream are most tags).
    bool KnowsAudio(std::uint8_t tagType, std::uint8_t firstByte) const
    {
        return tagType == FlvFormat::audioTag && legacyAudioKnown && firstByte == legacyAudioByte;
    }
    // A script-data tag's whole body, or the tag as read from it.
    void ObserveScript(ByteSpan body);
    void ObserveScript(const ScriptTag& tag);
    // Whether ObserveScript reads the values of a script-data tag of that name (else only the name).
    static bool ReadsScriptTag(const std::string& name) { return name == "onMetaData"; }

    // In order of appearance; video tracks first.
    std::vector<TrackDetails> Tracks() const;
    const ScriptDetails& Script() const { return script; }

private:
    struct Track {
        TrackDetails details;
        bool timed = false;
        std::int64_t lastTime = 0;
    };
    Track& TrackOf(const TagPacket& packet);
    // A legacy tag of a track whose details are known: only a picture's time is taken,
    // without parsing. False when the tag needs the whole look.
    bool ObserveKnownLegacy(std::uint8_t tagType, std::uint8_t firstByte, ByteSpan rest, std::int64_t time);
    void ObserveVideo(Track& track, const TagPacket& packet, std::int64_t time);
    void ObserveAudio(Track& track, const TagPacket& packet);

    TagParser parser;
    std::vector<Track> tracks;
    // The legacy track 0 of each kind once its details are known (pointers into tracks
    // are not kept: it grows); the legacy byte they were learnt from.
    bool legacyAudioKnown = false, legacyVideoKnown = false;
    std::uint8_t legacyAudioByte = 0, legacyVideoCodec = 0;
    std::size_t legacyVideoIndex = 0;
    ScriptDetails script;
};

} // namespace Ravik
