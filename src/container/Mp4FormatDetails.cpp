/*
 * Works out what a track's sample entry needs, from its configuration record or, for some codecs,
 * from its frames, and rewrites pictures with start codes into length-prefixed units.
 * ApplyConfiguration stores the record and reads the picture size or the rate and channels from
 * it; ApplyFrame fills in what frames can tell; IsComplete says when the format suffices. Mp4File
 * consults them while it holds frames and when a track joins late. A value that cannot be read
 * stays as it was, so a later frame may still supply it.
 */
#include "container/Mp4FormatDetails.h"

#include "codec/AV1Obu.h"
#include "codec/AudioSpecificConfig.h"
#include "codec/MpegAudioHeader.h"
#include "codec/ParameterSetSize.h"
#include "codec/VPxFrameSize.h"
#include "util/ByteOrder.h"

#include <cstring>

namespace Ravik {

namespace Mp4FormatDetails {

namespace {

// Indexed by the sampling frequency index of the AudioSpecificConfig: 4 is 44100. An index outside
// 0 to 12 leaves the track's rate as it was.
const int aacRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

void ApplyAac(Mp4TrackFormat& format)
{
    AudioSpecificConfig config;
    if (!AudioSpecificConfig::Read(ByteSpan(format.config), config)) {
        return;
    }
    if (config.sampleRateIndex >= 0 && config.sampleRateIndex < 13) {
        format.sampleRate = aacRates[config.sampleRateIndex];
    }
    // Configuration 7 is 7.1: eight channels.
    format.channels = config.channelConfig == 7 ? 8 : config.channelConfig;
}

// OpusHead: "OpusHead" 8 | version 1 | channels 1 | pre-skip 2 | input rate 4 | gain 2 | mapping 1
void ApplyOpus(Mp4TrackFormat& format)
{
    // Opus in MP4 is timed at 48 kHz whatever input rate OpusHead names, so the rate is set even
    // when the record is not usable.
    format.sampleRate = 48000;
    if (format.config.size() >= 19 && std::memcmp(format.config.data(), "OpusHead", 8) == 0) {
        format.channels = format.config[9];
    }
}

// STREAMINFO: min/max block 2+2 | min/max frame 3+3 | rate 20 bits, channels-1 3 bits, bits-1 5 bits | ...
void ApplyFlac(Mp4TrackFormat& format)
{
    ByteSpan record(format.config);
    if (record.size() >= 4 && std::memcmp(record.data(), "fLaC", 4) == 0) {
        record = record.Subspan(4);
    }
    // A 4-byte metadata block header may come first. The mask drops its last-block flag and leaves
    // the block type, 0 for STREAMINFO.
    if (record.size() >= 4 + 34 && (record[0] & 0x7F) == 0) {
        record = record.Subspan(4);
    }
    if (record.size() < 34) {
        return;
    }
    // Bytes 10 to 12 hold the rate in their top 20 bits, then the channel count less one in 3
    // bits: 0A C4 42 gives 0xAC44 = 44100, and (0x42 >> 1) & 7 = 1 means 2 channels.
    format.sampleRate = static_cast<int>((ByteOrder::ReadUInt24BE(record.data() + 10) >> 4) & 0xFFFFF);
    format.channels = ((record[12] >> 1) & 7) + 1;
}

// AV1CodecConfigurationRecord: 4 bytes, then the sequence header OBU.
void ApplyAv1(Mp4TrackFormat& format)
{
    PictureSize size;
    if (format.config.size() > 4 && ReadAV1SequenceHeaderSize(ByteSpan(format.config).Subspan(4), size)) {
        format.width = static_cast<int>(size.width);
        format.height = static_cast<int>(size.height);
    }
}

// AC-3 / E-AC-3 sync frame: sync word 2 | ... | the rate code in the top two bits of byte 4
// (E-AC-3: 3 means the reduced rates, told by the next two bits).
int Ac3Rate(ByteSpan frame, bool enhanced)
{
    static const int rates[3] = {48000, 44100, 32000};
    // 0 means that no rate was found: ApplyFrame tries again with the next frame, and IsComplete
    // keeps the track waiting until then.
    if (frame.size() < 5 || frame[0] != 0x0B || frame[1] != 0x77) {
        return 0;
    }
    const int code = frame[4] >> 6;
    if (code < 3) {
        return rates[code];
    }
    return enhanced ? rates[(frame[4] >> 4) & 3] / 2 : 0;
}

} // namespace

bool NeedsConfiguration(Mp4Codec codec)
{
    switch (codec) {
    case Mp4Codec::h264:
    case Mp4Codec::hevc:
    case Mp4Codec::av1:
    case Mp4Codec::aac:
    case Mp4Codec::flac: return true;
    default: return false;
    }
}

void ApplyConfiguration(Mp4TrackFormat& format, ByteSpan record)
{
    // The first record wins: once one is stored, later ones change nothing.
    if (record.empty() || !format.config.empty()) {
        return;
    }
    // Stored before the switch, because the AV1, AAC, Opus and FLAC readers take format.config,
    // not record. It stays even when parsing fails.
    format.config = record.ToVector();
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    switch (format.codec) {
    case Mp4Codec::h264:
    case Mp4Codec::hevc:
        if (format.codec == Mp4Codec::h264 ? ParseAvcRecordSize(record, width, height)
                                           : ParseHevcRecordSize(record, width, height)) {
            format.width = static_cast<int>(width);
            format.height = static_cast<int>(height);
        }
        break;
    case Mp4Codec::av1: ApplyAv1(format); break;
    case Mp4Codec::aac: ApplyAac(format); break;
    case Mp4Codec::opus: ApplyOpus(format); break;
    case Mp4Codec::flac: ApplyFlac(format); break;
    default: break;
    }
}

void ApplyFrame(Mp4TrackFormat& format, ByteSpan frame, bool key)
{
    switch (format.codec) {
    case Mp4Codec::mp3: {
        MpegAudioHeader header;
        // The rate doubles as the mark that a header was read: once it is set, later frames are
        // not parsed.
        if (format.sampleRate == 0 && frame.size() >= 4
            && MpegAudioHeader::Parse(ByteOrder::ReadUInt32BE(frame.data()), header)) {
            format.sampleRate = header.sampleRate;
            format.channels = header.channelMode == MpegAudioHeader::singleChannel ? 1 : 2;
        }
        break;
    }
    case Mp4Codec::ac3:
    case Mp4Codec::eac3:
        if (format.firstFrame.empty()) {
            format.firstFrame = frame.Subspan(0, 16).ToVector();
        }
        if (format.sampleRate == 0) {
            format.sampleRate = Ac3Rate(frame, format.codec == Mp4Codec::eac3);
            format.channels = format.channels == 0 ? 2 : format.channels;
        }
        break;
    case Mp4Codec::opus:
        format.sampleRate = 48000;
        format.channels = format.channels == 0 ? 2 : format.channels;
        break;
    case Mp4Codec::vp9: {
        PictureSize size;
        // VP9 can do without a record, so the size may have to come from a key frame; width 0
        // marks it as not yet known.
        if (key && format.width == 0 && ReadVP9KeyFrameSize(frame, size)) {
            format.width = static_cast<int>(size.width);
            format.height = static_cast<int>(size.height);
        }
        break;
    }
    default: break;
    }
}

namespace {

// Walks the picture as length-prefixed units; true only if the last one stops exactly at the end.
// Comparing length with the bytes left, instead of adding it to at first, rules out an overflowing
// sum.
bool LengthsAddUp(ByteSpan picture, std::size_t lengthSize)
{
    std::size_t at = 0;
    while (picture.size() - at >= lengthSize) {
        const std::size_t length = ByteOrder::ReadUIntBE(picture.data() + at, lengthSize);
        at += lengthSize;
        if (length > picture.size() - at) {
            return false;
        }
        at += length;
    }
    return at == picture.size();
}

// The offset just past the start code (00 00 01) found at or after from, or size when none.
std::size_t NextUnit(ByteSpan picture, std::size_t from)
{
    // Written as i + 3 <= size so that a picture shorter than three bytes cannot wrap a
    // subtraction.
    for (std::size_t i = from; i + 3 <= picture.size(); ++i) {
        if (picture[i] == 0 && picture[i + 1] == 0 && picture[i + 2] == 1) {
            return i + 3;
        }
    }
    return picture.size();
}

} // namespace

bool AnnexBToLengths(ByteSpan picture, std::size_t lengthSize, ByteVector& units)
{
    const bool startCode = picture.size() >= 4 && picture[0] == 0 && picture[1] == 0
                           && (picture[2] == 1 || (picture[2] == 0 && picture[3] == 1));
    // A one-byte unit behind a 4-byte length, 00 00 00 01 65, looks like a start code too. Data
    // that already adds up as lengths is therefore left alone.
    if (!startCode || LengthsAddUp(picture, lengthSize)) {
        return false;
    }
    // The largest length that fits the field: 255 for 1 byte, 65535 for 2.
    const std::uint64_t longest = lengthSize == 4 ? 0xFFFFFFFFu : (std::uint64_t{1} << (8 * lengthSize)) - 1;
    ByteVector converted;
    converted.reserve(picture.size() + 16);
    std::size_t start = NextUnit(picture, 0);
    while (start < picture.size()) {
        const std::size_t next = NextUnit(picture, start);
        // next lies just past the following start code, so 3 bytes are taken off. In 00 00 00 01
        // 67 42 00 00 00 01 68, start is 4, next is 10 and end is 7; the loop below drops the zero
        // at 6, leaving the unit 67 42. With a 4-byte length the result is 00 00 00 02 67 42 00 00
        // 00 01 68.
        std::size_t end = next == picture.size() ? next : next - 3;
        // The zero byte of a four-byte start code belongs to no unit.
        while (end > start && picture[end - 1] == 0 && next != picture.size()) {
            --end;
        }
        const std::size_t length = end - start;
        // Gives up on the whole picture. units is untouched, since it is swapped in only after the
        // last unit.
        if (length > longest) {
            return false;
        }
        // Big-endian, top byte first: length 0x0102 in a 2-byte field is written as 01 02.
        for (std::size_t i = lengthSize; i > 0; --i) {
            converted.push_back(static_cast<std::uint8_t>(length >> (8 * (i - 1))));
        }
        converted.insert(converted.end(), picture.data() + start, picture.data() + end);
        start = next;
    }
    units.swap(converted);
    return true;
}

// Accepts STREAMINFO behind the "fLaC" marker, behind its block header, behind both, or bare. The
// result is a part of record and not a copy, so record's bytes must outlive it; it is empty when
// none of these forms fits.
ByteSpan FlacStreamInfo(ByteSpan record)
{
    constexpr std::size_t streamInfoSize = 34;
    constexpr std::size_t blockHeaderSize = 4;
    if (record.size() >= 4 && std::memcmp(record.data(), "fLaC", 4) == 0) {
        record = record.Subspan(4);
    }
    if (record.size() >= blockHeaderSize + streamInfoSize && (record[0] & 0x7F) == 0) {
        return record.Subspan(blockHeaderSize, streamInfoSize);
    }
    return record.size() == streamInfoSize ? record : ByteSpan();
}

ByteSpan Av1Sample(ByteSpan data, ByteVector& scratch)
{
    return AV1SizedTemporalUnit(data, scratch);
}

bool IsComplete(const Mp4TrackFormat& format)
{
    if (NeedsConfiguration(format.codec) && format.config.empty()) {
        return false;
    }
    // H.264, HEVC and AV1 pass with their record alone, even if no size could be read from it; VP9
    // waits for its width.
    if (IsVideo(format.codec) || format.codec == Mp4Codec::timedText) {
        return format.codec != Mp4Codec::vp9 || format.width != 0;
    }
    return format.sampleRate > 0;
}

} // namespace Mp4FormatDetails

} // namespace Ravik
