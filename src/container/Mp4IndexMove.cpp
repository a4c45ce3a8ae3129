/*
 * Edits a moov box in memory, as a flat byte buffer with no tree built from it. One bounds-checked
 * header reader serves the recursive walk that shifts chunk offsets, the removal of a track and
 * the look at a file's first bytes. The walk runs in two modes, checking and writing, and the
 * shift runs the check over the whole box before it writes. All results are plain return values:
 * nothing is kept between calls, and failure shows as false or 0.
 */
#include "container/Mp4IndexMove.h"

#include "util/ByteOrder.h"

#include <cstring>

namespace Ravik {

namespace Mp4IndexMove {

using namespace ByteOrder;

namespace {

// A box: size 4 (1: a 64-bit size follows the type; 0: to the end) | type 4 | [size 8] | content
struct Box {
    // Offsets into the buffer the box was read from, with end exclusive; they go stale once bytes
    // are erased in front of them.
    std::size_t start = 0;
    std::size_t content = 0;
    std::size_t end = 0;
    char type[4] = {};
};

// Needs at <= limit, since limit - at is unsigned. On false, box is left untouched.
bool ReadBox(const ByteVector& bytes, std::size_t at, std::size_t limit, Box& box)
{
    if (limit - at < 8) {
        return false;
    }
    std::uint64_t size = ReadUInt32BE(bytes.data() + at);
    std::size_t header = 8;
    if (size == 1) {
        if (limit - at < 16) {
            return false;
        }
        size = ReadUInt64BE(ByteSpan(bytes), at + 8);
        header = 16;
    } else if (size == 0) {
        size = limit - at;
    }
    // Compared in 64 bits before the cast below narrows the size. The lower bound also makes end
    // lie past at, so loops that step from box to box always advance.
    if (size < header || size > limit - at) {
        return false;
    }
    box.start = at;
    box.content = at + header;
    box.end = at + static_cast<std::size_t>(size);
    std::memcpy(box.type, bytes.data() + at + 4, 4);
    return true;
}

// type must hold at least four characters; box.type has no terminator, hence memcmp.
bool Is(const Box& box, const char* type) { return std::memcmp(box.type, type, 4) == 0; }

// stco / co64: version and flags 4 | entry count 4 | offsets of 4 / 8 bytes
bool ShiftTable(ByteVector& bytes, const Box& box, std::uint64_t delta, bool apply)
{
    const bool wide = Is(box, "co64");
    const std::size_t width = wide ? 8 : 4;
    if (box.end - box.content < 8) {
        return false;
    }
    const std::uint64_t count = ReadUInt32BE(bytes.data() + box.content + 4);
    // Spare bytes after the entries are accepted. A 24-byte stco with an 8-byte header has 16
    // bytes of content, so room for (16 - 8) / 4 = 2 entries.
    if (count > (box.end - box.content - 8) / width) {
        return false;
    }
    std::uint8_t* entry = bytes.data() + box.content + 8;
    for (std::uint64_t i = 0; i < count; ++i, entry += width) {
        if (wide) {
            if (apply) {
                std::uint8_t shifted[8];
                UInt64ToBytesBE(ReadUInt64BE(ByteSpan(entry, 8), 0) + delta, shifted);
                std::memcpy(entry, shifted, 8);
            }
        } else {
            // Summed in 64 bits so that the carry shows: 0xFFFFFFF0 + 0x20 gives 0x100000010 and
            // is refused. With apply set, earlier entries would already be changed by then, which
            // is why callers check first.
            const std::uint64_t shifted = ReadUInt32BE(entry) + delta;
            if (shifted > 0xFFFFFFFFu) {
                return false;
            }
            if (apply) {
                PutUInt32BE(entry, static_cast<std::uint32_t>(shifted));
            }
        }
    }
    return true;
}

// Walks the boxes that lead to the chunk tables: moov > trak > mdia > minf > stbl.
bool Walk(ByteVector& bytes, std::size_t at, std::size_t limit, std::uint64_t delta, bool apply)
{
    static const char* const containers[] = {"moov", "trak", "mdia", "minf", "stbl"};
    while (at < limit) {
        Box box;
        if (!ReadBox(bytes, at, limit, box)) {
            return false;
        }
        bool container = false;
        for (const char* type : containers) {
            container = container || Is(box, type);
        }
        // Containers are recognised at any depth, not only in their usual order. Other boxes are
        // stepped over unread, though their sizes must still fit.
        if (container && !Walk(bytes, box.content, box.end, delta, apply)) {
            return false;
        }
        if ((Is(box, "stco") || Is(box, "co64")) && !ShiftTable(bytes, box, delta, apply)) {
            return false;
        }
        at = box.end;
    }
    return true;
}

} // namespace

std::uint64_t MediaDataStart(const ByteVector& head)
{
    Box ftyp;
    // The whole ftyp box must lie within head, not just its header.
    if (!ReadBox(head, 0, head.size(), ftyp) || !Is(ftyp, "ftyp")) {
        return 0;
    }
    Box next;
    if (head.size() - ftyp.end < 8) {
        return 0;
    }
    // Only the header of the box after ftyp is known: read its size and type alone.
    const std::uint32_t size = ReadUInt32BE(head.data() + ftyp.end);
    std::memcpy(next.type, head.data() + ftyp.end + 4, 4);
    if (Is(next, "mdat")) {
        return ftyp.end;
    }
    // With a 32-byte ftyp, an 8-byte free box sits at 32, the mdat type is found at 32 + 12 = 44,
    // and the result is 40.
    if ((Is(next, "free") || Is(next, "wide")) && size == 8 && head.size() - ftyp.end >= 16
        && std::memcmp(head.data() + ftyp.end + 12, "mdat", 4) == 0) {
        return ftyp.end + 8;
    }
    return 0;
}

std::uint64_t BoxSize(const ByteVector& bytes, std::uint64_t at)
{
    if (at > bytes.size() || bytes.size() - at < 8) {
        return 0;
    }
    const std::size_t offset = static_cast<std::size_t>(at);
    const std::uint32_t size = ReadUInt32BE(bytes.data() + offset);
    // A stored 0 (box runs to the end) is returned as 0, not resolved as ReadBox does.
    if (size != 1) {
        return size;
    }
    return bytes.size() - offset >= 16 ? ReadUInt64BE(ByteSpan(bytes), offset + 8) : 0;
}

bool CanShiftChunkOffsets(ByteVector& moov, std::uint64_t delta)
{
    Box box;
    // Walk takes a mutable buffer for its writing mode; with apply false it writes nothing.
    return ReadBox(moov, 0, moov.size(), box) && Is(box, "moov") && box.end == moov.size()
           && Walk(moov, 0, moov.size(), delta, false);
}

bool ShiftChunkOffsets(ByteVector& moov, std::uint64_t delta)
{
    Box box;
    if (!ReadBox(moov, 0, moov.size(), box) || !Is(box, "moov") || box.end != moov.size()) {
        return false;
    }
    // Checked whole first, so that a failure leaves every table as it was.
    return Walk(moov, 0, moov.size(), delta, false) && Walk(moov, 0, moov.size(), delta, true);
}

// tkhd: version 1 | flags 3 | creation and modification times, 4 each (8 for version 1) | track_ID 4
bool RemoveTrack(ByteVector& moov, std::uint32_t trackId)
{
    Box root;
    // A content offset of 8 rules out the 64-bit size form, because the new size is written to the
    // first four bytes below.
    if (!ReadBox(moov, 0, moov.size(), root) || !Is(root, "moov") || root.end != moov.size() || root.content != 8) {
        return false;
    }
    for (std::size_t at = root.content; at < root.end;) {
        Box trak;
        if (!ReadBox(moov, at, root.end, trak)) {
            return false;
        }
        Box tkhd;
        // The tkhd is looked for only as the first box in the trak; a trak that starts otherwise
        // is passed over.
        if (Is(trak, "trak") && ReadBox(moov, trak.content, trak.end, tkhd) && Is(tkhd, "tkhd")) {
            // Version 0 puts the ID at 4 + 4 + 4 = 12, version 1 at 4 + 8 + 8 = 20.
            const std::size_t idAt = tkhd.content + (moov[tkhd.content] == 1 ? 20 : 12);
            if (idAt + 4 <= tkhd.end && ReadUInt32BE(moov.data() + idAt) == trackId) {
                moov.erase(moov.begin() + static_cast<std::ptrdiff_t>(trak.start),
                           moov.begin() + static_cast<std::ptrdiff_t>(trak.end));
                // The size is taken after the erase. Offsets in root and trak no longer hold here,
                // so the loop ends with the first match.
                PutUInt32BE(moov.data(), static_cast<std::uint32_t>(moov.size()));
                return true;
            }
        }
        at = trak.end;
    }
    return false;
}

} // namespace Mp4IndexMove

} // namespace Ravik
