// AVI 1.0 output for H.263 and VP6 video: header, frame chunks, index, header patch.
#include "video/AVIWriter.h"

#include "util/ByteOrder.h"
#include "video/AVIHeaderLayout.h"
#include "video/FrameSize.h"
#include "writer/Messages.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace Ravik {

namespace {

const std::uint32_t keyFrameFlag = 16;   // AVIIF_KEYFRAME in idx1, AVIF_HASINDEX in avih
const std::uint64_t fixedHeaderPart = 216; // RIFF size without the frame chunks and the index

} // namespace

AVIWriter::AVIWriter(const std::string& path, int codecId, std::vector<std::string>& warnings, bool isAlpha,
                     const std::string& alphaPath)
    : IVideoWriter(path), codecId(codecId), isAlpha(isAlpha), warnings(warnings)
{
    if (codecId != 2 && codecId != 4 && codecId != 5) {
        throw std::logic_error("Unsupported video codec.");
    }
    // Without an alpha path the colour frames are written alone.
    const bool ownsAlpha = codecId == 5 && !isAlpha && !alphaPath.empty();
    output.Open(path);
    WriteHeader();
    // The alpha file is asked about after the colour file, and not at all when the colour
    // file is declined.
    if (ownsAlpha && !output.Refused()) {
        alphaWriter = std::make_unique<AVIWriter>(alphaPath, 5, warnings, true);
    }
}

// An unfinished file keeps its placeholder sizes and has no index.
AVIWriter::~AVIWriter() = default;

std::string AVIWriter::CodecFourCC() const
{
    return codecId == 2 ? "FLV1" : "VP6F";
}

// offset size field                      value (placeholder: patched by Finish)
//   0    4   "RIFF", RIFF size           0*
//   8    4   "AVI "
//  12   12   "LIST" 192 "hdrl"
//  24    8   "avih" 56
//  32   16   us/frame, max bytes/s, padding, flags   0, 0, 0, 16 (has index)
//  48   16   total frames*, initial frames, streams, buffer   0, 0, 1, 0
//  64    8   width*, height*
//  72   16   reserved                    0
//  88   12   "LIST" 116 "strl"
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
// 212   12   "LIST", movi list size*, "movi"
void AVIWriter::WriteHeader()
{
    const std::string fourCC = CodecFourCC();
    WriteFourCC("RIFF");
    WriteUInt32(0);
    WriteFourCC("AVI ");

    WriteFourCC("LIST");
    WriteUInt32(192);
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
    WriteUInt32(116);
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

// Sets width and height from an H.263 picture header or a VP6 key-frame header; for the
// colour writer of a VP6 stream, adds the cropping hint of a non-zero adjustment byte.
void AVIWriter::ParseFrameSize(ByteSpan payload)
{
    if (codecId == 2) {
        ParseH263Size(payload, width, height);
        return;
    }
    if (!ParseVP6Size(payload, codecId == 4 ? 1 : 4, width, height)) {
        return;
    }
    // The alpha writer reads the colour frame's size too; only the colour writer gives the hint.
    if (isAlpha) {
        return;
    }
    const std::string hint = VP6CroppingHint(payload[0]);
    if (!hint.empty()) {
        warnings.push_back(hint);
    }
}

// Frame chunk: "00dc", data length (4), data, one 0 byte when the length is odd.
void AVIWriter::WriteCodedFrame(ByteSpan payload, std::uint32_t timestamp, std::int32_t compositionTime,
                                int frameType)
{
    std::size_t start = 0;
    std::size_t length = 0;
    SelectFrame(payload, start, length);

    indexEntries.push_back(frameType == 1 ? keyFrameFlag : 0);
    indexEntries.push_back(ByteOrder::SaturateToUInt32(moviDataSize + 4));
    indexEntries.push_back(static_cast<std::uint32_t>(length)); // an FLV tag holds less than 16 MiB

    if (width == 0 && height == 0) {
        ParseFrameSize(payload);
    }

    WriteFourCC("00dc");
    WriteUInt32(static_cast<std::uint32_t>(length));
    if (length != 0) {
        output.Write(payload.data() + start, length);
    }
    const std::size_t padded = length + (length & 1);
    if (padded != length) {
        const std::uint8_t pad = 0;
        output.Write(&pad, 1);
    }
    ++frameCount;
    moviDataSize += padded + 8;

    if (alphaWriter) {
        alphaWriter->WriteCodedFrame(payload, timestamp, compositionTime, frameType);
    }
}

// Index chunk: "idx1", 16 x frames; per frame "00dc", flags, offset from the "movi" list type, length.
void AVIWriter::WriteIndex()
{
    WriteFourCC("idx1");
    WriteUInt32(ByteOrder::SaturateToUInt32(16 * frameCount));
    for (std::size_t i = 0; i + 2 < indexEntries.size(); i += 3) {
        WriteFourCC("00dc");
        WriteUInt32(indexEntries[i]);
        WriteUInt32(indexEntries[i + 1]);
        WriteUInt32(indexEntries[i + 2]);
    }
    indexChunkSize = 16 * frameCount + 8;
}

// Fills the header fields marked * in the layout above WriteHeader.
void AVIWriter::Finish(URational rate)
{
    WriteIndex();
    const HeaderSizes sizes = CalculateHeaderSizes(frameCount, moviDataSize, width, height);
    namespace at = AVIHeaderLayout;
    PatchUInt32(at::riffSize, sizes.riffSize);
    PatchUInt32(at::totalFrames, sizes.frameCount);
    PatchUInt32(at::width, width);
    PatchUInt32(at::height, height);
    PatchUInt32(at::scale, rate.denominator);
    PatchUInt32(at::rate, rate.numerator);
    PatchUInt32(at::length, sizes.frameCount);
    PatchUInt16(at::frameRight, static_cast<std::uint16_t>(width));
    PatchUInt16(at::frameBottom, static_cast<std::uint16_t>(height));
    PatchUInt32(at::bitmapWidth, width);
    PatchUInt32(at::bitmapHeight, height);
    PatchUInt32(at::imageSize, sizes.imageSize);
    PatchUInt32(at::moviListSize, sizes.moviListSize);
    output.Close();
    if (sizes.exceedsLimit) {
        warnings.push_back(Messages::AviSizeLimit(outputPath));
    }

    if (alphaWriter) {
        alphaWriter->Finish(rate);
        alphaWriter.reset();
    }
}

AVIWriter::HeaderSizes AVIWriter::CalculateHeaderSizes(std::uint64_t frameCount, std::uint64_t moviDataSize,
                                                       std::uint32_t width, std::uint32_t height)
{
    // Neither sum can wrap: a frame count or data size near 2^64 would need that many bytes on disk.
    const std::uint64_t indexChunkSize = 16 * frameCount + 8;
    const std::uint64_t riffSize = fixedHeaderPart + moviDataSize + indexChunkSize;
    HeaderSizes sizes{};
    sizes.riffSize = ByteOrder::SaturateToUInt32(riffSize);
    sizes.frameCount = ByteOrder::SaturateToUInt32(frameCount);
    sizes.moviListSize = ByteOrder::SaturateToUInt32(moviDataSize + 4);
    sizes.imageSize = ByteOrder::SaturateToUInt32(std::uint64_t{width} * height * 6);
    sizes.exceedsLimit = riffSize > std::numeric_limits<std::uint32_t>::max();
    return sizes;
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

void AVIWriter::PatchUInt32(std::streamoff offset, std::uint32_t value)
{
    output.Seek(static_cast<std::uint64_t>(offset));
    WriteUInt32(value);
}

void AVIWriter::PatchUInt16(std::streamoff offset, std::uint16_t value)
{
    output.Seek(static_cast<std::uint64_t>(offset));
    WriteUInt16(value);
}

} // namespace Ravik
