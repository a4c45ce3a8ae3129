/*
 * Builds one track's Matroska entry step by step and converts its frames to match it. The codec
 * chosen from the FLV codes fixes the codec id; the legacy byte, the configuration records and the
 * first frames then fill in private data, size or audio layout. The flag sized ends the search for
 * a size or layout in frames, while an empty codecPrivate makes Frame hold back frames that cannot
 * be decoded without a record. H.264 and HEVC share lengthSize and inBandSets between records and
 * frames, so a record has to be passed to Configure before the frames that depend on it.
 */
#include "container/MatroskaTrackFormat.h"

#include "codec/AV1Obu.h"
#include "codec/AudioSpecificConfig.h"
#include "codec/FrameSize.h"
#include "codec/MpegAudioHeader.h"
#include "codec/OpusHead.h"
#include "codec/ParameterSetSize.h"
#include "codec/VPxFrameSize.h"
#include "container/MatroskaCodecPrivate.h"
#include "container/MatroskaIds.h"
#include "flv/FlvFormat.h"
#include "util/ByteOrder.h"

#include <cstring>

namespace Ravik {

using namespace FlvFormat;
namespace Private = MatroskaCodecPrivate;

MatroskaCodec MatroskaVideoCodec(int legacyCode, std::uint32_t fourCC)
{
    // The FourCC is tried first; legacyCode counts only when the FourCC is 0.
    switch (fourCC) {
    case fourCCAvc: return MatroskaCodec::h264;
    case fourCCHevc: return MatroskaCodec::hevc;
    case fourCCAv1: return MatroskaCodec::av1;
    case fourCCVp9: return MatroskaCodec::vp9;
    case fourCCVp8: return MatroskaCodec::vp8;
    default: break;
    }
    // An unknown nonzero FourCC becomes -1 here, which ends in none, so a legacy code passed along
    // with it cannot pick a codec by accident.
    switch (fourCC == 0 ? legacyCode : -1) {
    case sorensonH263: return MatroskaCodec::h263;
    case screenVideo: return MatroskaCodec::screenVideo;
    case vp6: return MatroskaCodec::vp6;
    case vp6Alpha: return MatroskaCodec::vp6Alpha;
    case avc: return MatroskaCodec::h264;
    case hevcLegacy: return MatroskaCodec::hevc;
    default: return MatroskaCodec::none;
    }
}

MatroskaCodec MatroskaAudioCodec(int legacyCode, std::uint32_t fourCC)
{
    switch (fourCC) {
    case fourCCAac: return MatroskaCodec::aac;
    case fourCCMp3: return MatroskaCodec::mp3;
    case fourCCOpus: return MatroskaCodec::opus;
    case fourCCFlac: return MatroskaCodec::flac;
    case fourCCAc3: return MatroskaCodec::ac3;
    case fourCCEac3: return MatroskaCodec::eac3;
    default: break;
    }
    // The same rule as for video: with an unlisted FourCC the legacy code is ignored and the
    // result is none.
    switch (fourCC == 0 ? legacyCode : -1) {
    case linearPcmPlatformEndian:
    case linearPcmLittleEndian: return MatroskaCodec::pcm;
    case mp3:
    case mp3At8k: return MatroskaCodec::mp3;
    case aac: return MatroskaCodec::aac;
    case g711ALaw: return MatroskaCodec::aLaw;
    case g711MuLaw: return MatroskaCodec::muLaw;
    case speex: return MatroskaCodec::speex;
    // These are written as PCM, so their final rate and channels come through SetPcmLayout and not
    // from a record or a frame.
    case adpcm:
    case nellymoser16kMono:
    case nellymoser8kMono:
    case nellymoser: return MatroskaCodec::decodedPcm;
    default: return MatroskaCodec::none;
    }
}

namespace {

const char* CodecIdOf(MatroskaCodec codec)
{
    switch (codec) {
    case MatroskaCodec::h264: return "V_MPEG4/ISO/AVC";
    case MatroskaCodec::hevc: return "V_MPEGH/ISO/HEVC";
    case MatroskaCodec::av1: return "V_AV1";
    case MatroskaCodec::vp9: return "V_VP9";
    case MatroskaCodec::vp8: return "V_VP8";
    // Four codecs share this id; a player tells them apart by the FourCC in the BITMAPINFOHEADER
    // that LearnVideoSize puts in codecPrivate.
    case MatroskaCodec::h263:
    case MatroskaCodec::screenVideo:
    case MatroskaCodec::vp6:
    case MatroskaCodec::vp6Alpha: return "V_MS/VFW/FOURCC";
    case MatroskaCodec::aac: return "A_AAC";
    case MatroskaCodec::mp3: return "A_MPEG/L3";
    case MatroskaCodec::opus: return "A_OPUS";
    case MatroskaCodec::flac: return "A_FLAC";
    case MatroskaCodec::ac3: return "A_AC3";
    case MatroskaCodec::eac3: return "A_EAC3";
    case MatroskaCodec::pcm:
    case MatroskaCodec::decodedPcm: return "A_PCM/INT/LIT";
    // Likewise one id for three codecs, told apart by the format tag in the WAVEFORMATEX of
    // SetLegacyAudio.
    case MatroskaCodec::aLaw:
    case MatroskaCodec::muLaw:
    case MatroskaCodec::speex: return "A_MS/ACM";
    case MatroskaCodec::none: break;
    }
    return "";
}

bool IsVideo(MatroskaCodec codec)
{
    // Depends on the order of the enum: the video codecs must stay together from h264 to vp6Alpha.
    // The value none lies before them and so counts as not video.
    return codec >= MatroskaCodec::h264 && codec <= MatroskaCodec::vp6Alpha;
}

bool IsVfw(MatroskaCodec codec)
{
    // Also a range of the enum, h263 to vp6Alpha; LearnVideoSize indexes its FourCC table by the
    // same order.
    return codec >= MatroskaCodec::h263 && codec <= MatroskaCodec::vp6Alpha;
}

// Whether data is NAL units each behind a big-endian length of lengthSize bytes, exactly.
bool LengthsAddUp(ByteSpan data, std::size_t lengthSize)
{
    // With lengthSize 4, the bytes 00 00 00 02 AA BB pass: the length 2 equals what is left after
    // it. One byte more or less fails. Empty data passes.
    std::size_t pos = 0;
    while (pos < data.size()) {
        if (data.size() - pos < lengthSize) {
            return false;
        }
        const std::size_t length = ByteOrder::ReadUIntBE(data.data() + pos, lengthSize);
        pos += lengthSize;
        // Compared with the bytes left, not as pos + length, so that a huge length cannot overflow
        // the sum.
        if (length > data.size() - pos) {
            return false;
        }
        pos += length;
    }
    return true;
}

// Channels of an AC-3 or E-AC-3 syncframe header (acmod and lfeon), 0 when it is none:
//   AC-3:   6 acmod (3) | cmixlev (2, 3 front) | surmixlev (2, surround) | dsurmod (2, 2/0) | lfeon
//   E-AC-3: 4 fscod (2) | numblkscod (2) | acmod (3) | lfeon (1)
int Ac3Channels(ByteSpan frame, int& sampleRate)
{
    // Eight bytes cover the header fields read below, up to frame[7]; 0x0B77 is the sync word.
    if (frame.size() < 8 || frame[0] != 0x0B || frame[1] != 0x77) {
        return 0;
    }
    static const int rates[3] = {48000, 44100, 32000};
    static const int acmodChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
    const int fscod = frame[4] >> 6;
    const int bsid = frame[5] >> 3;
    int acmod = 0;
    bool lfe = false;
    // A bsid above 10 marks the E-AC-3 layout, where the bits after the frame size differ from
    // AC-3.
    if (bsid > 10) {
        const int fscod2 = (frame[4] >> 4) & 3;
        // An fscod of 3 means a halved rate chosen by fscod2, for example 48000 / 2 = 24000 for
        // fscod2 0. When both are 3 the rate is 0 and the header is refused at the end.
        sampleRate = fscod == 3 ? (fscod2 == 3 ? 0 : rates[fscod2] / 2) : rates[fscod];
        acmod = (frame[4] >> 1) & 7;
        lfe = (frame[4] & 1) != 0;
    } else {
        sampleRate = fscod == 3 ? 0 : rates[fscod];
        const unsigned bits = (unsigned{frame[6]} << 8) | frame[7];
        acmod = static_cast<int>(bits >> 13);
        // Finds lfeon behind the optional 2-bit fields. For acmod 7 (3 front, 2 surround) at is 3
        // + 2 + 2 = 7, so bit 8 of bits is read, the lowest of frame[6]; if set, the result is 5 +
        // 1 = 6 channels.
        int at = 3;
        at += ((acmod & 1) && acmod != 1) ? 2 : 0;
        at += (acmod & 4) ? 2 : 0;
        at += acmod == 2 ? 2 : 0;
        lfe = ((bits >> (15 - at)) & 1) != 0;
    }
    return sampleRate == 0 ? 0 : acmodChannels[acmod] + (lfe ? 1 : 0);
}

} // namespace

MatroskaTrackFormat::MatroskaTrackFormat(MatroskaCodec codec, std::uint8_t legacyByte)
    : codec(codec), legacyByte(legacyByte)
{
    entry.type = IsVideo(codec) ? MatroskaIds::videoTrack : MatroskaIds::audioTrack;
    entry.codecId = CodecIdOf(codec);
    if (!IsVideo(codec)) {
        SetLegacyAudio();
    }
    // Runs after SetLegacyAudio, whose rate it replaces with 48000. The empty record does not set
    // recordGiven, so the first real OpusHead can still take the place of this one.
    if (codec == MatroskaCodec::opus) {
        Configure(ByteSpan()); // a header for stereo until the stream brings one
    }
}

// What the first legacy byte says, and what the FLV fixes whatever it says:
//   G.711 8 kHz 8-bit, Speex 16 kHz mono, Nellymoser 4 and 5 16 or 8 kHz mono.
void MatroskaTrackFormat::SetLegacyAudio()
{
    const int channels = IsStereo(legacyByte) ? 2 : 1;
    entry.samplingFrequency = soundRates[SoundRateIndexOf(legacyByte)];
    entry.channels = channels;
    switch (codec) {
    case MatroskaCodec::pcm:
        entry.bitDepth = IsSixteenBit(legacyByte) ? 16 : 8;
        sized = true;
        break;
    case MatroskaCodec::aLaw:
    case MatroskaCodec::muLaw:
        entry.samplingFrequency = 8000;
        entry.bitDepth = 8;
        // For G.711 a sample is one byte, so stereo gives 16000 bytes per second and a block of 2
        // bytes.
        entry.codecPrivate = Private::WaveFormatEx(codec == MatroskaCodec::aLaw ? 6 : 7, channels, 8000,
                                                   8000 * channels, channels, 8);
        sized = true;
        break;
    case MatroskaCodec::speex:
        entry.samplingFrequency = 16000;
        entry.channels = 1;
        entry.codecPrivate = Private::WaveFormatEx(0xA109, 1, 16000, 0, 0, 16);
        sized = true;
        break;
    // For the other codecs the values of the legacy byte are provisional: sized stays false until
    // a record, a frame header or SetPcmLayout gives the real layout.
    default:
        break;
    }
}

void MatroskaTrackFormat::SetPcmLayout(int sampleRate, int channels)
{
    entry.samplingFrequency = sampleRate;
    entry.channels = channels;
    entry.bitDepth = 16;
    sized = true;
}

// The first usable record becomes codecPrivate and returns true. A repeat of it, or one too short
// or of another version, returns false, and so does a later different one, whose parameter sets
// are queued for NalFrame.
bool MatroskaTrackFormat::SetNalRecord(ByteSpan record)
{
    // Declared outside the block because record may point into it until the end of the method.
    ByteVector made;
    if (Private::StartsWithStartCode(record)) {
        const std::vector<ByteSpan> units = Private::SplitAnnexB(record);
        made = codec == MatroskaCodec::h264 ? Private::AvcRecord(units) : Private::HevcRecord(units);
        record = made;
    }
    // The offset of the byte whose low two bits hold the NAL length size minus one, in avcC and
    // hvcC. Requiring more bytes than this also refuses an empty record, as when no usable
    // parameter sets were found.
    const std::size_t lengthAt = codec == MatroskaCodec::h264 ? 4 : 21;
    if (record.size() <= lengthAt || record[0] != 1 || record.ToVector() == entry.codecPrivate) {
        return false;
    }
    if (!entry.codecPrivate.empty()) {
        // A track has one record: the sets of a new one go with the next picture, in band.
        inBandSets.clear();
        // The sets get lengths of the current lengthSize, since they go in front of a picture in
        // the same block.
        for (const ByteSpan& set : Private::ParameterSetsOf(record, codec == MatroskaCodec::hevc)) {
            AppendUnit(inBandSets, set);
        }
        return false;
    }
    // A byte of 0xFF gives 3 + 1 = 4 length bytes. It must be set before NalFrame tests or writes
    // any lengths.
    lengthSize = (record[lengthAt] & 3) + 1u;
    entry.codecPrivate = record.ToVector();
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // A record whose size cannot be parsed is still kept; only the size fields and sized stay as
    // they were.
    if (codec == MatroskaCodec::h264 ? ParseAvcRecordSize(record, width, height)
                                     : ParseHevcRecordSize(record, width, height)) {
        entry.pixelWidth = width;
        entry.pixelHeight = height;
        sized = true;
    }
    return true;
}

void MatroskaTrackFormat::AppendUnit(ByteVector& bytes, ByteSpan unit) const
{
    // Highest byte first: a unit of 0x0123 bytes with lengthSize 4 gets 00 00 01 23. The unit's
    // size must fit in lengthSize bytes.
    for (std::size_t i = lengthSize; i > 0; --i) {
        bytes.push_back(static_cast<std::uint8_t>(unit.size() >> (8 * (i - 1))));
    }
    bytes.insert(bytes.end(), unit.begin(), unit.end());
}

// A track keeps its first record (Opus: its first real one): frames written under it
// need it; a later one of another stream would not fit them.
bool MatroskaTrackFormat::Configure(ByteSpan record)
{
    // H.264 and HEVC pass on, because SetNalRecord has a use for later records: it queues their
    // parameter sets.
    if (recordGiven && codec != MatroskaCodec::h264 && codec != MatroskaCodec::hevc) {
        return false;
    }
    const bool changed = ConfigureFirst(record);
    // A refused record does not count, nor does the empty one of the constructor, so a good record
    // after either is still taken.
    recordGiven = recordGiven || (changed && !record.empty());
    return changed;
}

bool MatroskaTrackFormat::ConfigureFirst(ByteSpan record)
{
    switch (codec) {
    case MatroskaCodec::h264:
    case MatroskaCodec::hevc: return SetNalRecord(record);
    case MatroskaCodec::av1: {
        if (record.size() < 4 || record.ToVector() == entry.codecPrivate) {
            return false;
        }
        entry.codecPrivate = record.ToVector();
        // The first 4 bytes of av1C are fixed fields; OBUs follow. The size comes from a sequence
        // header among them, and without a readable one the record is kept but sized stays false.
        const ByteSpan obus = record.Subspan(4);
        AV1Obu obu;
        for (std::size_t pos = 0; ReadAV1Obu(obus, pos, obu); pos = obu.End()) {
            PictureSize size;
            if (obu.type == AV1Obu::sequenceHeader
                && ReadAV1SequenceHeaderSize(obus.Subspan(obu.start + obu.headerSize, obu.payloadSize), size)) {
                entry.pixelWidth = size.width;
                entry.pixelHeight = size.height;
                sized = true;
            }
        }
        return true;
    }
    case MatroskaCodec::aac: {
        AudioSpecificConfig config;
        static const int rates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
        if (!AudioSpecificConfig::Read(record, config) || record.ToVector() == entry.codecPrivate) {
            return false;
        }
        entry.codecPrivate = record.ToVector();
        if (config.sampleRateIndex < 13) {
            entry.samplingFrequency = rates[config.sampleRateIndex];
        }
        // Configuration 7 stands for 8 channels, and 0 gives no count here, so stereo is assumed;
        // 1 to 6 are the count itself.
        entry.channels = config.channelConfig == 7 ? 8 : config.channelConfig > 0 ? config.channelConfig : 2;
        sized = true;
        return true;
    }
    case MatroskaCodec::opus: {
        // An empty record asks for the stereo default. A nonempty invalid one gets the default
        // here too, but the next test refuses it, so it never replaces a header.
        const ByteVector head = OpusHead::IsValid(record) ? record.ToVector() : OpusHead::Make(2);
        if (head == entry.codecPrivate || (!record.empty() && !OpusHead::IsValid(record))) {
            return false;
        }
        entry.codecPrivate = head;
        entry.samplingFrequency = 48000;
        entry.channels = head[9];
        // Pre-skip (samples at 48 kHz) at offset 10, little-endian.
        entry.codecDelay = std::uint64_t{ByteOrder::ReadUInt16LE(head.data() + 10)} * 1000000000 / 48000;
        entry.seekPreRoll = 80000000;
        sized = true;
        return true;
    }
    case MatroskaCodec::flac: {
        // Takes STREAMINFO in three forms: bare (34 bytes), behind its 4-byte block header (38),
        // or behind "fLaC" and that header (42 or more). The mask 0x7F drops the last-block flag,
        // leaving block type 0. Whatever does not come down to 34 bytes is refused.
        ByteSpan info = record;
        if (info.size() >= 4 && std::memcmp(info.data(), "fLaC", 4) == 0) {
            info = info.Subspan(4);
        }
        if (info.size() >= 38 && (info[0] & 0x7F) == 0 && ByteOrder::ReadUInt24BE(info.data() + 1) == 34) {
            info = info.Subspan(4, 34);
        }
        if (info.size() != 34 || !entry.codecPrivate.empty()) {
            return false;
        }
        entry.codecPrivate = Private::FlacPrivate(info);
        // STREAMINFO 10: sample rate (20) | channels - 1 (3) | bits - 1 (5) | ...
        entry.samplingFrequency = (std::uint32_t{info[10]} << 12) | (std::uint32_t{info[11]} << 4) | (info[12] >> 4);
        entry.channels = ((info[12] >> 1) & 7) + 1;
        entry.bitDepth = (((info[12] & 1) << 4) | (info[13] >> 4)) + 1;
        sized = true;
        return true;
    }
    default:
        return false;
    }
}

// Serves the codecs that have no configuration record; H.264, HEVC and AV1 find no case here and
// return false. Some parsers fill width and height, others size, and the two are merged below.
bool MatroskaTrackFormat::LearnVideoSize(ByteSpan data)
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PictureSize size;
    bool found = false;
    switch (codec) {
    case MatroskaCodec::h263: found = ParseH263Size(data, width, height); break;
    case MatroskaCodec::screenVideo: found = ParseScreenVideoSize(data, width, height); break;
    case MatroskaCodec::vp6:
    case MatroskaCodec::vp6Alpha:
        // The VP6 header starts behind the adjustment byte, and with alpha behind a further 3-byte
        // offset, hence 1 and 4.
        found = !data.empty() && ParseVP6Size(data, codec == MatroskaCodec::vp6 ? 1 : 4, width, height);
        if (found) {
            const VP6Cropping crop = VP6CroppingOf(data[0]);
            // Cropping is taken off only when smaller than the size, so the unsigned value neither
            // wraps nor reaches 0: 640 with a crop of 8 becomes 632.
            width -= static_cast<std::uint32_t>(crop.right) < width ? static_cast<std::uint32_t>(crop.right) : 0;
            height -= static_cast<std::uint32_t>(crop.bottom) < height ? static_cast<std::uint32_t>(crop.bottom) : 0;
        }
        break;
    case MatroskaCodec::vp8: found = ReadVP8KeyFrameSize(data, size); break;
    case MatroskaCodec::vp9: found = ReadVP9KeyFrameSize(data, size); break;
    default: break;
    }
    if (!found) {
        return false;
    }
    // A size still at 0 means that the parser filled width and height instead.
    entry.pixelWidth = size.width != 0 ? size.width : width;
    entry.pixelHeight = size.height != 0 ? size.height : height;
    if (IsVfw(codec)) {
        static const char* const fourCCs[4] = {"FLV1", "FSV1", "VP6F", "VP6A"};
        // The table follows the enum from h263 on; a codec put between these would shift the
        // names.
        const char* name = fourCCs[static_cast<int>(codec) - static_cast<int>(MatroskaCodec::h263)];
        char code[5] = {name[0], name[1], name[2], name[3], 0};
        const bool adjusted = codec == MatroskaCodec::vp6 || codec == MatroskaCodec::vp6Alpha;
        // Rebuilt with each learned size, so that the header agrees with the entry. The adjustment
        // byte goes in here because Frame strips it from the VP6 frames.
        entry.codecPrivate = Private::BitmapInfoHeader(code, entry.pixelWidth, entry.pixelHeight,
                                                       adjusted ? data.Subspan(0, 1) : ByteSpan());
    }
    sized = true;
    return true;
}

bool MatroskaTrackFormat::LearnAudioLayout(ByteSpan data)
{
    if (codec == MatroskaCodec::mp3) {
        MpegAudioHeader header;
        // A frame without a valid header changes nothing, and Frame tries again with the next one.
        if (data.size() >= 4 && MpegAudioHeader::Parse(ByteOrder::ReadUInt32BE(data.data()), header)) {
            entry.samplingFrequency = header.sampleRate;
            entry.channels = header.channelMode == MpegAudioHeader::singleChannel ? 1 : 2;
            sized = true;
        }
    } else if (codec == MatroskaCodec::ac3 || codec == MatroskaCodec::eac3) {
        int rate = 0;
        const int channels = Ac3Channels(data, rate);
        if (channels > 0) {
            entry.samplingFrequency = rate;
            entry.channels = channels;
            sized = true;
        }
    }
    // Frame calls this only while sized is false, so true means that this frame gave the layout.
    return sized;
}

bool MatroskaTrackFormat::ScreenSizeChanged(ByteSpan data)
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Before the first size is known there is no change to report; Frame learns that one. Ask this
    // before handing the same picture to Frame, which no longer looks at sizes once sized is set.
    if (codec != MatroskaCodec::screenVideo || !sized || !ParseScreenVideoSize(data, width, height)
        || (width == entry.pixelWidth && height == entry.pixelHeight)) {
        return false;
    }
    return LearnVideoSize(data);
}

ByteSpan MatroskaTrackFormat::Frame(ByteSpan data, bool& entryChanged)
{
    entryChanged = false;
    if (data.empty()) {
        return data;
    }
    // Done once per track: a later key frame of another size leaves the entry as it is.
    if (!sized) {
        entryChanged = IsVideo(codec) ? LearnVideoSize(data) : LearnAudioLayout(data);
    }
    // These mappings need their record: frames before it cannot be decoded from the file.
    const bool needsRecord = codec == MatroskaCodec::aac || codec == MatroskaCodec::flac || codec == MatroskaCodec::av1;
    if (needsRecord && entry.codecPrivate.empty()) {
        return ByteSpan();
    }
    switch (codec) {
    case MatroskaCodec::h264:
    case MatroskaCodec::hevc: {
        bool recordMade = false;
        // NalFrame goes first because the picture itself may bring the parameter sets that make
        // the record; only then is it clear whether the frame has to be dropped.
        const ByteSpan frame = NalFrame(data, recordMade);
        entryChanged = entryChanged || recordMade;
        return entry.codecPrivate.empty() ? ByteSpan() : frame;
    }
    case MatroskaCodec::av1: return Av1Frame(data);
    case MatroskaCodec::vp6:
    // Drops the adjustment byte, already kept in codecPrivate. With alpha, the 3-byte offset stays
    // in the block.
    case MatroskaCodec::vp6Alpha: return data.Subspan(1);
    default: return data;
    }
}

// Pictures stored with start codes get lengths; parameter sets in them make the record
// when no sequence header gave one.
ByteSpan MatroskaTrackFormat::NalFrame(ByteSpan data, bool& entryChanged)
{
    // Lengths are tested first, since a length can look like a start code: 00 00 01 10 followed by
    // exactly 272 bytes is one unit. Data that fits neither form is passed on as it is.
    const bool prefixed = LengthsAddUp(data, lengthSize) || !Private::StartsWithStartCode(data);
    if (prefixed && inBandSets.empty()) {
        return data;
    }
    scratch.clear();
    // Moves the queued sets to the front of the output and leaves inBandSets empty, so they are
    // written once. Without the clear before it, the last frame's bytes would end up in the queue.
    scratch.swap(inBandSets);
    if (prefixed) {
        scratch.insert(scratch.end(), data.begin(), data.end());
        return scratch;
    }
    ++annexBFrames;
    const std::vector<ByteSpan> units = Private::SplitAnnexB(data);
    // Must come before the units are written, as SetNalRecord may change lengthSize, which
    // AppendUnit uses. Later start-coded pictures leave the record alone, and their parameter sets
    // stay in the block.
    if (entry.codecPrivate.empty()) {
        const ByteVector record = codec == MatroskaCodec::h264 ? Private::AvcRecord(units) : Private::HevcRecord(units);
        entryChanged = !record.empty() && SetNalRecord(record);
    }
    for (const ByteSpan& unit : units) {
        AppendUnit(scratch, unit);
    }
    return scratch;
}

// A temporal unit without its temporal delimiters, every OBU with a size field.
ByteSpan MatroskaTrackFormat::Av1Frame(ByteSpan data)
{
    // The buffer is the one NalFrame uses; a track has a single codec, so the two never compete
    // for it.
    return AV1SizedTemporalUnit(data, scratch);
}

} // namespace Ravik
