#pragma once

#include "util/ByteVector.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {
namespace Test {

// A Matroska file read back element by element, for tests of what the writer put where.
// Masters are read into their children; an element that runs past its parent throws.
struct EbmlElement {
    std::uint32_t id = 0;
    std::size_t offset = 0;     // of the ID, in the file
    std::size_t dataOffset = 0; // of the data
    std::uint64_t size = 0;
    std::vector<EbmlElement> children;

    // The first child of that ID, or null.
    const EbmlElement* Child(std::uint32_t childId) const;
    std::vector<const EbmlElement*> Children(std::uint32_t childId) const;
};

std::vector<EbmlElement> ReadEbml(const ByteVector& file);
std::uint64_t EbmlUInt(const ByteVector& file, const EbmlElement& element);
double EbmlFloat(const ByteVector& file, const EbmlElement& element);
std::string EbmlString(const ByteVector& file, const EbmlElement& element);
ByteVector EbmlBinary(const ByteVector& file, const EbmlElement& element);

// Every block of the file in file order, with its absolute time in ticks.
struct MatroskaBlock {
    std::uint32_t track = 0;
    std::uint64_t time = 0;
    bool key = false;
    std::int64_t duration = -1; // BlockDuration; -1 for a SimpleBlock
    ByteVector data;
    std::size_t offset = 0;     // of the SimpleBlock or BlockGroup
};
std::vector<MatroskaBlock> MatroskaBlocks(const ByteVector& file, const EbmlElement& segment);

} // namespace Test
} // namespace Ravik
