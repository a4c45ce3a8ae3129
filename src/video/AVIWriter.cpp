// AVI output for H.263, Screen Video and VP6 video: header, frame chunks, indexes, header
// patch; OpenDML RIFFs and indexes for a stream past the first RIFF's size limit.
#include "video/AVIWriter.h"

#include "util/ByteOrder.h"
#include "video/AVIHeaderLayout.h"
#include "codec/FrameSize.h"
#include "writer/Messages.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace Ravik {

namespace {

namespace at = AVIHeaderLayout;

const std::uint32_t keyFrameFlag = 16; // AVIIF_KEYFRAME in idx1, AVIF_HASINDEX in avih
const std::uint32_t notKeyFrame = 0x80000000u; // in a standard index entry's size
const std::uint32_t standardIndexHeader = 24;

} // namespace

AVIWriter::AVIWriter(const std::string& path, int codecId, std::vector<std::string>& warnings, bool isAlpha,
                     const std::string& alphaPath, std::uint64_t riffLimit, std::size_t heldIndexEntries)
    : IVideoWriter(path), codecId(codecId), riffLimit(riffLimit),
      heldIndexValues(2 * std::max<std::size_t>(heldIndexEntries, 1)), isAlpha(isAlpha), warnings(warnings)
{
    if (codecId < 2 || codecId > 5) {
        throw std::logic_error("Unsupported video codec.");
    }
    // Without an alpha path the colour frames are written alone.
    const bool ownsAlpha = codecId == 5 && !isAlpha && !alphaPath.empty();
    output.Open(path);
    WriteHeader();
    // The alpha file is asked about after the colour file, and not at all when the colour
    // file is declined.
    if (ownsAlpha && !output.Refused()) {
        alphaWriter = std::make_unique<AVIWriter>(alphaPath, 5, warnings, true, std::string(), riffLimit,
                                                   heldIndexEntries);
    }
}

// An unfinished file keeps its placeholder sizes and has no index.
AVIWriter::~AVIWriter() = default;

std::string AVIWriter::CodecFourCC() const
{
    switch (codecId) {
    case 2:
        return "FLV1";
    case 3:
        return "FSV1";
    default:
        return "VP6F";
    }
}

// offset size field                      value (placeholder: patched by Finish)
//   0    4   "RIFF", RIFF size           0*
//   8    4   "AVI "
//  12   12   "LIST" 4588 "hdrl"
//  24    8   "avih" 56
//  32   16   us/frame, max bytes/s, padding, flags   0, 0, 0, 16 (has index)
//  48   16   total frames*, initial frames, streams, buffer   0, 0, 1, 0
//  64    8   width*, height*
//  72   16   reserved                    0
//  88   12   "LIST" 4244 "strl"
// 100    8   "strh" 56
// 108    8   "vids", handler             codec FourCC
// 116   12   flags, priority (2), language (2), initial frames
// 128    8   scale*, rate*               frame-rate denominator, numerator
// 136   16   start, length*, buffer, quality   0, 0, 0, -1
// 152    4   sample size                 0
// 156    8   frame rectangle (2 each)    left 0, top 0, right* width, bottom* height
// 164    8   "strf" 40
// 172   12   header size 40, width*, height*
// 184    4   planes (2) 1, bits per pixel (2) 24
// 188    8   compression codec FourCC, image size* width x height x 6
// 196   16   pixels per metre (x, y), colours used, important colours   0
// 212 4128   "JUNK" 4120, zeros: room for the super index ("indx"*)
// 4340 268   "JUNK" 260, zeros: room for the list "odml" with "dmlh" 248 ("LIST"*)
// 4608  12   "LIST", movi list size*, "movi"
void AVIWriter::WriteHeader()
{
    const std::string fourCC = CodecFourCC();
    WriteFourCC("RIFF");
    WriteUInt32(0);
    WriteFourCC("AVI ");

    WriteFourCC("LIST");
    WriteUInt32(at::moviList - 20);
    WriteFourCC("hdrl");
    WriteFourCC("avih");
    WriteUInt32(56);
    WriteUInt32(0);
    WriteUInt32(0);
    WriteUInt32(0);
    WriteUInt32(keyFrameFlag);
    WriteUInt32(0);
    WriteUInt32(0);
    WriteUInt32(1);
    WriteUInt32(0);
    WriteUInt32(0);
    WriteUInt32(0);
    for (int i = 0; i < 4; ++i) {
        WriteUInt32(0);
    }

    WriteFourCC("LIST");
    WriteUInt32(at::odmlList - 96);
    WriteFourCC("strl");
    WriteFourCC("strh");
    WriteUInt32(56);
    WriteFourCC("vids");
    WriteFourCC(fourCC);
    WriteUInt32(0);
    WriteUInt16(0);
    WriteUInt16(0);
    WriteUInt32(0);
    WriteUInt32(0);
    WriteUInt32(0);
    WriteUInt32(0);
    WriteUInt32(0);
    WriteUInt32(0);
    WriteUInt32(0xFFFFFFFFu);
    WriteUInt32(0);
    for (int i = 0; i < 4; ++i) {
        WriteUInt16(0);
    }

    WriteFourCC("strf");
    WriteUInt32(40);
    WriteUInt32(40);
    WriteUInt32(0);
    WriteUInt32(0);
    WriteUInt16(1);
    WriteUInt16(24);
    WriteFourCC(fourCC);
    for (int i = 0; i < 5; ++i) {
        WriteUInt32(0);
    }

    WriteFourCC("JUNK");
    WriteUInt32(at::superIndexSize);
    WriteBytes(ByteVector(at::superIndexSize, 0));
    WriteFourCC("JUNK");
    WriteUInt32(at::odmlListSize);
    WriteBytes(ByteVector(at::odmlListSize, 0));

    Riff first;
    first.moviList = output.Position();
    riffs.push_back(first);
    WriteFourCC("LIST");
    WriteUInt32(0);
    WriteFourCC("movi");
}

void AVIWriter::SelectFrame(ByteSpan payload, std::size_t& start, std::size_t& length) const
{
    const std::int64_t n = static_cast<std::int64_t>(payload.size());
    std::int64_t first = 0;
    std::int64_t count = n;
    if (codecId == 4) {
        first = 1; // the adjustment byte
        count = n - 1;
    } else if (codecId == 5) {
        // adjustment byte, 24-bit big-endian offset of the alpha frame, colour frame, alpha frame
        first = 4;
        count = 0;
        if (n >= 4) {
            const std::int64_t alphaOffset = (std::int64_t{payload[1]} << 16) | (payload[2] << 8) | payload[3];
            if (isAlpha) {
                first = alphaOffset + 4;
                count = n - alphaOffset - 4;
            } else {
                count = alphaOffset;
            }
        }
    }
    const std::int64_t available = first >= n ? 0 : n - first;
    start = static_cast<std::size_t>(first);
    length = static_cast<std::size_t>(std::min(std::max<std::int64_t>(count, 0), available));
}

// Sets width and height from an H.263 picture header, a Screen Video header or a VP6
// key-frame header; for the colour writer of a VP6 stream, adds the cropping hint of a
// non-zero adjustment byte.
void AVIWriter::ParseFrameSize(ByteSpan payload)
{
    if (codecId == 2) {
        ParseH263Size(payload, width, height);
        return;
    }
    if (codecId == 3) {
        ParseScreenVideoSize(payload, width, height);
        return;
    }
    if (!ParseVP6Size(payload, codecId == 4 ? 1 : 4, width, height)) {
        return;
    }
    // The alpha writer reads the colour frame's size too; only the colour writer gives the hint.
    if (isAlpha) {
        return;
    }
    const VP6Cropping cropping = VP6CroppingOf(payload[0]);
    if (cropping.right != 0 || cropping.bottom != 0) {
        warnings.push_back(Messages::SuggestedCropping(cropping.right, cropping.bottom));
    }
}

// Frame chunk: "00dc", data length (4), data, one 0 byte when the length is odd.
void AVIWriter::WriteCodedFrame(ByteSpan payload, std::int64_t timestamp, std::int32_t compositionTime,
                                int frameType)
{
    std::size_t start = 0;
    std::size_t length = 0;
    SelectFrame(payload, start, length);

    // The super index has room for a fixed number of RIFFs; the last one takes the rest.
    if (output.Position() - riffs.back().start > riffLimit && riffs.size() < at::superIndexEntries) {
        EndRiff(true);
        StartNextRiff();
    }
    const std::uint64_t moviListType = riffs.back().moviList + 8;
    indexEntries.push_back(ByteOrder::SaturateToUInt32(output.Position() - moviListType));
    // An FLV tag holds less than 16 MiB: bit 31 is free for the flag.
    indexEntries.push_back(static_cast<std::uint32_t>(length) | (frameType == 1 ? 0 : notKeyFrame));
    if (indexEntries.size() >= heldIndexValues && !indexSpillFailed) {
        SpillIndex();
    }

    if (width == 0 && height == 0) {
        ParseFrameSize(payload);
    }

    WriteFourCC("00dc");
    WriteUInt32(static_cast<std::uint32_t>(length));
    if (length != 0) {
        output.Write(payload.data() + start, length);
    }
    if (length & 1) {
        const std::uint8_t pad = 0;
        output.Write(&pad, 1);
    }
    ++frameCount;
    ++riffs.back().frames;

    if (alphaWriter) {
        alphaWriter->WriteCodedFrame(payload, timestamp, compositionTime, frameType);
    }
}

void AVIWriter::EndRiff(bool moreFollow)
{
    Riff& riff = riffs.back();
    const bool openDml = moreFollow || riffs.size() > 1;
    if (openDml) {
        WriteStandardIndex();
    }
    riff.moviEnd = output.Position();
    if (riffs.size() == 1) {
        WriteIdx1();
    }
    riff.end = output.Position();
    indexEntries.clear();
    spilledValues = 0;
}

void AVIWriter::SpillIndex()
{
    const std::size_t bytes = indexEntries.size() * sizeof(std::uint32_t);
    if (!indexSpill.Write(indexEntries.data(), bytes, spilledValues * sizeof(std::uint32_t))) {
        indexSpillFailed = true; // no room: the entries from here on stay in memory
        return;
    }
    spilledValues += indexEntries.size();
    indexEntries.clear();
}

void AVIWriter::ForEachIndexPiece(const std::function<void(const std::uint32_t*, std::size_t)>& visit)
{
    if (spilledValues > 0) {
        std::vector<std::uint32_t> piece;
        for (std::uint64_t at = 0; at < spilledValues; at += piece.size()) {
            piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(heldIndexValues, spilledValues - at)));
            indexSpill.Read(piece.data(), piece.size() * sizeof(std::uint32_t), at * sizeof(std::uint32_t));
            visit(piece.data(), piece.size());
        }
    }
    visit(indexEntries.data(), indexEntries.size());
}

void AVIWriter::StartNextRiff()
{
    Riff next;
    next.start = output.Position();
    next.moviList = next.start + 12;
    riffs.push_back(next);
    WriteFourCC("RIFF");
    WriteUInt32(0);
    WriteFourCC("AVIX");
    WriteFourCC("LIST");
    WriteUInt32(0);
    WriteFourCC("movi");
}

// Standard index, the last chunk of a "movi" list: "ix00", size, 2 longs per entry,
// sub-type 0, type 1 (index of chunks), entries, "00dc", base offset (64 bits: the "movi"
// list type), reserved; per frame the offset of its data from the base and its length
// (bit 31: not a key frame).
void AVIWriter::WriteStandardIndex()
{
    Riff& riff = riffs.back();
    const std::size_t entries = IndexEntryCount();
    const std::uint32_t size = ByteOrder::SaturateToUInt32(standardIndexHeader + 8 * std::uint64_t{entries});
    riff.indexPosition = output.Position();
    riff.indexSize = ByteOrder::SaturateToUInt32(std::uint64_t{size} + 8);
    WriteFourCC("ix00");
    WriteUInt32(size);
    WriteUInt16(2);
    const std::uint8_t types[2] = {0, 1};
    output.Write(types, 2);
    WriteUInt32(static_cast<std::uint32_t>(entries));
    WriteFourCC("00dc");
    const std::uint64_t base = riff.moviList + 8;
    WriteUInt32(static_cast<std::uint32_t>(base));
    WriteUInt32(static_cast<std::uint32_t>(base >> 32));
    WriteUInt32(0);
    ForEachIndexPiece([this](const std::uint32_t* values, std::size_t count) {
        const std::size_t pieceEntries = count / 2;
        ByteVector bytes(8 * pieceEntries);
        for (std::size_t i = 0; i < pieceEntries; ++i) {
            const ByteVector offset =
                ByteOrder::UInt32ToBytesLE(ByteOrder::SaturateToUInt32(std::uint64_t{values[2 * i]} + 8));
            const ByteVector length = ByteOrder::UInt32ToBytesLE(values[2 * i + 1]);
            std::copy(offset.begin(), offset.end(), bytes.begin() + static_cast<std::ptrdiff_t>(8 * i));
            std::copy(length.begin(), length.end(), bytes.begin() + static_cast<std::ptrdiff_t>(8 * i + 4));
        }
        WriteBytes(bytes);
    });
}

// Index chunk of the first RIFF: "idx1", 16 x frames; per frame "00dc", flags, offset
// from the "movi" list type, length.
void AVIWriter::WriteIdx1()
{
    const std::size_t entries = IndexEntryCount();
    WriteFourCC("idx1");
    WriteUInt32(ByteOrder::SaturateToUInt32(16 * std::uint64_t{entries}));
    ForEachIndexPiece([this](const std::uint32_t* values, std::size_t count) {
        for (std::size_t i = 0; i + 1 < count; i += 2) {
            const std::uint32_t length = values[i + 1];
            WriteFourCC("00dc");
            WriteUInt32(length & notKeyFrame ? 0 : keyFrameFlag);
            WriteUInt32(values[i]);
            WriteUInt32(length & ~notKeyFrame);
        }
    });
}

// The super index in the room after "strf": "indx", size, 4 longs per entry, sub-type 0,
// type 0 (index of indexes), entries, "00dc", 3 reserved; per RIFF the position of its
// standard index (64 bits), that chunk's size and its frame count. Then the list "odml"
// with "dmlh", whose first field counts all frames.
void AVIWriter::WriteOpenDmlHeader()
{
    output.Seek(at::superIndex);
    WriteFourCC("indx");
    WriteUInt32(at::superIndexSize);
    WriteUInt16(4);
    const std::uint8_t types[2] = {0, 0};
    output.Write(types, 2);
    WriteUInt32(static_cast<std::uint32_t>(riffs.size()));
    WriteFourCC("00dc");
    for (int i = 0; i < 3; ++i) {
        WriteUInt32(0);
    }
    for (const Riff& riff : riffs) {
        WriteUInt32(static_cast<std::uint32_t>(riff.indexPosition));
        WriteUInt32(static_cast<std::uint32_t>(riff.indexPosition >> 32));
        WriteUInt32(riff.indexSize);
        WriteUInt32(riff.frames);
    }
    output.Seek(at::odmlList);
    WriteFourCC("LIST");
    WriteUInt32(at::odmlListSize);
    WriteFourCC("odml");
    WriteFourCC("dmlh");
    WriteUInt32(248);
    WriteUInt32(ByteOrder::SaturateToUInt32(frameCount));
}

// Fills the header fields marked * in the layout above WriteHeader, and the sizes of
// every RIFF and "movi" list.
void AVIWriter::Finish(URational rate)
{
    EndRiff(false);
    for (const Riff& riff : riffs) {
        const std::uint64_t riffSize = riff.end - riff.start - 8;
        const std::uint64_t moviSize = riff.moviEnd - riff.moviList - 8;
        sizesCapped = sizesCapped || riffSize > std::numeric_limits<std::uint32_t>::max();
        PatchUInt32(riff.start + 4, ByteOrder::SaturateToUInt32(riffSize));
        PatchUInt32(riff.moviList + 4, ByteOrder::SaturateToUInt32(moviSize));
    }
    PatchUInt32(at::totalFrames, riffs.front().frames);
    PatchUInt32(at::width, width);
    PatchUInt32(at::height, height);
    PatchUInt32(at::scale, rate.denominator);
    PatchUInt32(at::rate, rate.numerator);
    PatchUInt32(at::length, ByteOrder::SaturateToUInt32(frameCount));
    PatchUInt16(at::frameRight, static_cast<std::uint16_t>(width));
    PatchUInt16(at::frameBottom, static_cast<std::uint16_t>(height));
    PatchUInt32(at::bitmapWidth, width);
    PatchUInt32(at::bitmapHeight, height);
    PatchUInt32(at::imageSize, ByteOrder::SaturateToUInt32(std::uint64_t{width} * height * 6));
    if (riffs.size() > 1) {
        WriteOpenDmlHeader();
    }
    output.Close();
    if (sizesCapped) {
        warnings.push_back(Messages::AviSizeLimit(outputPath));
    }

    if (alphaWriter) {
        alphaWriter->Finish(rate);
        alphaWriter.reset();
    }
}

void AVIWriter::WriteFourCC(const std::string& code)
{
    const ByteVector bytes = StringToBytes(code);
    if (bytes.size() != 4) {
        throw std::logic_error("Invalid FourCC length.");
    }
    WriteBytes(bytes);
}

void AVIWriter::WriteUInt32(std::uint32_t value)
{
    WriteBytes(ByteOrder::UInt32ToBytesLE(value));
}

void AVIWriter::WriteUInt16(std::uint16_t value)
{
    const ByteVector bytes = ByteOrder::UInt32ToBytesLE(value);
    output.Write(bytes.data(), 2);
}

void AVIWriter::WriteBytes(const ByteVector& bytes)
{
    output.Write(bytes);
}

void AVIWriter::PatchUInt32(std::uint64_t offset, std::uint32_t value)
{
    output.Seek(offset);
    WriteUInt32(value);
}

void AVIWriter::PatchUInt16(std::uint64_t offset, std::uint16_t value)
{
    output.Seek(offset);
    WriteUInt16(value);
}

} // namespace Ravik
