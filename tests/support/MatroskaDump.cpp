/*
 * Parses Matroska bytes into a tree of elements that hold offsets and sizes instead of copies of
 * the data, so the functions that decode values must be given the same bytes again. ReadEbml walks
 * the file through ReadLevel, which calls itself for the IDs listed in masters. MatroskaBlocks
 * then takes a segment from that tree and turns its clusters into a flat list of blocks with
 * absolute times.
 */
#include "support/MatroskaDump.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Ravik {
namespace Test {

namespace {

// The IDs whose data is read as child elements. An element with another ID stays a leaf, so Child
// finds nothing in it. The IDs are written with their length marker bits, as ReadVint returns them
// when keepMarker is true.
const std::uint32_t masters[] = {0x1A45DFA3, 0x18538067, 0x114D9B74, 0x4DBB,     0x1549A966, 0x1654AE6B,
                                 0xAE,       0xE0,       0xE1,       0x1F43B675, 0xA0,       0x1C53BB6B,
                                 0xBB,       0xB7,       0x1043A770, 0x45B9,     0xB6,       0x80,
                                 0x1254C367, 0x7373,     0x63C0,     0x67C8};

std::uint8_t At(const ByteVector& file, std::size_t offset)
{
    if (offset >= file.size()) {
        throw std::out_of_range("EBML read past the end at " + std::to_string(offset));
    }
    return file[offset];
}

// A variable-length integer at offset: its value (marker removed when keepMarker is
// false) and its length.
std::uint64_t ReadVint(const ByteVector& file, std::size_t& offset, bool keepMarker, bool& unknown)
{
    const std::uint8_t first = At(file, offset);
    // The leading zero bits of the first byte, plus one, give the length: 0x81 starts one byte,
    // 0x42 two and 0x1A four. A first byte of 0 has no marker and is refused.
    int length = 1;
    while (length <= 8 && (first & (0x80 >> (length - 1))) == 0) {
        ++length;
    }
    if (length > 8) {
        throw std::runtime_error("bad EBML length at " + std::to_string(offset));
    }
    // For the bytes 0x42 0x86 the value is 0x4286 with the marker and 0x0286 (646) without it.
    std::uint64_t value = keepMarker ? first : (first & (0xFF >> length));
    // A size whose value bits are all ones means "unknown" in EBML, at whatever length: 0xFF in
    // one byte, 0x7F 0xFF in two.
    bool allOnes = (first & (0xFF >> length)) == (0xFF >> length);
    for (int i = 1; i < length; ++i) {
        const std::uint8_t byte = At(file, offset + static_cast<std::size_t>(i));
        allOnes = allOnes && byte == 0xFF;
        value = (value << 8) | byte;
    }
    unknown = allOnes;
    // The caller's offset ends up on the byte after the integer, so fields can be read one after
    // another.
    offset += static_cast<std::size_t>(length);
    return value;
}

// Appends the elements between from and to in file order. For a master the recursion narrows the
// range to its data and fills its own children; an empty range adds nothing.
void ReadLevel(const ByteVector& file, std::size_t from, std::size_t to, std::vector<EbmlElement>& out)
{
    std::size_t offset = from;
    while (offset < to) {
        EbmlElement element;
        element.offset = offset;
        bool unknown = false;
        // The flag set by reading the ID has no meaning and is overwritten by the size read that
        // follows.
        element.id = static_cast<std::uint32_t>(ReadVint(file, offset, true, unknown));
        element.size = ReadVint(file, offset, false, unknown);
        element.dataOffset = offset;
        // The walk steps from element to element by their sizes, so a size still marked unknown
        // leaves no place to continue from.
        if (unknown) {
            throw std::runtime_error("unknown size left at " + std::to_string(element.offset));
        }
        if (element.size > to - offset) {
            throw std::runtime_error("element at " + std::to_string(element.offset) + " runs past its parent");
        }
        if (std::find(std::begin(masters), std::end(masters), element.id) != std::end(masters)) {
            ReadLevel(file, offset, offset + element.size, element.children);
        }
        offset += element.size;
        out.push_back(std::move(element));
    }
}

} // namespace

// Looks at direct children, not deeper ones. The pointer leads into this element's own vector and
// is valid as long as that vector is unchanged.
const EbmlElement* EbmlElement::Child(std::uint32_t childId) const
{
    for (const EbmlElement& child : children) {
        if (child.id == childId) {
            return &child;
        }
    }
    return nullptr;
}

// Keeps file order and is empty when nothing matches; the pointers have the same lifetime as those
// of Child.
std::vector<const EbmlElement*> EbmlElement::Children(std::uint32_t childId) const
{
    std::vector<const EbmlElement*> found;
    for (const EbmlElement& child : children) {
        if (child.id == childId) {
            found.push_back(&child);
        }
    }
    return found;
}

std::vector<EbmlElement> ReadEbml(const ByteVector& file)
{
    std::vector<EbmlElement> top;
    ReadLevel(file, 0, file.size(), top);
    return top;
}

// Big-endian: the bytes 0x03 0xE8 give 1000, and an element of size 0 gives 0.
std::uint64_t EbmlUInt(const ByteVector& file, const EbmlElement& element)
{
    std::uint64_t value = 0;
    for (std::uint64_t i = 0; i < element.size; ++i) {
        value = (value << 8) | At(file, element.dataOffset + i);
    }
    return value;
}

// The stored bits are copied into the floating-point type with memcpy, since a cast would convert
// the integer's value instead: the four bytes 0x3F800000 give 1.0.
double EbmlFloat(const ByteVector& file, const EbmlElement& element)
{
    const std::uint64_t bits = EbmlUInt(file, element);
    if (element.size == 4) {
        const std::uint32_t narrow = static_cast<std::uint32_t>(bits);
        float value = 0;
        std::memcpy(&value, &narrow, 4);
        return value;
    }
    double value = 0;
    std::memcpy(&value, &bits, 8);
    return value;
}

std::string EbmlString(const ByteVector& file, const EbmlElement& element)
{
    const ByteVector bytes = EbmlBinary(file, element);
    return std::string(bytes.begin(), bytes.end());
}

ByteVector EbmlBinary(const ByteVector& file, const EbmlElement& element)
{
    // This read is made for At's bounds check on the last byte; building a vector from iterators
    // checks nothing.
    At(file, element.dataOffset + element.size - (element.size == 0 ? 0 : 1));
    return ByteVector(file.begin() + static_cast<std::ptrdiff_t>(element.dataOffset),
                      file.begin() + static_cast<std::ptrdiff_t>(element.dataOffset + element.size));
}

namespace {

// A block's data starts with the track number as a variable-length integer, then two bytes of
// relative time and one of flags. What remains is stored as one piece, with no splitting of laced
// frames.
MatroskaBlock ReadBlock(const ByteVector& file, const EbmlElement& block, std::uint64_t clusterTime)
{
    MatroskaBlock read;
    std::size_t offset = block.dataOffset;
    bool unknown = false;
    read.track = static_cast<std::uint32_t>(ReadVint(file, offset, false, unknown));
    // The relative time is signed, so a block may lie before its cluster's timestamp: 0xFFF6 is
    // -10, which in a cluster at 1000 gives 990.
    const std::int16_t relative = static_cast<std::int16_t>((At(file, offset) << 8) | At(file, offset + 1));
    read.time = static_cast<std::uint64_t>(static_cast<std::int64_t>(clusterTime) + relative);
    read.key = (At(file, offset + 2) & 0x80) != 0;
    offset += 3;
    read.data.assign(file.begin() + static_cast<std::ptrdiff_t>(offset),
                     file.begin() + static_cast<std::ptrdiff_t>(block.dataOffset + block.size));
    return read;
}

} // namespace

std::vector<MatroskaBlock> MatroskaBlocks(const ByteVector& file, const EbmlElement& segment)
{
    std::vector<MatroskaBlock> blocks;
    for (const EbmlElement* cluster : segment.Children(0x1F43B675)) {
        // Block times are relative to this value, so it is looked up before the cluster's children
        // are walked.
        const EbmlElement* stamp = cluster->Child(0xE7);
        if (!stamp) {
            throw std::runtime_error("cluster without a timestamp");
        }
        const std::uint64_t time = EbmlUInt(file, *stamp);
        for (const EbmlElement& child : cluster->children) {
            if (child.id == 0xA3) {
                blocks.push_back(ReadBlock(file, child, time));
                blocks.back().offset = child.offset;
            } else if (child.id == 0xA0) {
                const EbmlElement* inner = child.Child(0xA1);
                const EbmlElement* duration = child.Child(0x9B);
                if (!inner) {
                    throw std::runtime_error("block group without a block");
                }
                blocks.push_back(ReadBlock(file, *inner, time));
                // Replaces what ReadBlock took from the flags byte: a block in a group is reported
                // as key here.
                blocks.back().key = true;
                // -1 tells a group without a duration from one whose stored duration is 0.
                blocks.back().duration = duration ? static_cast<std::int64_t>(EbmlUInt(file, *duration)) : -1;
                // The group's offset, not the inner block's, so that it names a direct child of
                // the cluster as it does for a SimpleBlock.
                blocks.back().offset = child.offset;
            }
        }
    }
    return blocks;
}

} // namespace Test
} // namespace Ravik
