#include "container/Mp4SampleEntry.h"

#include "container/Mp4FormatDetails.h"
#include "util/BitReader.h"
#include "util/ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace Ravik {

namespace Mp4SampleEntry {

namespace {

// Every sample entry: reserved 6 | data reference index 2 (1: the file itself)
void EntryStart(Mp4Boxes& boxes, const char (&type)[5])
{
    boxes.Begin(type);
    boxes.Zeros(6);
    boxes.U16(1);
}

// Visual sample entry after its start: pre-defined and reserved 16 | width 2 | height 2 |
// 72 dpi twice (16.16) | reserved 4 | frame count 1 (2) | compressor name 32 | depth 0x18 (2) | -1 (2)
void VisualFields(Mp4Boxes& boxes, const Mp4TrackFormat& format)
{
    boxes.Zeros(16);
    boxes.U16(static_cast<std::uint16_t>(format.width));
    boxes.U16(static_cast<std::uint16_t>(format.height));
    boxes.U32(0x00480000);
    boxes.U32(0x00480000);
    boxes.U32(0);
    boxes.U16(1);
    boxes.Zeros(32);
    boxes.U16(0x18);
    boxes.U16(0xFFFF);
}

// Audio sample entry after its start (version 0 in both the ISO and the QuickTime flavour):
// version 2 | revision 2 | vendor 4 | channels 2 | sample size 2 | compression id 2 |
// packet size 2 | sample rate 16.16
void AudioFields(Mp4Boxes& boxes, int channels, int sampleSize, int rate)
{
    boxes.Zeros(8);
    boxes.U16(static_cast<std::uint16_t>(std::max(1, channels)));
    boxes.U16(static_cast<std::uint16_t>(sampleSize));
    boxes.U32(0);
    boxes.U32(static_cast<std::uint32_t>(std::min(rate, 0xFFFF)) << 16);
}

// An MPEG-4 descriptor: tag 1 | size in four 7-bit bytes (the form most writers use)
void Descriptor(Mp4Boxes& boxes, std::uint8_t tag, std::size_t size)
{
    boxes.U8(tag);
    boxes.U8(static_cast<std::uint8_t>(0x80 | ((size >> 21) & 0x7F)));
    boxes.U8(static_cast<std::uint8_t>(0x80 | ((size >> 14) & 0x7F)));
    boxes.U8(static_cast<std::uint8_t>(0x80 | ((size >> 7) & 0x7F)));
    boxes.U8(static_cast<std::uint8_t>(size & 0x7F));
}

// esds: ES_Descriptor (3) { ES_ID 2 | flags 1 | DecoderConfigDescriptor (4) { object type 1 |
// stream type 5 << 2 | 1 | buffer size 3 | max bitrate 4 | average bitrate 4 |
// [DecoderSpecificInfo (5) { AudioSpecificConfig }] } | SLConfigDescriptor (6) { 2 } }
void Esds(Mp4Boxes& boxes, const Mp4TrackFormat& format, const Facts& facts)
{
    const std::size_t specific = format.config.empty() ? 0 : 5 + format.config.size();
    const std::size_t decoderConfig = 13 + specific;
    boxes.BeginFull("esds", 0, 0);
    Descriptor(boxes, 3, 3 + 5 + decoderConfig + 5 + 1);
    boxes.U16(static_cast<std::uint16_t>(facts.trackId));
    boxes.U8(0);
    Descriptor(boxes, 4, decoderConfig);
    // MP3: MPEG-1 layer 3 (0x6B) at 32 kHz and above, the MPEG-2 rates as 0x69.
    const std::uint8_t objectType = format.codec == Mp4Codec::aac ? 0x40 : format.sampleRate >= 32000 ? 0x6B : 0x69;
    boxes.U8(objectType);
    boxes.U8(0x15);
    boxes.U24(std::min<std::uint32_t>(facts.largestSample, 0xFFFFFF));
    boxes.U32(facts.averageBitrate);
    boxes.U32(facts.averageBitrate);
    if (specific != 0) {
        Descriptor(boxes, 5, format.config.size());
        boxes.Bytes(ByteSpan(format.config));
    }
    Descriptor(boxes, 6, 1);
    boxes.U8(2);
    boxes.End();
}

// dOps from OpusHead ("OpusHead" 8 | version 1 | channels 1 | pre-skip 2 | input rate 4 |
// gain 2 | mapping family 1 | [streams 1 | coupled 1 | mapping], little-endian):
//   version 0 | channels 1 | pre-skip 2 | input rate 4 | gain 2 | family 1 | [the same table], big-endian
void Dops(Mp4Boxes& boxes, const Mp4TrackFormat& format)
{
    const ByteVector& head = format.config;
    const bool known = head.size() >= 19 && std::memcmp(head.data(), "OpusHead", 8) == 0;
    boxes.Begin("dOps");
    boxes.U8(0);
    const std::uint8_t channels = known ? head[9] : static_cast<std::uint8_t>(std::max(1, format.channels));
    boxes.U8(channels);
    boxes.U16(known ? static_cast<std::uint16_t>(ByteOrder::ReadUInt16LE(head.data() + 10)) : 0);
    boxes.U32(known ? ByteOrder::ReadUInt32LE(head.data() + 12) : 48000);
    boxes.U16(known ? static_cast<std::uint16_t>(ByteOrder::ReadUInt16LE(head.data() + 16)) : 0);
    const std::uint8_t family = known ? head[18] : 0;
    boxes.U8(family);
    if (family != 0 && head.size() >= 21u + channels) {
        boxes.Bytes(ByteSpan(head).Subspan(19, 2u + channels));
    }
    boxes.End();
}

// dfLa: version 0 | flags 0 | the STREAMINFO block with its header (last block, type 0, 34 bytes)
void Dfla(Mp4Boxes& boxes, const Mp4TrackFormat& format)
{
    boxes.BeginFull("dfLa", 0, 0);
    const ByteSpan info = Mp4FormatDetails::FlacStreamInfo(ByteSpan(format.config));
    boxes.U8(0x80);
    boxes.U24(static_cast<std::uint32_t>(info.size()));
    boxes.Bytes(info);
    boxes.End();
}

// The channels of an AC-3 coding mode, without the LFE.
int Ac3Channels(std::uint32_t mode)
{
    static const int channels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
    return channels[mode & 7];
}

// AC-3 sync frame: 0B 77 | crc 2 | fscod 2 bits, frmsizecod 6 | bsid 5, bsmod 3 | acmod 3 |
// [cmixlev 2 when acmod has a centre, surmixlev 2 with surrounds, dsurmod 2 for 2/0] | lfeon 1
// dac3: fscod 2 | bsid 5 | bsmod 3 | acmod 3 | lfeon 1 | bit rate code 5 | reserved 5
int Dac3(Mp4Boxes& boxes, ByteSpan frame)
{
    BitReader bits(frame.Subspan(4));
    const std::uint32_t fscod = bits.Read(2);
    const std::uint32_t frameSizeCode = bits.Read(6);
    const std::uint32_t bsid = bits.Read(5);
    const std::uint32_t bsmod = bits.Read(3);
    const std::uint32_t acmod = bits.Read(3);
    if ((acmod & 1) != 0 && acmod != 1) {
        bits.Skip(2);
    }
    if ((acmod & 4) != 0) {
        bits.Skip(2);
    }
    if (acmod == 2) {
        bits.Skip(2);
    }
    const std::uint32_t lfe = bits.Read(1);
    const std::uint32_t packed = (fscod << 22) | (bsid << 17) | (bsmod << 14) | (acmod << 11) | (lfe << 10)
                                 | ((frameSizeCode >> 1) << 5);
    boxes.Begin("dac3");
    boxes.U24(packed);
    boxes.End();
    return Ac3Channels(acmod) + static_cast<int>(lfe);
}

// E-AC-3 sync frame: 0B 77 | strmtyp 2 bits, substreamid 3, frmsiz 11 | fscod 2 | fscod2 or
// numblkscod 2 | acmod 3 | lfeon 1 | bsid 5
// dec3 for one independent substream: data rate 13 (kbit/s) | substreams - 1 3 | fscod 2 |
// bsid 5 | reserved 1 | asvc 1 | bsmod 3 | acmod 3 | lfeon 1 | reserved 3 | dependent 4 | reserved 1
int Dec3(Mp4Boxes& boxes, ByteSpan frame, int rate)
{
    BitReader bits(frame.Subspan(2));
    bits.Skip(5);
    const std::uint32_t frameWords = bits.Read(11) + 1;
    const std::uint32_t fscod = bits.Read(2);
    const std::uint32_t blockCode = bits.Read(2);
    const std::uint32_t acmod = bits.Read(3);
    const std::uint32_t lfe = bits.Read(1);
    const std::uint32_t bsid = bits.Read(5);
    static const int blocks[4] = {1, 2, 3, 6};
    const int frameBlocks = fscod == 3 ? 6 : blocks[blockCode];
    const std::uint64_t kbits = std::uint64_t{frameWords} * 16 * static_cast<std::uint64_t>(rate)
                                / (static_cast<std::uint64_t>(frameBlocks) * 256 * 1000);
    boxes.Begin("dec3");
    boxes.U16(static_cast<std::uint16_t>(std::min<std::uint64_t>(kbits, 0x1FFF) << 3));
    boxes.U8(static_cast<std::uint8_t>((fscod << 6) | (bsid << 1)));
    boxes.U8(static_cast<std::uint8_t>((acmod << 1) | lfe));
    boxes.U8(0);
    boxes.End();
    return Ac3Channels(acmod) + static_cast<int>(lfe);
}

// The text sample entry (tx3g) after its generic fields: no scrolling, centred at the
// bottom, transparent background, one style of the font below in white at 16 (the default
// of subtitle renderers, so that decoders add no style of their own), one font.
//   displayFlags 4 | horizontal 1 | vertical 1 | background RGBA 4 | box top/left/bottom/right 2 each
//   style: startChar 2 | endChar 2 | font id 2 | face 1 | size 1 | RGBA 4
//   ftab box: size 4 | 'ftab' | count 2 | font id 2 | name length 1 | name
const std::uint8_t textSampleEntry[] = {
    0, 0, 0, 0, 0x01, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 1, 0, 0x10, 0xFF, 0xFF, 0xFF, 0xFF,
    0, 0, 0, 0x12, 'f', 't', 'a', 'b', 0, 1, 0, 1, 5, 'A', 'r', 'i', 'a', 'l',
};

// VPCodecConfigurationRecord (8 bytes and its init data): some writers keep the vpcC
// box's version 1 and flags 3 in front of it.
ByteSpan Vp9Record(const ByteVector& stored)
{
    ByteSpan record(stored);
    const auto sized = [](ByteSpan bytes) {
        return bytes.size() >= 8 && 8u + ((std::size_t{bytes[6]} << 8) | bytes[7]) == bytes.size();
    };
    if (!sized(record) && record.size() >= 12 && record[0] == 1 && sized(record.Subspan(4))) {
        record = record.Subspan(4);
    }
    return record;
}

void Video(Mp4Boxes& boxes, const Mp4TrackFormat& format)
{
    switch (format.codec) {
    case Mp4Codec::h264: EntryStart(boxes, "avc1"); break;
    case Mp4Codec::hevc: EntryStart(boxes, "hvc1"); break;
    case Mp4Codec::av1: EntryStart(boxes, "av01"); break;
    default: EntryStart(boxes, "vp09"); break;
    }
    VisualFields(boxes, format);
    switch (format.codec) {
    case Mp4Codec::h264: boxes.Begin("avcC"); break;
    case Mp4Codec::hevc: boxes.Begin("hvcC"); break;
    case Mp4Codec::av1: boxes.Begin("av1C"); break;
    default: boxes.BeginFull("vpcC", 1, 0); break;
    }
    if (format.codec == Mp4Codec::vp9) {
        const ByteSpan record = Vp9Record(format.config);
        if (record.size() >= 8) {
            boxes.Bytes(record);
        } else {
            // Profile 0, level unknown (31), 8 bits 4:2:0, BT.709, no init data.
            const std::uint8_t unknown[8] = {0, 31, 0x82, 1, 1, 1, 0, 0};
            boxes.Bytes(ByteSpan(unknown, sizeof unknown));
        }
    } else {
        boxes.Bytes(ByteSpan(format.config));
    }
    boxes.End();
    boxes.End();
}

void Audio(Mp4Boxes& boxes, const Mp4TrackFormat& format, const Facts& facts)
{
    const ByteSpan frame(format.firstFrame);
    switch (format.codec) {
    case Mp4Codec::aac:
    case Mp4Codec::mp3:
        EntryStart(boxes, "mp4a");
        AudioFields(boxes, format.channels, 16, format.sampleRate);
        Esds(boxes, format, facts);
        break;
    case Mp4Codec::opus:
        EntryStart(boxes, "Opus");
        AudioFields(boxes, format.channels, 16, 48000);
        Dops(boxes, format);
        break;
    case Mp4Codec::flac:
        EntryStart(boxes, "fLaC");
        AudioFields(boxes, format.channels, 16, format.sampleRate);
        Dfla(boxes, format);
        break;
    case Mp4Codec::ac3:
    case Mp4Codec::eac3: {
        const bool enhanced = format.codec == Mp4Codec::eac3;
        EntryStart(boxes, enhanced ? "ec-3" : "ac-3");
        // The channel count goes in front of the box that tells it: built aside, then moved.
        Mp4Boxes specific;
        const int channels = frame.size() >= 8 ? (enhanced ? Dec3(specific, frame, format.sampleRate) : Dac3(specific, frame))
                                               : format.channels;
        AudioFields(boxes, channels, 16, format.sampleRate);
        boxes.Bytes(specific.Built());
        break;
    }
    case Mp4Codec::pcmS16LE: EntryStart(boxes, "sowt"); AudioFields(boxes, format.channels, 16, format.sampleRate); break;
    case Mp4Codec::pcmS16BE: EntryStart(boxes, "twos"); AudioFields(boxes, format.channels, 16, format.sampleRate); break;
    case Mp4Codec::pcmU8: EntryStart(boxes, "raw "); AudioFields(boxes, format.channels, 8, format.sampleRate); break;
    case Mp4Codec::alaw: EntryStart(boxes, "alaw"); AudioFields(boxes, format.channels, 16, format.sampleRate); break;
    default: EntryStart(boxes, "ulaw"); AudioFields(boxes, format.channels, 16, format.sampleRate); break;
    }
    boxes.End();
}

} // namespace

std::uint32_t PcmFrameSize(const Mp4TrackFormat& format)
{
    if (!NeedsQuickTime(format.codec)) {
        return 0;
    }
    const std::uint32_t width = format.codec == Mp4Codec::pcmS16LE || format.codec == Mp4Codec::pcmS16BE ? 2 : 1;
    return width * static_cast<std::uint32_t>(std::max(1, format.channels));
}

const char* HandlerOf(Mp4Codec codec)
{
    return IsVideo(codec) ? "vide" : codec == Mp4Codec::timedText ? "sbtl" : "soun";
}

// stsd: version 0 | flags 0 | entry count 4 | the entry
void WriteStsd(Mp4Boxes& boxes, const Mp4TrackFormat& format, const Facts& facts)
{
    boxes.BeginFull("stsd", 0, 0);
    boxes.U32(1);
    if (IsVideo(format.codec)) {
        Video(boxes, format);
    } else if (format.codec == Mp4Codec::timedText) {
        EntryStart(boxes, "tx3g");
        boxes.Bytes(ByteSpan(textSampleEntry, sizeof textSampleEntry));
        boxes.End();
    } else {
        Audio(boxes, format, facts);
    }
    boxes.End();
}

} // namespace Mp4SampleEntry

} // namespace Ravik
