#pragma once

#include "video/AVIIndexEntries.h"
#include "video/RiffChunkWriter.h"

#include <cstdint>
#include <vector>

namespace Ravik {

// One RIFF of an AVI file: where it and its "movi" list start and end, its standard index.
struct AVIRiff {
    std::uint64_t start = 0;    // "RIFF"
    std::uint64_t moviList = 0; // its "LIST"
    std::uint64_t moviEnd = 0;
    std::uint64_t end = 0;
    std::uint64_t indexPosition = 0; // "ix00"
    std::uint32_t indexSize = 0;     // the whole chunk
    std::uint32_t frames = 0;
};

// The index chunks of an AVI file, from the entries of one RIFF or from every RIFF: the
// AVI 1.0 "idx1" of the first RIFF, and the OpenDML standard index of each RIFF with the
// super index and frame count over them.
namespace AVIIndexChunks {

// "idx1" at the output's position.
void WriteIdx1(RiffChunkWriter& out, const AVIIndexEntries& entries);
// "ix00" at the output's position, which is noted in riff.
void WriteStandardIndex(RiffChunkWriter& out, std::uint64_t position, AVIRiff& riff, const AVIIndexEntries& entries);
// The "indx" super index at superIndex (a room of superIndexSize bytes after its chunk
// header), and the list "odml" with "dmlh" at odmlList.
void WriteOpenDmlHeader(OutputFile& output, std::uint64_t superIndex, std::uint32_t superIndexSize,
                        std::uint64_t odmlList, std::uint32_t odmlListSize, const std::vector<AVIRiff>& riffs,
                        std::uint64_t frameCount);

} // namespace AVIIndexChunks
} // namespace Ravik
