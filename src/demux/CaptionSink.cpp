/*
 * Turns the closed captions of the first video track and of caption script tags into cues and SRT
 * files. Both sources end in Pairs, which keeps entries in a heap by time; when more than
 * reorderDepth wait, Release decodes the earliest, its field pairs with the CEA-608 decoder and
 * the others with the CEA-708 one. With a cue handler set, new cues are handed on after each
 * decoded entry. Finish drains the heap before it closes the decoders, then lists the channels and
 * writes their files.
 */
#include "demux/CaptionSink.h"

#include "script/CaptionSrt.h"
#include "util/OutputFile.h"

#include <algorithm>

namespace Ravik {

namespace {

const char* const channelNames[Cea608Decoder::channelCount] = {"CC1", "CC2", "CC3", "CC4"};

// Base64 (RFC 4648) text; decoding stops at the first byte outside the alphabet.
ByteVector FromBase64(const std::string& text)
{
    ByteVector bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        int value = c >= 'A' && c <= 'Z'   ? c - 'A'
                    : c >= 'a' && c <= 'z' ? c - 'a' + 26
                    : c >= '0' && c <= '9' ? c - '0' + 52
                    : c == '+'             ? 62
                    : c == '/'             ? 63
                                           : -1;
        if (value < 0) {
            break;
        }
        bits = bits << 6 | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<std::uint8_t>(bits >> count));
        }
    }
    return bytes;
}

} // namespace

// The pictures of the captioned track: their configuration tells the NAL length size.
class CaptionSink::PictureOutput : public ITrackOutput {
public:
    PictureOutput(CaptionSink& sink, NalCodec codec) : sink(sink), codec(codec) {}
    void WriteConfiguration(ByteSpan record) override { sink.Configure(record, codec); }
    void WriteFrame(const MediaFrame& frame) override
    {
        sink.Picture(frame.data, frame.presentationTime);
        // Pictures come in decoding order, so the last to arrive need not be the latest shown; the
        // maximum is the end time that Finish without an argument uses.
        sink.lastPicture = std::max(sink.lastPicture, frame.presentationTime);
    }
    // The end of the track does not end the captions: pictures may still be held and script tags
    // may still bring pairs. The sink's own Finish closes them.
    void Finish(const TrackEnd&) override {}

private:
    CaptionSink& sink;
    const NalCodec codec;
};

std::unique_ptr<ITrackOutput> CaptionSink::OpenTrack(const TrackStart& start)
{
    const bool nal = start.codec.id == Codec::Id::h264 || start.codec.id == Codec::Id::hevc;
    // The first video track uses up the only place even when its codec has no NAL units; an audio
    // track leaves it free.
    if (start.kind != TrackKind::video || trackTaken || !nal) {
        // Only the first video track's first segment carries the captions.
        trackTaken = trackTaken || start.kind == TrackKind::video;
        return nullptr;
    }
    trackTaken = true;
    return std::make_unique<PictureOutput>(*this, start.codec.id == Codec::Id::h264 ? NalCodec::h264 : NalCodec::hevc);
}

void CaptionSink::WriteScriptTag(const Ravik::ScriptTag& tag, std::int64_t time)
{
    if (!ReadsScriptTag(tag.name) || tag.values.empty()
        || !tag.values.front().HasProperties()) {
        return;
    }
    std::string type;
    std::string data;
    if (!tag.values.front().StringOf("type", type) || !tag.values.front().StringOf("data", data)) {
        return;
    }
    const ByteVector bytes = FromBase64(data);
    std::vector<CaptionPair> pairs;
    if (type == "608") {
        // A last byte without a partner is dropped: 5 bytes give 2 pairs.
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            pairs.push_back(CaptionPair{CaptionPair::field1, bytes[i], bytes[i + 1]});
        }
    } else if (type == "708") {
        for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
            // Bit 2 marks a construct as valid and the low two bits are its type: 0xFC gives a
            // pair of type 0, 0xF8 is passed over.
            if (bytes[i] & 0x04) {
                pairs.push_back(CaptionPair{static_cast<CaptionPair::Type>(bytes[i] & 3), bytes[i + 1], bytes[i + 2]});
            }
        }
    }
    if (!pairs.empty()) {
        Pairs(pairs, time);
    }
}

void CaptionSink::Configure(ByteSpan record, NalCodec recordCodec)
{
    codec = recordCodec;
    lengthSize = NalLengthSizeOf(record, recordCodec);
}

void CaptionSink::Picture(ByteSpan units, std::int64_t presentationTime)
{
    // The vector is reused to keep its memory from picture to picture; Pairs copies what it holds,
    // so clearing it leaves waiting entries alone.
    scratch.clear();
    ReadCaptionPairs(units, lengthSize, codec, scratch);
    Pairs(scratch, presentationTime);
}

void CaptionSink::Pairs(const std::vector<CaptionPair>& pairs, std::int64_t time)
{
    // A picture without captions matters only while others wait: it may be presented before them.
    if (pairs.empty() && held.empty()) {
        return;
    }
    // Runs before anything of this call is decoded, which keeps the found handler ahead of the
    // first cue.
    if (!found && !pairs.empty()) {
        found = true;
        if (foundHandler) {
            foundHandler();
        }
    }
    // Standard heaps keep the largest element on top, so comparing with > puts the earliest time
    // there. With 32 entries held, the 33rd makes one leave.
    const auto later = [](const Held& a, const Held& b) { return a.time > b.time; };
    held.push_back(Held{time, pairs});
    std::push_heap(held.begin(), held.end(), later);
    if (held.size() > reorderDepth) {
        Release();
    }
}

void CaptionSink::Release()
{
    const auto later = [](const Held& a, const Held& b) { return a.time > b.time; };
    std::pop_heap(held.begin(), held.end(), later);
    Decode(held.back());
    held.pop_back();
}

void CaptionSink::Decode(const Held& picture)
{
    // An entry released after a later one takes the later time, so neither decoder sees time run
    // back.
    lastTime = std::max(lastTime, picture.time);
    for (const CaptionPair& pair : picture.pairs) {
        if (pair.type == CaptionPair::field1 || pair.type == CaptionPair::field2) {
            decoder.Decode(pair.type, pair.first, pair.second, lastTime);
        } else {
            services.Decode(pair.type == CaptionPair::dtvccStart, pair.first, pair.second, lastTime);
        }
    }
    if (cueHandler) {
        HandNewCues();
    }
}

// The counts in handed and servicesHanded outlive the call: a channel with 3 cues of which 2 were
// handed on gives only the third. This relies on the decoders adding cues at the end of their
// lists and removing none.
void CaptionSink::HandNewCues()
{
    for (int channel = 0; channel < Cea608Decoder::channelCount; ++channel) {
        const std::vector<CaptionCue>& cues = decoder.Cues(channel);
        for (; handed[channel] < cues.size(); ++handed[channel]) {
            cueHandler(channelNames[channel], cues[handed[channel]]);
        }
    }
    for (const auto& service : services.Cues()) {
        // A service seen for the first time starts at 0, the value operator[] creates; the
        // reference writes the progress back into the map.
        std::size_t& done = servicesHanded[service.first];
        for (; done < service.second.size(); ++done) {
            cueHandler("SVC" + std::to_string(service.first), service.second[done]);
        }
    }
}

void CaptionSink::Finish(std::int64_t end)
{
    while (!held.empty()) {
        Release();
    }
    // Script tags may be later than the last picture, so end can lie before what was already
    // decoded; the later of the two closes the captions.
    decoder.Finish(std::max(end, lastTime));
    services.Finish(std::max(end, lastTime));
    // Cues that the decoders add while closing are handed on here, as no decoded entry follows to
    // do it.
    if (cueHandler) {
        HandNewCues();
    }
    static const char* const extensions[Cea608Decoder::channelCount] = {".cc.srt", ".cc2.srt", ".cc3.srt", ".cc4.srt"};
    for (int channel = 0; channel < Cea608Decoder::channelCount; ++channel) {
        if (!decoder.Cues(channel).empty()) {
            channels.push_back(
                Channel{channelNames[channel], extensions[channel], std::string(), decoder.Cues(channel)});
        }
    }
    for (const auto& service : services.Cues()) {
        const std::string number = std::to_string(service.first);
        channels.push_back(Channel{"SVC" + number, ".svc" + number + ".srt", std::string(), service.second});
    }
    // Without writeFiles no file is asked about and path stays empty, but the cues remain in
    // channels for a container to take.
    for (Channel& channel : channels) {
        const std::string path = outputs.PathFor(channel.extension);
        if (writeFiles && outputs.CanWriteFile(path)) {
            const std::string srt = CaptionSrt(channel.cues);
            OutputFile file(path);
            file.Write(srt.data(), srt.size());
            file.Close();
            channel.path = path;
        }
    }
}

} // namespace Ravik
