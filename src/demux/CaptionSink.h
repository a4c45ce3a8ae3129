#pragma once

#include "codec/CaptionCue.h"
#include "codec/CaptionData.h"
#include "codec/Cea608Decoder.h"
#include "codec/Cea708Decoder.h"
#include "demux/OutputFiles.h"
#include "flv/Amf0Reader.h"
#include "util/ByteSpan.h"
#include "writer/ITrackOutput.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Ravik {

// The closed captions of a recording (-c), as an output sink: the CEA-608 pairs and the
// CEA-708 packets of the A/53 user data in the pictures of the first video track (H.264,
// HEVC) and of onCaption script tags, decoded in presentation order, written at the end as
// <stem>.cc.srt (CC1), <stem>.cc2.srt, <stem>.cc3.srt, <stem>.cc4.srt and <stem>.svc1.srt,
// <stem>.svc2.srt, ... (708 services), each only when its channel holds text.
class CaptionSink : public IOutputSink {
public:
    // One decoded channel, for a container that carries captions as a subtitle track.
    struct Channel {
        std::string name;      // "CC1" to "CC4", "SVC1" to "SVC63"
        std::string extension; // ".cc.srt", ".cc2.srt", ..., ".svc1.srt", ...
        std::string path;      // the file written, "" for none
        std::vector<CaptionCue> cues;
    };

    // A channel's cue ("CC1", ...), handed on as soon as it is decoded.
    using CueHandler = std::function<void(const std::string& channel, const CaptionCue& cue)>;

    // outputs must outlive the sink. writeFiles: the .cc.srt files are written (-c), not only
    // handed on.
    explicit CaptionSink(OutputFiles& outputs, bool writeFiles = true) : outputs(outputs), writeFiles(writeFiles) {}

    // found: once, at the first byte pairs, before any cue; cue: each cue as it is decoded, in
    // time order per channel, up to a reorder depth of pictures and the cue's length late.
    void HandCues(std::function<void()> found, CueHandler cue)
    {
        foundHandler = std::move(found);
        cueHandler = std::move(cue);
    }

    // An output for the first segment of the first video track, when it is H.264 or HEVC.
    std::unique_ptr<ITrackOutput> OpenTrack(const TrackStart& start) override;
    // onCaption and onCaptionInfo tags (see ScriptTag).
    void WriteScriptTag(const Ravik::ScriptTag& tag, std::int64_t time) override;
    // Whether WriteScriptTag reads the values of a script-data tag of that name.
    static bool ReadsScriptTag(const std::string& name) { return name == "onCaption" || name == "onCaptionInfo"; }
    // Decodes what is held, ends the captions at the last picture and writes the files.
    void Finish() override { Finish(lastPicture); }

    // The configuration record (avcC, hvcC) of the captioned video track.
    void Configure(ByteSpan record, NalCodec codec);
    // One picture of that track (its NAL units as the tag holds them), presented at time
    // (ms). Pictures come in decoding order.
    void Picture(ByteSpan units, std::int64_t presentationTime);
    // cc_data pairs from elsewhere, at time.
    void Pairs(const std::vector<CaptionPair>& pairs, std::int64_t time);
    // A script-data tag's body at time: an onCaption or onCaptionInfo object whose "type"
    // is "608" carries base64 "data" of field-1 byte pairs, one of type "708" the cc_data
    // constructs of A/53 (three bytes each, as in the pictures).
    void ScriptTag(ByteSpan body, std::int64_t time) { WriteScriptTag(Amf0Reader::ReadScriptTag(body), time); }
    // Decodes what is held, ends the captions at end (ms, the last frame's time) and writes
    // the files. Throws OutputError.
    void Finish(std::int64_t end);
    // The channels that hold text; valid after Finish.
    const std::vector<Channel>& Channels() const { return channels; }

private:
    class PictureOutput;
    struct Held {
        std::int64_t time;
        std::vector<CaptionPair> pairs;
    };
    // Pictures wait until later ones cannot be presented before them.
    static const std::size_t reorderDepth = 32;

    void Release();
    void Decode(const Held& held);
    // Hands on the cues decoded since the last time.
    void HandNewCues();

    OutputFiles& outputs;
    const bool writeFiles;
    std::function<void()> foundHandler;
    CueHandler cueHandler;
    bool found = false;
    std::size_t handed[Cea608Decoder::channelCount] = {};
    NalCodec codec = NalCodec::h264;
    std::size_t lengthSize = 4;
    std::vector<Held> held; // a heap: the earliest on top
    std::vector<CaptionPair> scratch;
    Cea608Decoder decoder;
    Cea708Decoder services;
    std::map<int, std::size_t> servicesHanded;
    std::int64_t lastTime = 0;
    std::int64_t lastPicture = 0;
    bool trackTaken = false;
    std::vector<Channel> channels;
};

} // namespace Ravik
