/*
 * Judges whether a tag header or a file header may start at given bytes, using fixed fields and
 * size limits only, without reading the body.
 */
#include "flv/TagPlausibility.h"

#include "flv/FlvFormat.h"
#include "util/ByteOrder.h"

#include <cstring>

namespace Ravik {

using namespace FlvFormat;

namespace {

const std::uint32_t maxDataOffset = 1024;

} // namespace

bool IsPlausibleTagHeader(const std::uint8_t* bytes, std::uint64_t offset, std::uint64_t fileLength,
                          std::uint32_t streamId)
{
    if (!IsPlausibleTagType(bytes[0]) || ByteOrder::ReadUInt24BE(bytes + streamIdOffset) != streamId) {
        return false;
    }
    // The sum is 64-bit and leaves out the PreviousTagSize, so a body ending exactly at fileLength
    // passes.
    const std::uint64_t end = offset + tagHeaderSize + ByteOrder::ReadUInt24BE(bytes + dataSizeOffset);
    return end <= fileLength;
}

bool IsFileHeader(const std::uint8_t* bytes, std::size_t count, std::uint32_t& dataOffset)
{
    // The count is tested first, keeping the reads below within bytes.
    if (count < headerSize || std::memcmp(bytes, signature, sizeof signature) != 0) {
        return false;
    }
    const std::uint32_t offset = ByteOrder::ReadUInt32BE(bytes + dataOffsetOffset);
    if (offset < headerSize || offset > maxDataOffset) {
        return false;
    }
    dataOffset = offset;
    return true;
}

} // namespace Ravik
