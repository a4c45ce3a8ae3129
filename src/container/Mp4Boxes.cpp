/*
 * Boxes grow in one byte buffer, and a stack of open positions lets End patch each size once the
 * content is known. Begin and End must pair up, innermost first. Later adds only a piece's size to
 * the count; WriteTo runs the writers at their recorded offsets, between stretches of buffered
 * bytes.
 */
#include "container/Mp4Boxes.h"

#include "util/ByteOrder.h"
#include "util/OutputFile.h"

namespace Ravik {

void Mp4Boxes::Begin(const char (&type)[5])
{
    open.push_back({bytes.size(), laterSize});
    // Placeholder that End overwrites. The box is remembered by offset, since the buffer may move
    // as it grows.
    U32(0);
    FourCC(type);
}

void Mp4Boxes::BeginFull(const char (&type)[5], std::uint8_t version, std::uint32_t flags)
{
    Begin(type);
    U8(version);
    U24(flags);
}

void Mp4Boxes::End()
{
    const Open box = open.back();
    open.pop_back();
    // Buffered bytes since Begin plus the Later bytes announced since then: 8 buffered and
    // Later(100) give 108.
    const std::uint64_t size = bytes.size() - box.at + (laterSize - box.laterBefore);
    ByteOrder::PutUInt32BE(bytes.data() + box.at, static_cast<std::uint32_t>(size));
}

void Mp4Boxes::U16(std::uint16_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value));
}

void Mp4Boxes::U24(std::uint32_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value >> 16));
    U16(static_cast<std::uint16_t>(value));
}

void Mp4Boxes::U32(std::uint32_t value)
{
    U16(static_cast<std::uint16_t>(value >> 16));
    U16(static_cast<std::uint16_t>(value));
}

void Mp4Boxes::U64(std::uint64_t value)
{
    U32(static_cast<std::uint32_t>(value >> 32));
    U32(static_cast<std::uint32_t>(value));
}

void Mp4Boxes::FourCC(const char (&code)[5]) { bytes.insert(bytes.end(), code, code + 4); }

void Mp4Boxes::Bytes(ByteSpan data) { bytes.insert(bytes.end(), data.begin(), data.end()); }

void Mp4Boxes::Later(std::uint64_t size, std::function<void(OutputFile&)> write)
{
    pieces.push_back({bytes.size(), std::move(write)});
    laterSize += size;
}

void Mp4Boxes::WriteTo(OutputFile& output) const
{
    std::size_t at = 0;
    for (const Piece& piece : pieces) {
        output.Write(bytes.data() + at, piece.at - at);
        at = piece.at;
        piece.write(output);
    }
    // What follows the last piece, or the whole buffer when there are no pieces.
    output.Write(bytes.data() + at, bytes.size() - at);
}

} // namespace Ravik
