/*
 * Takes apart AVI files held in memory, so that tests can compare their headers, frame chunks and
 * index. The header comes in two fixed layouts, and HasPlainAviLayout decides between them for the
 * other functions by looking for the "movi" list at its plain place. AviHeaderFields reads the
 * fixed part by table, while ReadAviLayout starts where that part ends and walks the chunks, whose
 * data ChunkData then cuts out. AviWithoutRoom converts the larger layout to the smaller one, so
 * that files of both can be compared.
 */
#include "support/AviFile.h"

#include "video/AVIHeaderLayout.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace Ravik {
namespace Test {

namespace {

// Does not check the range: the caller makes sure that offset + 4 lies within the file.
std::string FourCC(const ByteVector& bytes, std::size_t offset)
{
    return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                       bytes.begin() + static_cast<std::ptrdiff_t>(offset + 4));
}

} // namespace

bool HasPlainAviLayout(const ByteVector& file)
{
    // The size test comes first because it keeps the FourCC read in range.
    return file.size() >= AVIHeaderLayout::plainHeaderSize && FourCC(file, AVIHeaderLayout::plainMoviList) == "LIST";
}

std::size_t AviHeaderSize(const ByteVector& file)
{
    return HasPlainAviLayout(file) ? AVIHeaderLayout::plainHeaderSize : AVIHeaderLayout::headerSize;
}

ByteVector AviWithoutRoom(const ByteVector& file)
{
    namespace at = AVIHeaderLayout;
    // "JUNK" at the super index's place means the room was left unused. A file with something else
    // there is returned unchanged, as is one too short to hold the larger header.
    if (file.size() < at::headerSize || FourCC(file, 0) != "RIFF" || FourCC(file, 8) != "AVI "
        || FourCC(file, at::superIndex) != "JUNK") {
        return file;
    }
    // Everything from the "movi" list on moves forward as one block, so the size of that list
    // stays right and only the enclosing sizes need to change.
    ByteVector plain(file.begin(), file.begin() + at::plainMoviList);
    plain.insert(plain.end(), file.begin() + at::moviList, file.end());
    const auto put = [&plain](std::size_t offset, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            plain[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    };
    put(at::riffSize, static_cast<std::uint32_t>(ReadLE32(file, at::riffSize) - (at::moviList - at::plainMoviList)));
    // A list's size counts from its type code, right after the size field. The "hdrl" type is at
    // 20 and the "strl" type at 96; with "movi" at 212 the sizes become 192 and 116.
    put(at::hdrlListSize, at::plainMoviList - 20);
    put(at::strlListSize, at::plainMoviList - 96);
    return plain;
}

HeaderFields AviHeaderFields(const ByteVector& file)
{
    const std::size_t headerSize = AviHeaderSize(file);
    // The last field of either table ends exactly where its header ends, at 224 or 4620, so this
    // one check covers all the reads below.
    if (file.size() < headerSize) {
        throw std::runtime_error("AVI shorter than its header: " + std::to_string(file.size()) + " bytes");
    }
    // offset, name, 'c' four-character code / '4' 32-bit / '2' 16-bit
    struct Field {
        std::size_t offset;
        const char* name;
        char kind;
    };
    // The fields before offset 212, which both layouts share.
    static const Field fields[] = {
        {0, "RIFF", 'c'}, {4, "riff size", '4'}, {8, "form type", 'c'},
        {12, "hdrl LIST", 'c'}, {16, "hdrl size", '4'}, {20, "hdrl", 'c'},
        {24, "avih", 'c'}, {28, "avih size", '4'}, {32, "microseconds per frame", '4'},
        {36, "max bytes per second", '4'}, {40, "padding granularity", '4'}, {44, "avih flags", '4'},
        {48, "total frames", '4'}, {52, "avih initial frames", '4'}, {56, "streams", '4'},
        {60, "avih buffer size", '4'}, {64, "avih width", '4'}, {68, "avih height", '4'},
        {72, "reserved 0", '4'}, {76, "reserved 1", '4'}, {80, "reserved 2", '4'}, {84, "reserved 3", '4'},
        {88, "strl LIST", 'c'}, {92, "strl size", '4'}, {96, "strl", 'c'},
        {100, "strh", 'c'}, {104, "strh size", '4'}, {108, "stream type", 'c'}, {112, "handler", 'c'},
        {116, "strh flags", '4'}, {120, "priority", '2'}, {122, "language", '2'},
        {124, "strh initial frames", '4'}, {128, "scale", '4'}, {132, "rate", '4'}, {136, "start", '4'},
        {140, "length", '4'}, {144, "strh buffer size", '4'}, {148, "quality", '4'}, {152, "sample size", '4'},
        {156, "frame left", '2'}, {158, "frame top", '2'}, {160, "frame right", '2'}, {162, "frame bottom", '2'},
        {164, "strf", 'c'}, {168, "strf size", '4'}, {172, "bitmap header size", '4'},
        {176, "bitmap width", '4'}, {180, "bitmap height", '4'}, {184, "planes", '2'},
        {186, "bits per pixel", '2'}, {188, "compression", 'c'}, {192, "image size", '4'},
        {196, "x pixels per metre", '4'}, {200, "y pixels per metre", '4'}, {204, "colours used", '4'},
        {208, "important colours", '4'},
    };
    // The plain layout (one RIFF only) or the one with room for OpenDML.
    static const Field plainFields[] = {{212, "movi LIST", 'c'}, {216, "movi size", '4'}, {220, "movi", 'c'}};
    // The rooms fill the gap between "strf" and "movi": the first has 4120 bytes of data (220 to
    // 4340), the second 260 (4348 to 4608).
    static const Field roomFields[] = {
        {212, "super index room", 'c'}, {216, "super index room size", '4'},
        {4340, "odml room", 'c'}, {4344, "odml room size", '4'},
        {4608, "movi LIST", 'c'}, {4612, "movi size", '4'}, {4616, "movi", 'c'},
    };
    HeaderFields result;
    std::vector<Field> all(std::begin(fields), std::end(fields));
    if (HasPlainAviLayout(file)) {
        all.insert(all.end(), std::begin(plainFields), std::end(plainFields));
    } else {
        all.insert(all.end(), std::begin(roomFields), std::end(roomFields));
    }
    for (const Field& field : all) {
        std::string value;
        if (field.kind == 'c') {
            value = FourCC(file, field.offset);
        } else if (field.kind == '4') {
            value = std::to_string(ReadLE32(file, field.offset));
        } else {
            value = std::to_string(ReadLE16(file, field.offset));
        }
        result.emplace_back(field.name, value);
    }
    return result;
}

AviLayout ReadAviLayout(const ByteVector& file)
{
    AviLayout layout;
    // The header size includes the "movi" type code, so the walk starts at the first chunk inside
    // that list. A file shorter than its header skips the loop and is reported as not well formed
    // at the end.
    std::size_t position = AviHeaderSize(file);
    while (position + 8 <= file.size()) {
        AviChunk chunk;
        chunk.position = position;
        chunk.id = FourCC(file, position);
        chunk.length = ReadLE32(file, position + 4);
        if (chunk.id == "idx1") {
            layout.indexFound = true;
            layout.indexPosition = position;
            layout.indexSize = chunk.length;
            // A stated index size beyond the file is cut to the file, and only whole entries are
            // read: 40 bytes give two entries and leave 8 unread. indexSize keeps the stated
            // value.
            const std::size_t end = std::min<std::size_t>(file.size(), position + 8 + chunk.length);
            for (std::size_t entry = position + 8; entry + 16 <= end; entry += 16) {
                layout.index.push_back({FourCC(file, entry), ReadLE32(file, entry + 4), ReadLE32(file, entry + 8),
                                        ReadLE32(file, entry + 12)});
            }
            // The walk ends at the index; bytes behind it do not affect wellFormed.
            return layout;
        }
        // Chunks start at even offsets. One at 224 with 5 bytes of data takes 8 + 5 + 1 bytes, so
        // the next is at 238.
        const std::size_t next = position + 8 + chunk.length + (chunk.length & 1);
        if (next > file.size()) {
            // The chunk that overruns the file is left out of moviChunks, so the listed chunks can
            // be passed to ChunkData.
            layout.wellFormed = false;
            return layout;
        }
        layout.moviChunks.push_back(chunk);
        position = next;
    }
    // Fewer than 8 bytes are left over, too few for another chunk header.
    if (position != file.size()) {
        layout.wellFormed = false;
    }
    return layout;
}

ByteVector ChunkData(const ByteVector& file, const AviChunk& chunk)
{
    // The chunk must lie within the file, as those listed by ReadAviLayout do; nothing is checked
    // here.
    const auto begin = file.begin() + static_cast<std::ptrdiff_t>(chunk.position + 8);
    return ByteVector(begin, begin + chunk.length);
}

} // namespace Test
} // namespace Ravik
