#pragma once

#include "demux/OutputFiles.h"
#include "flv/Amf0Reader.h"
#include "flv/FlvFormat.h"
#include "flv/TagParser.h"
#include "script/ChapterList.h"
#include "script/MetadataCheck.h"
#include "script/ScriptDataLog.h"
#include "script/SubtitleList.h"
#include "util/ByteSpan.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Ravik {

// The script-data outputs of a run (-m): <stem>.meta.json with every script-data tag
// and the metadata check, <stem>.chapters.txt from the cue points, <stem>.srt from the
// timed text, <stem>.xmp from the first onXMPData packet. Each file is asked about when
// it is first needed and written only when the source has what it holds. The audio and
// video tags are watched for what they show (StreamFacts).
class ScriptRouter {
public:
    // outputs and warnings must outlive the router.
    ScriptRouter(OutputFiles& outputs, std::vector<std::string>& warnings);
    ~ScriptRouter();

    ScriptRouter(const ScriptRouter&) = delete;
    ScriptRouter& operator=(const ScriptRouter&) = delete;

    // A script-data tag's whole body, at its time on the file's timeline; returns the tag
    // as Amf0Reader::ReadScriptTag reads it (the one reading of the tag). Throws OutputError.
    ScriptTag Route(ByteSpan body, std::uint32_t time, std::uint64_t tagStart);
    // An audio or video tag, as the walk hands it to the TrackRouter.
    void Observe(std::uint8_t tagType, std::uint8_t firstByte, ByteSpan rest, std::uint32_t time)
    {
        if (!facts.hasTimes) {
            facts.hasTimes = true;
            facts.firstTime = facts.lastTime = time;
        }
        facts.firstTime = time < facts.firstTime ? time : facts.firstTime;
        facts.lastTime = time > facts.lastTime ? time : facts.lastTime;
        if (tagType == FlvFormat::videoTag ? !videoKnown : !audioKnown) {
            ObserveFirst(tagType, firstByte, rest, time);
        }
    }
    // Compares the metadata with the tags (frameRate: the average, 0 when undetermined), adds the
    // warnings and writes the remaining files. Throws OutputError.
    void Finish(double frameRate);

    // The first onMetaData tag's claims against the tags; valid after Finish.
    const MetadataComparison& Comparison() const { return comparison; }

private:
    void ObserveFirst(std::uint8_t tagType, std::uint8_t firstByte, ByteSpan rest, std::uint32_t time);
    void ObserveVideo(const TagPacket& packet);
    void ObserveAudio(const TagPacket& packet);
    // What the tag's first value holds for the metadata check, the chapters, the subtitles
    // and the XMP packet.
    void Take(const ScriptTag& tag, std::uint32_t time, std::uint64_t tagStart);
    void WriteXmp(const ScriptTag& tag);
    // Has write fill the file of that extension when it may be written.
    void WriteWhole(const std::string& extension, const std::function<void(OutputFile&)>& write);
    void CountEnding(const ScriptTag& tag, std::uint64_t tagStart);

    OutputFiles& outputs;
    std::vector<std::string>& warnings;
    std::unique_ptr<ScriptDataLog> log; // made at the first script-data tag
    ChapterList chapters;
    SubtitleList subtitles;
    bool hasMetadata = false;
    AmfValue metadata; // the first onMetaData tag's value
    std::uint64_t metadataOffset = 0;
    bool xmpWritten = false;
    std::uint64_t extraXmpPackets = 0;
    struct EndingCount {
        std::uint64_t count = 0;
        std::uint64_t firstOffset = 0;
    };
    EndingCount cut, tooDeep, unknownMarker;
    EndingCount valuesCut; // tags whose values the .meta.json file holds only in part

    TagParser parser; // for the first Enhanced FLV tags' FourCCs
    StreamFacts facts;
    bool videoKnown = false; // everything the video tags show is known
    std::size_t nalLengthSize = 4; // H.264, HEVC: what the configuration record says
    bool audioKnown = false;
    MetadataComparison comparison;
};

} // namespace Ravik
