/*
 * Builds up a summary of each track and of the script data from tags handed over one at a time.
 * Observe first tries ObserveKnownLegacy, a short way for legacy tags whose track is already
 * described; the rest go through the parser, and each packet updates the track matching its kind
 * and id. Picture times feed a histogram of steps, from which StepQuantile and VariableRate are
 * worked out. Both ways count steps from the same timed and lastTime of a track, so a change to
 * the counting in one has to be made in the other.
 */
#include "demux/StreamDetails.h"

#include "codec/AV1Obu.h"
#include "codec/AudioSpecificConfig.h"
#include "codec/FrameSize.h"
#include "codec/ParameterSetSize.h"
#include "codec/VPxFrameSize.h"
#include "flv/Amf0Reader.h"
#include "flv/FlvFormat.h"
#include "util/ByteOrder.h"

#include <algorithm>
#include <cmath>

namespace Ravik {

using namespace FlvFormat;

namespace {

// Indexed by the sampling frequency index of an AudioSpecificConfig, so the order is fixed: 4
// gives 44100. The length must agree with the bound tested in ObserveAudio.
const int aacRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
// Bounds the list of names however many different ones a source holds; the count in others goes on
// past it.
const std::size_t maxOtherNames = 8;

// AVCDecoderConfigurationRecord byte 1: profile_idc.
std::string AvcProfile(int profile)
{
    // A value outside the list keeps its number, so 118 comes out as "profile 118".
    switch (profile) {
    case 66:
        return "Baseline";
    case 77:
        return "Main";
    case 88:
        return "Extended";
    case 100:
        return "High";
    case 110:
        return "High 10";
    case 122:
        return "High 4:2:2";
    case 244:
        return "High 4:4:4 Predictive";
    default:
        return "profile " + std::to_string(profile);
    }
}

// HEVCDecoderConfigurationRecord byte 1: profile space (2 bits), tier (1), profile_idc (5).
std::string HevcProfile(int profile)
{
    switch (profile) {
    case 1:
        return "Main";
    case 2:
        return "Main 10";
    case 3:
        return "Main Still Picture";
    case 4:
        return "Rext";
    default:
        return "profile " + std::to_string(profile);
    }
}

std::string AacProfile(const AudioSpecificConfig& config)
{
    switch (config.objectType) {
    case 1:
        return "Main";
    case 2:
        return "LC";
    case 3:
        return "SSR";
    case 4:
        return "LTP";
    case 5:
        return "HE-AAC";
    case 29:
        return "HE-AACv2";
    default:
        return "object type " + std::to_string(config.objectType);
    }
}

// Decides which packets count as a step in time and may be searched for a size. An info frame is
// turned away first, whatever its packet type, since it carries no picture.
bool IsPicture(const TagPacket& packet)
{
    if (packet.frameType == videoInfoFrame) {
        return false;
    }
    return packet.packetType == videoCodedFrames || packet.packetType == videoCodedFramesX;
}

// AV1CodecConfigurationRecord: marker and version, then profile, level, tier and the
// chroma fields (3 bytes), then the configuration OBUs: the sequence header among them.
void ObserveAv1Record(TrackDetails& details, ByteSpan record)
{
    const std::size_t recordHeaderSize = 4;
    static const char* const profiles[] = {"Main", "High", "Professional"};
    // A record with nothing after its four header bytes has no sequence header to read, and leaves
    // the profile untouched too.
    if (record.size() <= recordHeaderSize) {
        return;
    }
    // The top three bits of byte 1 are the profile: 0x20 >> 5 is 1, "High".
    const int profile = record[1] >> 5;
    details.profile = profile < 3 ? profiles[profile] : "profile " + std::to_string(profile);
    AV1Obu obu;
    // Ends at the record's end or at the first OBU that cannot be read. A sequence header without
    // a readable size is passed over, and when none gives one the earlier width and height stay.
    for (std::size_t at = recordHeaderSize; at < record.size() && ReadAV1Obu(record, at, obu); at = obu.End()) {
        PictureSize size;
        if (obu.type == AV1Obu::sequenceHeader
            && ReadAV1SequenceHeaderSize(record.Subspan(obu.start + obu.headerSize, obu.payloadSize), size)) {
            details.width = size.width;
            details.height = size.height;
            return;
        }
    }
}

} // namespace

std::uint64_t TrackDetails::StepCount() const
{
    std::uint64_t count = 0;
    for (const auto& step : steps) {
        count += step.second;
    }
    return count;
}

std::int64_t TrackDetails::StepQuantile(double share) const
{
    // The map is sorted by step, so adding up the counts walks the steps in ascending order
    // without expanding them.
    const std::uint64_t count = StepCount();
    if (count == 0) {
        return 0;
    }
    // The zero-based rank of the wanted step, rounded down. With 33 ms six times, 34 three times
    // and 100 once, share 0.5 gives rank 4 and so 33; share 0.9 gives rank 8 and so 34, which
    // leaves the single long step out.
    const auto wanted = static_cast<std::uint64_t>(share * static_cast<double>(count - 1));
    std::uint64_t seen = 0;
    for (const auto& step : steps) {
        seen += step.second;
        if (seen > wanted) {
            return step.first;
        }
    }
    return steps.rbegin()->first;
}

bool TrackDetails::VariableRate() const
{
    // With fewer than eight steps the quantiles say too little, so the rate counts as not
    // variable.
    if (StepCount() < 8) {
        return false;
    }
    // The middle four fifths of the steps within a quarter of the median (and one ms) of it.
    const std::int64_t median = StepQuantile(0.5);
    // For a median of 33 the slack is 33 / 4 + 1 = 9, so the rate is variable when the low
    // quantile is under 24 or the high one over 42. The extra millisecond keeps some tolerance for
    // medians under 4, where the division gives 0.
    const std::int64_t low = StepQuantile(0.1);
    const std::int64_t high = StepQuantile(0.9);
    const std::int64_t slack = median / 4 + 1;
    return median - low > slack || high - median > slack;
}

void StreamDetails::Observe(std::uint8_t tagType, std::uint8_t firstByte, ByteSpan rest, std::uint32_t stamp,
                            std::int64_t time)
{
    // True means the tag is dealt with, its time included; parsing it as well would observe the
    // same picture twice.
    if (ObserveKnownLegacy(tagType, firstByte, rest, time)) {
        return;
    }
    for (const TagPacket& packet : parser.Parse(tagType, firstByte, rest, stamp)) {
        // Looked up anew for each packet: TrackOf may add a track, and the growing vector then
        // invalidates references taken earlier.
        Track& track = TrackOf(packet);
        if (packet.kind == TagPacket::Kind::video) {
            ObserveVideo(track, packet, time);
        } else {
            ObserveAudio(track, packet);
        }
        // The short way covers just the legacy track 0 of each kind, because it has nothing but
        // the first byte to recognise a track by.
        if (packet.enhanced || packet.trackId != 0) {
            continue;
        }
        // What the first packets of a legacy track tell is all it tells: the rest are
        // taken without parsing (the legacy AAC stream is the one of the most tags).
        const std::size_t index = static_cast<std::size_t>(&track - tracks.data());
        // A rate or width other than 0 is the sign that the track is described. Audio remembers
        // the whole first byte, video just the codec, as the frame type in the same byte changes
        // from picture to picture.
        if (packet.kind == TagPacket::Kind::audio && track.details.sampleRate != 0) {
            legacyAudioKnown = true;
            legacyAudioByte = firstByte;
        } else if (packet.kind == TagPacket::Kind::video && track.details.width != 0) {
            legacyVideoKnown = true;
            legacyVideoCodec = static_cast<std::uint8_t>(CodecIdOf(firstByte));
            legacyVideoIndex = index;
        }
    }
}

bool StreamDetails::ObserveKnownLegacy(std::uint8_t tagType, std::uint8_t firstByte, ByteSpan rest, std::int64_t time)
{
    if (tagType == audioTag) {
        // The same sound format and layout byte: nothing new (an AAC configuration again at most).
        return legacyAudioKnown && firstByte == legacyAudioByte;
    }
    const int codec = CodecIdOf(firstByte);
    // An enhanced header goes to the parser even if its low bits happen to equal the remembered
    // codec, since they do not hold a codec id there.
    if (!legacyVideoKnown || IsExVideoHeader(firstByte) || codec != legacyVideoCodec) {
        return false;
    }
    // AVC and HEVC: packet type 1 is a picture; a sequence header goes the whole way.
    const bool packetTyped = codec == FlvFormat::avc || codec == hevcLegacy;
    // A picture needs its packet type and the three bytes of composition time after it. Anything
    // else is either a sequence header, which returns false to be parsed for a possible new size,
    // or is dropped without a step.
    if (packetTyped && (rest.size() < 4 || rest[0] != videoCodedFrames)) {
        return rest.empty() || rest[0] != videoSequenceStart; // a header cut short is no picture
    }
    if (FrameTypeOf(firstByte) == videoInfoFrame) {
        return true;
    }
    Track& track = tracks[legacyVideoIndex];
    if (track.timed && time > track.lastTime) {
        ++track.details.steps[time - track.lastTime];
    }
    track.timed = true;
    track.lastTime = std::max(track.lastTime, time);
    return true;
}

// Kind and id together identify a track, so an audio and a video track may share an id. The
// reference holds only until the next track is added.
StreamDetails::Track& StreamDetails::TrackOf(const TagPacket& packet)
{
    const bool video = packet.kind == TagPacket::Kind::video;
    for (Track& track : tracks) {
        if (track.details.video == video && track.details.id == packet.trackId) {
            return track;
        }
    }
    tracks.emplace_back();
    tracks.back().details.video = video;
    tracks.back().details.id = packet.trackId;
    return tracks.back();
}

void StreamDetails::ObserveVideo(Track& track, const TagPacket& packet, std::int64_t time)
{
    TrackDetails& details = track.details;
    const ByteSpan payload = packet.payload;
    if (IsPicture(packet)) {
        // A track's first picture has no step, and a time that does not advance adds none. As
        // lastTime never goes back, times 0, 40, 20, 80 give two steps of 40, not one of 40 and
        // one of 60.
        if (track.timed && time > track.lastTime) {
            ++details.steps[time - track.lastTime];
        }
        track.timed = true;
        track.lastTime = std::max(track.lastTime, time);
    }
    const bool sequenceStart = packet.packetType == videoSequenceStart;
    // Holds a FourCC or a legacy codec id depending on packet.enhanced, so each comparison below
    // has to be tied to that flag.
    const std::uint32_t codec =
        packet.enhanced ? packet.fourCC : static_cast<std::uint32_t>(CodecIdOf(packet.legacyByte));
    const bool avc = packet.enhanced ? codec == fourCCAvc : codec == static_cast<std::uint32_t>(FlvFormat::avc);
    const bool hevc = packet.enhanced ? codec == fourCCHevc : codec == static_cast<std::uint32_t>(hevcLegacy);
    // The profile is read from byte 1, hence the size test. A later record replaces what an
    // earlier one said.
    if (sequenceStart && (avc || hevc) && payload.size() > 1) {
        const bool sized = avc ? ParseAvcRecordSize(payload, details.width, details.height)
                               : ParseHevcRecordSize(payload, details.width, details.height);
        if (!sized) {
            // A record without a readable size must not leave the size of the record before it
            // standing.
            details.width = details.height = 0;
        }
        details.profile = avc ? AvcProfile(payload[1]) : HevcProfile(payload[1] & 0x1F);
        return;
    }
    // Once a width is known, pictures are no longer searched for one. An AV1 configuration record
    // is still read here, so a later one can update the size and the profile.
    if (details.width != 0 || !IsPicture(packet)) {
        if (sequenceStart && packet.enhanced && codec == fourCCAv1) {
            ObserveAv1Record(details, payload);
        }
        return;
    }
    PictureSize size;
    bool sized = false;
    if (!packet.enhanced) {
        const bool key = FrameTypeOf(packet.legacyByte) == keyFrame;
        if (codec == sorensonH263) {
            sized = ParseH263Size(payload, size.width, size.height);
        } else if (codec == screenVideo || codec == screenVideo2) {
            sized = ParseScreenVideoSize(payload, size.width, size.height);
        } else if ((codec == vp6 || codec == vp6Alpha) && key && !payload.empty()) {
            // The VP6 data starts after the adjustment byte, and with alpha also after a
            // three-byte offset, hence 1 or 4. Only a key frame states the size.
            sized = ParseVP6Size(payload, codec == vp6 ? 1 : 4, size.width, size.height);
            if (sized) {
                // The adjustment byte: what to crop from the right and the bottom.
                size.width -= std::min<std::uint32_t>(size.width, payload[0] >> 4);
                // A coded height of 1088 with 8 in the low four bits becomes 1080. The min keeps
                // the unsigned subtraction from wrapping below 0.
                size.height -= std::min<std::uint32_t>(size.height, payload[0] & 0x0F);
            }
        }
    } else if (codec == fourCCVp8) {
        sized = ReadVP8KeyFrameSize(payload, size);
    } else if (codec == fourCCVp9) {
        sized = ReadVP9KeyFrameSize(payload, size);
    }
    if (sized) {
        details.width = size.width;
        details.height = size.height;
    }
}

void StreamDetails::ObserveAudio(Track& track, const TagPacket& packet)
{
    TrackDetails& details = track.details;
    const bool aacConfig = packet.packetType == audioSequenceStart
                           && (packet.enhanced ? packet.fourCC == fourCCAac : SoundFormatOf(packet.legacyByte) == aac);
    if (aacConfig) {
        AudioSpecificConfig config;
        if (AudioSpecificConfig::Read(packet.payload, config)) {
            details.profile = AacProfile(config);
            // With spectral band replication the output runs at the extension rate: index 7
            // (22050) with extension index 4 (44100) is reported as 44100.
            const int index = config.HasSpectralBandReplication() && config.extensionSampleRateIndex >= 0
                                  ? config.extensionSampleRateIndex
                                  : config.sampleRateIndex;
            details.sampleRate = index < 13 ? static_cast<std::uint32_t>(aacRates[index]) : 0;
            // Configurations 1 to 6 equal their channel count, 7 stands for eight channels, and
            // any other value is reported as 0, not stated.
            const int channels = config.channelConfig;
            details.channels =
                channels >= 1 && channels <= 7 ? static_cast<std::uint32_t>(channels == 7 ? 8 : channels) : 0;
        }
        return;
    }
    if (packet.enhanced) {
        // OpusHead: "OpusHead", version, channel count, pre-skip (2), input rate (4, little-endian).
        if (packet.fourCC == fourCCOpus && packet.packetType == audioSequenceStart && packet.payload.size() >= 16) {
            // Byte 9 follows the eight-byte signature and the version. The rate is fixed because
            // Opus decodes at 48 kHz whatever input rate the header names.
            details.channels = packet.payload[9];
            details.sampleRate = 48000;
        }
        return;
    }
    const int format = SoundFormatOf(packet.legacyByte);
    // For AAC the first byte does not give the real rate, so it is left to the configuration. For
    // the other formats the first tag decides and later ones change nothing.
    if (format == aac || details.sampleRate != 0) {
        return;
    }
    // The other legacy formats say it in the first byte, but for the fixed rates of some.
    details.sampleRate = format == speex || format == nellymoser16kMono ? 16000
                         : format == nellymoser8kMono || format == mp3At8k
                             ? 8000
                             : static_cast<std::uint32_t>(soundRates[SoundRateIndexOf(packet.legacyByte)]);
    details.channels = IsStereo(packet.legacyByte) ? 2 : 1;
}

void StreamDetails::ObserveScript(ByteSpan body)
{
    ObserveScript(Amf0Reader::ReadScriptTag(body));
}

void StreamDetails::ObserveScript(const ScriptTag& tag)
{
    if (tag.name == "onMetaData") {
        // Just the first onMetaData supplies keys; if it has no values its turn is still used up,
        // and later tags are merely counted.
        if (script.metadataTags++ == 0 && !tag.values.empty()) {
            for (const auto& property : tag.values.front().properties) {
                script.metadataKeys.push_back(property.first);
            }
        }
    } else if (tag.name == "onCuePoint") {
        ++script.cuePoints;
    } else if (tag.name == "onTextData" || tag.name == "onCaption") {
        ++script.texts;
    } else {
        ++script.others;
        // Each name is listed once; the linear search stays cheap because the list is capped.
        if (script.otherNames.size() < maxOtherNames
            && std::find(script.otherNames.begin(), script.otherNames.end(), tag.name) == script.otherNames.end()) {
            script.otherNames.push_back(tag.name);
        }
    }
}

std::vector<TrackDetails> StreamDetails::Tracks() const
{
    std::vector<TrackDetails> ordered;
    // One pass per kind puts video before audio while keeping the order of appearance within each.
    // The result is a copy, unaffected by tags observed afterwards.
    for (const bool video : {true, false}) {
        for (const Track& track : tracks) {
            if (track.details.video == video) {
                ordered.push_back(track.details);
            }
        }
    }
    return ordered;
}

} // namespace Ravik
