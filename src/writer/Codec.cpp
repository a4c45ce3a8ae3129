// The table of codecs: one row per codec of each kind, and what each row knows of its
// codec's bits (frame sizes, random access) and of its writers' settings.
#include "writer/Codec.h"

#include "codec/FrameSize.h"
#include "codec/ParameterSetSize.h"
#include "codec/RandomAccess.h"
#include "flv/FlvFormat.h"
#include "writer/Messages.h"

#include <algorithm>

namespace Ravik {

using namespace FlvFormat;

namespace {

using Id = Codec::Id;
using Size = Codec::FrameSize;
using Nal = Codec::NalUnits;
constexpr TrackKind audio = TrackKind::audio;
constexpr TrackKind video = TrackKind::video;

// Nellymoser and ADPCM are written as the PCM a decoder makes of them; without the
// decoder library they are recognized but not extracted.
#ifdef TESSARAVINE_HAVE_LIBAVCODEC
const char* const decodedExtension = ".wav";
#else
const char* const decodedExtension = nullptr;
#endif

// The values are in the member order of Codec. Audio rows are never reordered and have neither a
// frame size nor NAL units, so the size and random access methods return false for them.
Codec Audio(Id id, int legacyCode, std::uint32_t fourCC, const char* extension, const char* name,
            const char* reportName, bool timeable, bool decoded = false)
{
    return {audio,      id,    legacyCode, fourCC,  extension,  name,
            reportName, false, timeable,   decoded, Size::none, Nal::none};
}

// Video rows are never timeable or decoded. The two defaults suit codecs whose pictures are not
// parsed here for a size or for NAL units.
Codec Video(Id id, int legacyCode, std::uint32_t fourCC, const char* extension, const char* name,
            const char* reportName, bool reordered, Size frameSize = Size::none, Nal nalUnits = Nal::none)
{
    return {video, id, legacyCode, fourCC, extension, name, reportName, reordered, false, false, frameSize, nalUnits};
}

// clang-format off
const std::vector<Codec> audioCodecs = {
    // id, legacy code, FourCC, extension, name, ffprobe's name, timeable, decoded
    Audio(Id::linearPcm, linearPcmPlatformEndian, 0, ".wav", "linear PCM", "pcm_s16le", false),
    Audio(Id::linearPcm, linearPcmLittleEndian, 0, ".wav", "linear PCM", "pcm_s16le", false),
    Audio(Id::adpcm, adpcm, 0, decodedExtension, "ADPCM", "adpcm_swf", false, true),
    Audio(Id::mp3, mp3, fourCCMp3, ".mp3", "MP3", "mp3", true),
    Audio(Id::mp3, mp3At8k, fourCCMp3, ".mp3", "MP3", "mp3", true),
    Audio(Id::nellymoser, nellymoser16kMono, 0, decodedExtension, "Nellymoser", "nellymoser", false, true),
    Audio(Id::nellymoser, nellymoser8kMono, 0, decodedExtension, "Nellymoser", "nellymoser", false, true),
    Audio(Id::nellymoser, nellymoser, 0, decodedExtension, "Nellymoser", "nellymoser", false, true),
    Audio(Id::g711ALaw, g711ALaw, 0, ".wav", "G.711 A-law", "pcm_alaw", false),
    Audio(Id::g711MuLaw, g711MuLaw, 0, ".wav", "G.711 mu-law", "pcm_mulaw", false),
    Audio(Id::aac, aac, fourCCAac, ".aac", "AAC", "aac", true),
    Audio(Id::speex, speex, 0, ".spx", "Speex", "speex", false),
    Audio(Id::opus, -1, fourCCOpus, ".opus", "Opus", "opus", true),
    Audio(Id::flac, -1, fourCCFlac, ".flac", "FLAC", "flac", true),
    Audio(Id::ac3, -1, fourCCAc3, ".ac3", "AC-3", "ac3", true),
    Audio(Id::eac3, -1, fourCCEac3, ".eac3", "E-AC-3", "eac3", true),
};

// A legacy code of -1 marks a codec that has only a FourCC, a FourCC of 0 one that has only a
// legacy code. Rows with a null extension are recognized but have no output file type.
const std::vector<Codec> videoCodecs = {
    // id, legacy code, FourCC, extension, name, ffprobe's name, reordered, frame size, NAL units
    Video(Id::sorensonH263, sorensonH263, 0, ".avi", "Sorenson H.263", "flv1", false, Size::h263),
    Video(Id::screenVideo, screenVideo, 0, ".avi", "Screen", "flashsv", false, Size::screenVideo),
    Video(Id::vp6, vp6, 0, ".avi", "VP6", "vp6f", false, Size::vp6),
    Video(Id::vp6Alpha, vp6Alpha, 0, ".avi", "VP6 with alpha", "vp6a", false, Size::vp6Alpha),
    Video(Id::screenVideo2, screenVideo2, 0, nullptr, "Screen2", "flashsv2", false),
    Video(Id::h264, avc, fourCCAvc, ".264", "H.264", "h264", true, Size::none, Nal::h264),
    Video(Id::hevc, hevcLegacy, fourCCHevc, ".265", "HEVC", "hevc", true, Size::none, Nal::hevc),
    Video(Id::vvc, -1, fourCCVvc, nullptr, "VVC", "vvc", true),
    Video(Id::av1, -1, fourCCAv1, ".ivf", "AV1", "av1", false),
    Video(Id::vp9, -1, fourCCVp9, ".ivf", "VP9", "vp9", false),
    Video(Id::vp8, -1, fourCCVp8, ".ivf", "VP8", "vp8", false),
};
// clang-format on

// The rows by legacy code (4 bits): the lookup of every legacy tag is one index.
struct LegacyIndex {
    // Codes without a row stay null. The pointers lead into the vector given, which must therefore
    // neither change nor move afterwards; the tables are const.
    const Codec* rows[16] = {};
    explicit LegacyIndex(const std::vector<Codec>& codecs)
    {
        for (const Codec& codec : codecs) {
            // Leaves out the -1 of FourCC-only codecs, which would index in front of the array. If
            // two rows had the same code, the later one would win.
            if (codec.legacyCode >= 0 && codec.legacyCode < 16) {
                rows[codec.legacyCode] = &codec;
            }
        }
    }
};

// Must stay below the tables: objects of one source file are initialized in the order of their
// definition, and an index built earlier would read a vector not yet constructed.
const LegacyIndex audioIndex(audioCodecs);
const LegacyIndex videoIndex(videoCodecs);

// Formats that share a writer count as one.
int AudioWriterFamily(int format)
{
    // The Nellymoser formats are not merged, since 4 and 5 fix a rate of their own: a change
    // between them needs another writer.
    switch (format) {
    case linearPcmLittleEndian:
        return linearPcmPlatformEndian;
    case mp3At8k:
        return mp3;
    default:
        return format;
    }
}

// Decides whether a tag can go on in the writer that the first tag opened, by format first and
// then by the header bits that this writer depends on.
bool TakesSameAudioWriter(std::uint8_t firstFormatByte, std::uint8_t formatByte)
{
    const int first = SoundFormatOf(firstFormatByte);
    const int format = SoundFormatOf(formatByte);
    // An enhanced header has no rate, sample size or channel bits, so there is nothing to compare
    // it by here.
    if (first == exHeader || format == exHeader) {
        return true;
    }
    if (AudioWriterFamily(first) != AudioWriterFamily(format)) {
        return false;
    }
    // The WAV header holds the rate, sample size and channels of the first tag; a decoder
    // the rate and channels (Nellymoser: the rate; mono, and fixed for formats 4 and 5).
    switch (AudioWriterFamily(first)) {
    case linearPcmPlatformEndian:
        // The low four bits are rate (2), sample size (1) and channels (1). Linear PCM needs all
        // of them equal: 0x0F and 0x3F share a writer although their formats differ, 0x3F and 0x3D
        // do not.
        return (firstFormatByte & 0x0F) == (formatByte & 0x0F);
    case adpcm:
        // The mask leaves out the sample size, which does not matter to decoded ADPCM: 0x1D and
        // 0x1F both give 0x0D and share a writer.
        return (firstFormatByte & 0x0D) == (formatByte & 0x0D);
    case nellymoser:
        return (firstFormatByte & 0x0C) == (formatByte & 0x0C);
    default:
        return true;
    }
}

bool TakesSameVideoWriter(std::uint8_t firstCodecByte, std::uint8_t codecByte)
{
    if (IsExVideoHeader(firstCodecByte) || IsExVideoHeader(codecByte)) {
        return true;
    }
    // The frame type in the high bits is left out: 0x17 and 0x27, a key frame and an inter frame
    // of codec 7, share a writer.
    return CodecIdOf(firstCodecByte) == CodecIdOf(codecByte);
}

NalCodec NalCodecOf(Nal units)
{
    // Anything but h264 becomes hevc, also none, so callers have to rule out none first.
    return units == Nal::h264 ? NalCodec::h264 : NalCodec::hevc;
}

} // namespace

std::string Codec::ReportName(std::uint8_t legacyByte) const
{
    // One row stands for both sample sizes, so its fixed name would be wrong for 8-bit audio; the
    // size bit of the tag decides.
    if (id == Id::linearPcm) {
        return IsSixteenBit(legacyByte) ? "pcm_s16le" : "pcm_u8";
    }
    return reportName;
}

bool Codec::TakesSameWriter(std::uint8_t firstByte, std::uint8_t byte) const
{
    // The qualification is needed because inside the class the member hides the free function of
    // the same name.
    return Ravik::TakesSameWriter(kind, firstByte, byte);
}

bool TakesSameWriter(TrackKind kind, std::uint8_t firstByte, std::uint8_t byte)
{
    return kind == TrackKind::audio ? TakesSameAudioWriter(firstByte, byte) : TakesSameVideoWriter(firstByte, byte);
}

// Gives the coded size, before any cropping (see ShownSize). False also for codecs whose row names
// no frame size parser.
bool Codec::KeyFrameSize(ByteSpan picture, std::uint32_t& width, std::uint32_t& height) const
{
    switch (frameSize) {
    case Size::h263:
        return ParseH263Size(picture, width, height);
    case Size::screenVideo:
        return ParseScreenVideoSize(picture, width, height);
    case Size::vp6:
        return ParseVP6Size(picture, 1, width, height);
    case Size::vp6Alpha:
        return ParseVP6Size(picture, 4, width, height);
    case Size::none:
        break;
    }
    return false;
}

// For a codec without NAL units, false only means that its bits were not examined, not that
// decoding cannot start at the picture. nalLengthSize has to be the one that belongs to the
// picture's configuration record.
bool Codec::IsRandomAccess(ByteSpan picture, std::size_t nalLengthSize) const
{
    return nalUnits != Nal::none && IsRandomAccessPicture(picture, nalLengthSize, NalCodecOf(nalUnits));
}

std::size_t Codec::NalLengthSize(ByteSpan record) const
{
    // The 4 for codecs without NAL units is a filler: IsRandomAccess and PictureSize return before
    // they would use it.
    return nalUnits == Nal::none ? 4 : NalLengthSizeOf(record, NalCodecOf(nalUnits));
}

// Screen video is left out although KeyFrameSize can parse it, so ShownSize gives false for it.
bool Codec::PicturesShowSize() const
{
    return frameSize == Size::h263 || frameSize == Size::vp6 || frameSize == Size::vp6Alpha;
}

bool Codec::ShownSize(ByteSpan picture, int frameType, std::uint32_t& width, std::uint32_t& height) const
{
    // H.263 has its size in every picture header, so the frame type is not asked about; VP6 is
    // read at key frames only.
    if (frameSize == Size::h263) {
        return ParseH263Size(picture, width, height);
    }
    if (!PicturesShowSize() || frameType != keyFrame || !KeyFrameSize(picture, width, height)) {
        return false;
    }
    // The adjustment byte says how much of the coded size to crop from right and bottom.
    const VP6Cropping cropping = VP6CroppingOf(picture[0]);
    // The minimum keeps the unsigned subtraction from wrapping: 368 lines less 8 give 360, while a
    // width of 8 less 10 gives 0 and not a huge number.
    width -= std::min<std::uint32_t>(width, static_cast<std::uint32_t>(cropping.right));
    height -= std::min<std::uint32_t>(height, static_cast<std::uint32_t>(cropping.bottom));
    return true;
}

bool Codec::RecordSize(ByteSpan record, std::uint32_t& width, std::uint32_t& height) const
{
    // Tested first, because the parsers below expect the layout of a configuration record and
    // would take start codes for its fields.
    if (nalUnits != Nal::none && IsAnnexBRecord(record)) {
        return ParseAnnexBSize(record, NalCodecOf(nalUnits), width, height);
    }
    switch (nalUnits) {
    case Nal::h264:
        return ParseAvcRecordSize(record, width, height);
    case Nal::hevc:
        return ParseHevcRecordSize(record, width, height);
    case Nal::none:
        break;
    }
    return false;
}

bool Codec::PictureSize(ByteSpan picture, std::size_t nalLengthSize, std::uint32_t& width, std::uint32_t& height) const
{
    return nalUnits != Nal::none && ParsePictureSize(picture, nalLengthSize, NalCodecOf(nalUnits), width, height);
}

// The tables live until the end of the program, so pointers to their rows may be kept.
const std::vector<Codec>& Codecs(TrackKind kind)
{
    return kind == TrackKind::audio ? audioCodecs : videoCodecs;
}

const Codec* FindLegacyCodec(TrackKind kind, int code)
{
    // The range check protects the 16-entry array. A code in range but without a row gives null as
    // well.
    if (code < 0 || code >= 16) {
        return nullptr;
    }
    return (kind == TrackKind::audio ? audioIndex : videoIndex).rows[code];
}

const Codec* FindCodec(TrackKind kind, std::uint32_t fourCC)
{
    // Without this, 0 would match the first row that has no FourCC, such as linear PCM or Sorenson
    // H.263.
    if (fourCC == 0) {
        return nullptr;
    }
    // The first match wins: both MP3 rows have the same FourCC, so enhanced MP3 gets the row of
    // the ordinary legacy code, not the 8 kHz one.
    for (const Codec& codec : Codecs(kind)) {
        if (codec.fourCC == fourCC) {
            return &codec;
        }
    }
    return nullptr;
}

// Null if the table has no such codec. Every packet kind other than video is looked up as audio.
const Codec* CodecOf(const TagPacket& packet)
{
    const bool isVideo = packet.kind == TagPacket::Kind::video;
    const TrackKind kind = isVideo ? TrackKind::video : TrackKind::audio;
    if (packet.enhanced) {
        return FindCodec(kind, packet.fourCC);
    }
    return FindLegacyCodec(kind, isVideo ? CodecIdOf(packet.legacyByte) : SoundFormatOf(packet.legacyByte));
}

// For a codec not in the table this falls back to the raw FourCC or the legacy code, so unknown
// codecs can still be told apart.
std::uint32_t CodecIdentity(const TagPacket& packet, const Codec* codec)
{
    if (codec) {
        return codec->Identity();
    }
    if (packet.enhanced) {
        return packet.fourCC;
    }
    const bool isVideo = packet.kind == TagPacket::Kind::video;
    return static_cast<std::uint32_t>(isVideo ? CodecIdOf(packet.legacyByte) : SoundFormatOf(packet.legacyByte));
}

// The code matters only without a row: a legacy video code of 15 reads "codec 15", an enhanced one
// is shown as its FourCC text.
std::string ReportName(TrackKind kind, const Codec* codec, bool enhanced, std::uint8_t legacyByte, std::uint32_t code)
{
    if (codec) {
        return codec->ReportName(legacyByte);
    }
    if (enhanced) {
        return Messages::FourCCText(code);
    }
    return (kind == TrackKind::video ? "codec " : "sound format ") + std::to_string(code);
}

} // namespace Ravik
