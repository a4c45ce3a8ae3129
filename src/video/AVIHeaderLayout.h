#pragma once

#include <cstdint>

namespace Ravik {

// Offsets of the AVI header fields that are only known when the stream ends; the whole
// layout is drawn above AVIWriter::WriteHeader. Shared with the tests that read them back.
namespace AVIHeaderLayout {

constexpr std::uint32_t riffSize = 4;
constexpr std::uint32_t hdrlListSize = 16;
constexpr std::uint32_t totalFrames = 48;   // avih: the frames of the first RIFF
constexpr std::uint32_t width = 64;         // avih
constexpr std::uint32_t height = 68;        // avih
constexpr std::uint32_t strlListSize = 92;
constexpr std::uint32_t scale = 128;        // strh: frame-rate denominator
constexpr std::uint32_t rate = 132;         // strh: frame-rate numerator
constexpr std::uint32_t length = 140;       // strh: all frames
constexpr std::uint32_t frameRight = 160;   // strh frame rectangle, 16 bits
constexpr std::uint32_t frameBottom = 162;  // strh frame rectangle, 16 bits
constexpr std::uint32_t bitmapWidth = 176;  // strf
constexpr std::uint32_t bitmapHeight = 180; // strf
constexpr std::uint32_t imageSize = 192;    // strf
// The plain layout: the list "movi" right after "strf", as in files that stay one RIFF.
constexpr std::uint32_t plainMoviList = 212;
constexpr std::uint32_t plainMoviListSize = plainMoviList + 4;
constexpr std::uint32_t plainMoviListType = plainMoviList + 8; // "movi": idx1 offsets count from here
constexpr std::uint32_t plainHeaderSize = plainMoviList + 12;  // 224: the first frame chunk starts here
// The layout with room for OpenDML, for a stream that may pass one RIFF's size limit.
// Room for the super index: "JUNK" while the file is one RIFF, "indx" when it has more;
// 24 bytes of index header and 16 bytes per RIFF.
constexpr std::uint32_t superIndex = 212;
constexpr std::uint32_t superIndexEntries = 256;
constexpr std::uint32_t superIndexSize = 24 + 16 * superIndexEntries;
// Room for the OpenDML header list: "JUNK" while the file is one RIFF, then the list
// "odml" with the "dmlh" chunk, whose first field counts every frame.
constexpr std::uint32_t odmlList = superIndex + 8 + superIndexSize; // 4340
constexpr std::uint32_t odmlListSize = 4 + 8 + 248;
constexpr std::uint32_t dmlhTotalFrames = odmlList + 20;
constexpr std::uint32_t moviList = odmlList + 8 + odmlListSize; // 4608
constexpr std::uint32_t moviListSize = moviList + 4;
constexpr std::uint32_t moviListType = moviList + 8; // "movi": idx1 offsets count from here
constexpr std::uint32_t headerSize = moviList + 12;  // the first frame chunk starts here

} // namespace AVIHeaderLayout
} // namespace Ravik
