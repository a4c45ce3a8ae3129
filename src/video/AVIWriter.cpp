// AVI output for H.263, Screen Video and VP6 video: the header, the frame chunks, the RIFFs
// of a stream past the first RIFF's size limit, the header patch.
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

const std::uint32_t hasIndexFlag = 16; // AVIF_HASINDEX in avih

} // namespace

AVIWriter::AVIWriter(const std::string& path, int codecId, std::vector<std::string>& warnings, bool isAlpha,
                     const std::string& alphaPath, std::uint64_t riffLimit, std::size_t heldIndexEntries,
                     bool openDmlRoom)
    : IVideoWriter(path), codecId(codecId), riffLimit(riffLimit), openDmlRoom(openDmlRoom), indexEntries(heldIndexEntries), isAlpha(isAlpha),
      warnings(warnings)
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
                                                   heldIndexEntries, openDmlRoom);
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
//  12   12   "LIST" 4588 "hdrl" (plain layout: 192)
//  24    8   "avih" 56
//  32   16   us/frame, max bytes/s, padding, flags   0, 0, 0, 16 (has index)
//  48   16   total frames*, initial frames, streams, buffer   0, 0, 1, 0
//  64    8   width*, height*
//  72   16   reserved                    0
//  88   12   "LIST" 4244 "strl" (plain layout: 116)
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
// The plain layout has neither "JUNK" chunk: its list "movi" starts at 212.
void AVIWriter::WriteHeader()
{
    const std::string fourCC = CodecFourCC();
    out.FourCC("RIFF");
    out.UInt32(0);
    out.FourCC("AVI ");

    const std::uint32_t moviList = openDmlRoom ? at::moviList : at::plainMoviList;
    out.FourCC("LIST");
    out.UInt32(moviList - 20);
    out.FourCC("hdrl");
    out.FourCC("avih");
    out.UInt32(56);
    out.UInt32(0);
    out.UInt32(0);
    out.UInt32(0);
    out.UInt32(hasIndexFlag);
    out.UInt32(0);
    out.UInt32(0);
    out.UInt32(1);
    out.UInt32(0);
    out.UInt32(0);
    out.UInt32(0);
    for (int i = 0; i < 4; ++i) {
        out.UInt32(0);
    }

    out.FourCC("LIST");
    out.UInt32((openDmlRoom ? at::odmlList : at::plainMoviList) - 96);
    out.FourCC("strl");
    out.FourCC("strh");
    out.UInt32(56);
    out.FourCC("vids");
    out.FourCC(fourCC);
    out.UInt32(0);
    out.UInt16(0);
    out.UInt16(0);
    out.UInt32(0);
    out.UInt32(0);
    out.UInt32(0);
    out.UInt32(0);
    out.UInt32(0);
    out.UInt32(0);
    out.UInt32(0xFFFFFFFFu);
    out.UInt32(0);
    for (int i = 0; i < 4; ++i) {
        out.UInt16(0);
    }

    out.FourCC("strf");
    out.UInt32(40);
    out.UInt32(40);
    out.UInt32(0);
    out.UInt32(0);
    out.UInt16(1);
    out.UInt16(24);
    out.FourCC(fourCC);
    for (int i = 0; i < 5; ++i) {
        out.UInt32(0);
    }

    if (openDmlRoom) {
        out.FourCC("JUNK");
        out.UInt32(at::superIndexSize);
        out.Bytes(ByteVector(at::superIndexSize, 0));
        out.FourCC("JUNK");
        out.UInt32(at::odmlListSize);
        out.Bytes(ByteVector(at::odmlListSize, 0));
    }

    AVIRiff first;
    first.moviList = output.Position();
    riffs.push_back(first);
    out.FourCC("LIST");
    out.UInt32(0);
    out.FourCC("movi");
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
    if (openDmlRoom && output.Position() - riffs.back().start > riffLimit && riffs.size() < at::superIndexEntries) {
        EndRiff(true);
        StartNextRiff();
    }
    const std::uint64_t moviListType = riffs.back().moviList + 8;
    // An FLV tag holds less than 16 MiB: bit 31 is free for the flag.
    indexEntries.Add(ByteOrder::SaturateToUInt32(output.Position() - moviListType),
                     static_cast<std::uint32_t>(length) | (frameType == 1 ? 0 : AVIIndexEntries::notKeyFrame));

    if (width == 0 && height == 0) {
        ParseFrameSize(payload);
    }

    out.FourCC("00dc");
    out.UInt32(static_cast<std::uint32_t>(length));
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
    AVIRiff& riff = riffs.back();
    const bool openDml = moreFollow || riffs.size() > 1;
    if (openDml) {
        AVIIndexChunks::WriteStandardIndex(out, output.Position(), riff, indexEntries);
    }
    riff.moviEnd = output.Position();
    if (riffs.size() == 1) {
        AVIIndexChunks::WriteIdx1(out, indexEntries);
    }
    riff.end = output.Position();
    indexEntries.Clear();
}

void AVIWriter::StartNextRiff()
{
    AVIRiff next;
    next.start = output.Position();
    next.moviList = next.start + 12;
    riffs.push_back(next);
    out.FourCC("RIFF");
    out.UInt32(0);
    out.FourCC("AVIX");
    out.FourCC("LIST");
    out.UInt32(0);
    out.FourCC("movi");
}

// Fills the header fields marked * in the layout above WriteHeader, and the sizes of
// every RIFF and "movi" list.
void AVIWriter::Finish(URational rate)
{
    EndRiff(false);
    for (const AVIRiff& riff : riffs) {
        const std::uint64_t riffSize = riff.end - riff.start - 8;
        const std::uint64_t moviSize = riff.moviEnd - riff.moviList - 8;
        sizesCapped = sizesCapped || riffSize > std::numeric_limits<std::uint32_t>::max();
        out.PatchUInt32(riff.start + 4, ByteOrder::SaturateToUInt32(riffSize));
        out.PatchUInt32(riff.moviList + 4, ByteOrder::SaturateToUInt32(moviSize));
    }
    out.PatchUInt32(at::totalFrames, riffs.front().frames);
    out.PatchUInt32(at::width, width);
    out.PatchUInt32(at::height, height);
    out.PatchUInt32(at::scale, rate.denominator);
    out.PatchUInt32(at::rate, rate.numerator);
    out.PatchUInt32(at::length, ByteOrder::SaturateToUInt32(frameCount));
    out.PatchUInt16(at::frameRight, static_cast<std::uint16_t>(width));
    out.PatchUInt16(at::frameBottom, static_cast<std::uint16_t>(height));
    out.PatchUInt32(at::bitmapWidth, width);
    out.PatchUInt32(at::bitmapHeight, height);
    out.PatchUInt32(at::imageSize, ByteOrder::SaturateToUInt32(std::uint64_t{width} * height * 6));
    if (riffs.size() > 1) {
        AVIIndexChunks::WriteOpenDmlHeader(output, at::superIndex, at::superIndexSize, at::odmlList, at::odmlListSize,
                                           riffs, frameCount);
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

} // namespace Ravik
