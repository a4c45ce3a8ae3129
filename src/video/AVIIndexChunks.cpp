#include "video/AVIIndexChunks.h"

#include "util/ByteOrder.h"

#include <algorithm>
#include <cstddef>

namespace Ravik {
namespace AVIIndexChunks {

namespace {

const std::uint32_t keyFrameFlag = 16; // AVIIF_KEYFRAME
const std::uint32_t standardIndexHeader = 24;
const std::uint32_t notKeyFrame = AVIIndexEntries::notKeyFrame;

} // namespace

// "idx1", 16 x frames; per frame "00dc", flags, offset from the "movi" list type, length.
void WriteIdx1(RiffChunkWriter& out, const AVIIndexEntries& entries)
{
    out.FourCC("idx1");
    out.UInt32(ByteOrder::SaturateToUInt32(16 * std::uint64_t{entries.Count()}));
    entries.ForEachPiece([&out](const std::uint32_t* values, std::size_t count) {
        for (std::size_t i = 0; i + 1 < count; i += 2) {
            const std::uint32_t length = values[i + 1];
            out.FourCC("00dc");
            out.UInt32(length & notKeyFrame ? 0 : keyFrameFlag);
            out.UInt32(values[i]);
            out.UInt32(length & ~notKeyFrame);
        }
    });
}

// The last chunk of a "movi" list: "ix00", size, 2 longs per entry, sub-type 0, type 1
// (index of chunks), entries, "00dc", base offset (64 bits: the "movi" list type),
// reserved; per frame the offset of its data from the base and its length (bit 31: not a
// key frame).
void WriteStandardIndex(RiffChunkWriter& out, std::uint64_t position, AVIRiff& riff, const AVIIndexEntries& entries)
{
    const std::size_t count = entries.Count();
    const std::uint32_t size = ByteOrder::SaturateToUInt32(standardIndexHeader + 8 * std::uint64_t{count});
    riff.indexPosition = position;
    riff.indexSize = ByteOrder::SaturateToUInt32(std::uint64_t{size} + 8);
    out.FourCC("ix00");
    out.UInt32(size);
    out.UInt16(2);
    out.Bytes(ByteVector{0, 1});
    out.UInt32(static_cast<std::uint32_t>(count));
    out.FourCC("00dc");
    const std::uint64_t base = riff.moviList + 8;
    out.UInt32(static_cast<std::uint32_t>(base));
    out.UInt32(static_cast<std::uint32_t>(base >> 32));
    out.UInt32(0);
    entries.ForEachPiece([&out](const std::uint32_t* values, std::size_t valueCount) {
        const std::size_t pieceEntries = valueCount / 2;
        ByteVector bytes(8 * pieceEntries);
        for (std::size_t i = 0; i < pieceEntries; ++i) {
            const ByteVector offset =
                ByteOrder::UInt32ToBytesLE(ByteOrder::SaturateToUInt32(std::uint64_t{values[2 * i]} + 8));
            const ByteVector length = ByteOrder::UInt32ToBytesLE(values[2 * i + 1]);
            std::copy(offset.begin(), offset.end(), bytes.begin() + static_cast<std::ptrdiff_t>(8 * i));
            std::copy(length.begin(), length.end(), bytes.begin() + static_cast<std::ptrdiff_t>(8 * i + 4));
        }
        out.Bytes(bytes);
    });
}

// "indx", size, 4 longs per entry, sub-type 0, type 0 (index of indexes), entries, "00dc",
// 3 reserved; per RIFF the position of its standard index (64 bits), that chunk's size and
// its frame count. Then the list "odml" with "dmlh", whose first field counts all frames.
void WriteOpenDmlHeader(OutputFile& output, std::uint64_t superIndex, std::uint32_t superIndexSize,
                        std::uint64_t odmlList, std::uint32_t odmlListSize, const std::vector<AVIRiff>& riffs,
                        std::uint64_t frameCount)
{
    RiffChunkWriter out(output);
    output.Seek(superIndex);
    out.FourCC("indx");
    out.UInt32(superIndexSize);
    out.UInt16(4);
    out.Bytes(ByteVector{0, 0});
    out.UInt32(static_cast<std::uint32_t>(riffs.size()));
    out.FourCC("00dc");
    for (int i = 0; i < 3; ++i) {
        out.UInt32(0);
    }
    for (const AVIRiff& riff : riffs) {
        out.UInt32(static_cast<std::uint32_t>(riff.indexPosition));
        out.UInt32(static_cast<std::uint32_t>(riff.indexPosition >> 32));
        out.UInt32(riff.indexSize);
        out.UInt32(riff.frames);
    }
    output.Seek(odmlList);
    out.FourCC("LIST");
    out.UInt32(odmlListSize);
    out.FourCC("odml");
    out.FourCC("dmlh");
    out.UInt32(248);
    out.UInt32(ByteOrder::SaturateToUInt32(frameCount));
}

} // namespace AVIIndexChunks
} // namespace Ravik
