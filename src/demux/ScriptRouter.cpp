/*
 * Sends the values of script tags to where they are used and checks the metadata against the
 * streams. Route reads each tag through the log, counts bad endings and hands known tags on:
 * metadata is kept, cue points and texts are collected, an XMP packet is written at once.
 * ObserveFirst gathers facts about codecs, picture size and sound from audio and video tags.
 * Finish comes last: it compares the facts with the metadata, adds the warnings, closes the log
 * and writes the chapters and subtitles.
 */
#include "demux/ScriptRouter.h"

#include "codec/AudioSpecificConfig.h"
#include "flv/FlvFormat.h"
#include "writer/Codec.h"
#include "writer/Messages.h"

#include <algorithm>

namespace Ravik {

using namespace FlvFormat;

namespace {

// Indexed by the sampling frequency index of an AudioSpecificConfig; indexes from 13 on have no
// entry, so check before a lookup.
const std::uint32_t aacSampleRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                          22050, 16000, 12000, 11025, 8000,  7350};

} // namespace

ScriptRouter::ScriptRouter(OutputFiles& outputs, std::vector<std::string>& warnings)
    : outputs(outputs), warnings(warnings)
{
}

// An unfinished log removes its temporary file.
ScriptRouter::~ScriptRouter() = default;

ScriptTag ScriptRouter::Route(ByteSpan body, std::uint32_t time, std::uint64_t tagStart)
{
    // Made at the first script tag, so a run without one gets no log. When the path may not be
    // written the log has no file but still parses, since the routing below needs the tag it
    // returns.
    if (!log) {
        const std::string path = outputs.PathFor(".meta.json");
        std::unique_ptr<OutputFile> file;
        if (outputs.CanWriteFile(path)) {
            file = std::make_unique<OutputFile>(path);
        }
        log = std::make_unique<ScriptDataLog>(std::move(file));
    }
    bool whole = true;
    ScriptTag tag = log->Read(body, time, tagStart, whole);
    if (!whole && valuesCut.count++ == 0) {
        valuesCut.firstOffset = tagStart;
    }
    CountEnding(tag, tagStart);
    Take(tag, time, tagStart);
    return tag;
}

void ScriptRouter::Take(const ScriptTag& tag, std::uint32_t time, std::uint64_t tagStart)
{
    const AmfValue* first = tag.values.empty() ? nullptr : &tag.values.front();
    if (!first || !first->HasProperties()) {
        return;
    }
    // The first onMetaData with properties wins; a later one matches no other branch and is left
    // to the log.
    if (tag.name == "onMetaData" && !hasMetadata) {
        hasMetadata = true;
        metadata = *first;
        metadataOffset = tagStart;
    } else if (tag.name == "onCuePoint") {
        chapters.AddCuePoint(*first, time);
    } else if (tag.name == "onTextData" || tag.name == "onCaption") {
        std::string text;
        if (first->StringOf("text", text)) {
            subtitles.Add(text, time);
        }
    } else if (tag.name == "onXMPData") {
        WriteXmp(tag);
    }
}

void ScriptRouter::CountEnding(const ScriptTag& tag, std::uint64_t tagStart)
{
    EndingCount* count = tag.ending == ScriptTag::Ending::cut             ? &cut
                         : tag.ending == ScriptTag::Ending::tooDeep       ? &tooDeep
                         : tag.ending == ScriptTag::Ending::unknownMarker ? &unknownMarker
                                                                          : nullptr;
    if (count && count->count++ == 0) {
        count->firstOffset = tagStart;
    }
}

// The packet is the "liveXML" string of the tag's object, written as it is stored.
void ScriptRouter::WriteXmp(const ScriptTag& tag)
{
    // Take has made sure of a first value, which front() relies on. A tag without the string
    // returns before the count, so it is no extra packet.
    std::string packet;
    if (!tag.values.front().StringOf("liveXML", packet)) {
        return;
    }
    if (xmpWritten) {
        ++extraXmpPackets;
        return;
    }
    // Set before the write, so when the path is refused the next packet does not take its place
    // but counts as extra.
    xmpWritten = true;
    WriteWhole(".xmp", [&packet](OutputFile& file) { file.Write(packet.data(), packet.size()); });
}

// write runs before this returns, so callers may capture locals by reference. It is not called
// when the path is refused, and Close is reached only if write does not throw.
void ScriptRouter::WriteWhole(const std::string& extension, const std::function<void(OutputFile&)>& write)
{
    const std::string path = outputs.PathFor(extension);
    if (outputs.CanWriteFile(path)) {
        OutputFile file(path);
        write(file);
        file.Close();
    }
}

// A legacy tag needs no parser: firstByte holds its codec and rest becomes the payload as it is. A
// tag type other than video is taken for audio, so script tags must not come here.
void ScriptRouter::ObserveFirst(std::uint8_t tagType, std::uint8_t firstByte, ByteSpan rest, std::uint32_t time)
{
    const bool video = tagType == videoTag;
    const bool enhanced = video ? IsExVideoHeader(firstByte) : SoundFormatOf(firstByte) == exHeader;
    if (!enhanced) {
        TagPacket packet;
        packet.kind = video ? TagPacket::Kind::video : TagPacket::Kind::audio;
        packet.legacyByte = firstByte;
        packet.payload = rest;
        video ? ObserveVideo(packet) : ObserveAudio(packet);
        return;
    }
    // Enhanced FLV: the FourCC of the first track is what a writer of the metadata names.
    const std::vector<TagPacket>& packets = parser.Parse(tagType, firstByte, rest, time);
    if (!packets.empty()) {
        video ? ObserveVideo(packets.front()) : ObserveAudio(packets.front());
    }
}

void ScriptRouter::ObserveVideo(const TagPacket& packet)
{
    // The codec is fixed by the first packet, even when later ones are needed for the size. An
    // enhanced packet gives its FourCC, a legacy one its codec number, in the same field.
    if (!facts.hasVideoCodec) {
        facts.hasVideoCodec = true;
        facts.videoCodec = packet.enhanced ? packet.fourCC : static_cast<std::uint32_t>(CodecIdOf(packet.legacyByte));
    }
    const Codec* codec = CodecOf(packet);
    const ByteSpan payload = packet.payload;
    if (codec && codec->PicturesShowSize()) {
        // The size comes with the first picture header (VP6: key frame) that can be read.
        if (!codec->ShownSize(payload, FrameTypeOf(packet.legacyByte), facts.width, facts.height)) {
            return;
        }
        facts.hasSize = true;
    }
    // H.264 and HEVC: the first sequence parameter set of the first configuration record
    // that has one (an empty record may come first; an Annex B one counts), else of the
    // first picture, which may carry its own (Annex B pictures mostly); a picture ends the search.
    if (!facts.hasSize && codec && codec->nalUnits != Codec::NalUnits::none) {
        // Legacy layout: the packet type and a 24-bit composition time before the record or units.
        const bool sequenceStart = packet.enhanced ? packet.packetType == videoSequenceStart
                                                   : payload.size() > 4 && payload[0] == videoSequenceStart;
        const ByteSpan units = packet.enhanced ? payload : payload.Subspan(4);
        const bool picture = packet.enhanced ? packet.packetType == videoCodedFrames
                                                   || packet.packetType == videoCodedFramesX
                                             : payload.size() > 4 && payload[0] == videoCodedFrames;
        if (sequenceStart) {
            // Kept beyond this call, because PictureSize needs it for a picture that comes in a
            // later packet.
            nalLengthSize = codec->NalLengthSize(units);
            facts.hasSize = codec->RecordSize(units, facts.width, facts.height);
        }
        if (picture) {
            facts.hasSize = codec->PictureSize(units, nalLengthSize, facts.width, facts.height);
        }
        // Leaves videoKnown unset, so an empty record followed by a picture takes two calls: the
        // first returns here, the second ends the search with or without a size.
        if (!facts.hasSize && !picture) {
            return;
        }
    }
    videoKnown = true; // the other codecs' sizes are not read here
}

void ScriptRouter::ObserveAudio(const TagPacket& packet)
{
    if (!facts.hasAudioCodec) {
        facts.hasAudioCodec = true;
        facts.audioCodec = packet.enhanced ? packet.fourCC : static_cast<std::uint32_t>(SoundFormatOf(packet.legacyByte));
    }
    // Set before the details are read and taken back below only when an AAC packet has no readable
    // configuration, so that a later one can be tried.
    audioKnown = true;
    if (packet.enhanced) {
        return; // the rate and channels are the codec's business
    }
    const int format = SoundFormatOf(packet.legacyByte);
    if (format == aac) {
        // The AudioSpecificConfig of the sequence header (AAC packet type 0) has them.
        AudioSpecificConfig config;
        if (packet.payload.size() < 2 || packet.payload[0] != 0
            || !AudioSpecificConfig::Read(packet.payload.Subspan(1), config)) {
            audioKnown = false;
            return;
        }
        // With spectral band replication the core may run at a lower rate than the sound that
        // comes out, so the extension's rate is preferred: core index 7 (22050) with extension
        // index 4 (44100) gives 44100.
        const int index = config.HasSpectralBandReplication() && config.extensionSampleRateIndex >= 0
                              ? config.extensionSampleRateIndex
                              : config.sampleRateIndex;
        if (index < 13) {
            facts.hasAudioRate = true;
            facts.audioRate = aacSampleRates[index];
        }
        // Configurations 1 to 6 equal their channel count and 7 means 8 channels; 0 and those
        // above 7 leave the count unset.
        if (config.channelConfig >= 1 && config.channelConfig <= 7) {
            facts.hasAudioChannels = true;
            facts.audioChannels = config.channelConfig == 7 ? 8 : static_cast<std::uint32_t>(config.channelConfig);
        }
        return;
    }
    // The other formats say it in the first byte, but for the fixed rates of some.
    facts.hasAudioRate = true;
    facts.audioRate = format == speex || format == nellymoser16kMono ? 16000
                      : format == nellymoser8kMono || format == mp3At8k ? 8000
                                                                         : soundRates[SoundRateIndexOf(packet.legacyByte)];
    facts.hasAudioChannels = true;
    facts.audioChannels = IsStereo(packet.legacyByte) ? 2 : 1;
}

void ScriptRouter::Finish(double frameRate)
{
    // The frame rate has to be in the facts before Compare runs, and the comparison has to exist
    // before the log is finished with it. A rate of 0 or less counts as unknown.
    facts.hasFrameRate = frameRate > 0;
    facts.frameRate = frameRate;
    comparison = MetadataCheck::Compare(hasMetadata ? &metadata : nullptr, metadataOffset, facts);
    if (cut.count > 0) {
        warnings.push_back(Messages::UnreadableScriptTags(cut.count, Messages::scriptTagsCut, cut.firstOffset));
    }
    if (tooDeep.count > 0) {
        warnings.push_back(
            Messages::UnreadableScriptTags(tooDeep.count, Messages::scriptTagsTooDeep, tooDeep.firstOffset));
    }
    if (unknownMarker.count > 0) {
        warnings.push_back(Messages::UnreadableScriptTags(unknownMarker.count, Messages::scriptTagsUnknownMarker,
                                                          unknownMarker.firstOffset));
    }
    if (valuesCut.count > 0) {
        warnings.push_back(Messages::ScriptValuesCut(valuesCut.count, ScriptDataLog::maxGrowth, valuesCut.firstOffset));
    }
    if (extraXmpPackets > 0) {
        warnings.push_back(Messages::ExtraXmpPackets(extraXmpPackets));
    }
    // A Route after the reset would start a new log for the same path, so no script tag may follow
    // Finish.
    if (log) {
        log->Finish(comparison);
        log.reset();
    }
    if (!chapters.Empty()) {
        WriteWhole(".chapters.txt", [this](OutputFile& file) { chapters.WriteTo(file); });
    }
    if (!subtitles.Empty()) {
        // Without times in the facts the end is passed as 0.
        const std::uint32_t streamEnd = facts.hasTimes ? facts.lastTime : 0;
        WriteWhole(".srt", [this, streamEnd](OutputFile& file) { subtitles.WriteTo(streamEnd, file); });
    }
}

} // namespace Ravik
