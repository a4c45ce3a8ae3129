#pragma once

#include <cstdint>

namespace Ravik {

// Offsets of the AVI header fields that are only known when the stream ends; the whole
// layout is drawn above AVIWriter::WriteHeader. Shared with the tests that read them back.
namespace AVIHeaderLayout {

constexpr std::uint32_t riffSize = 4;
constexpr std::uint32_t totalFrames = 48;   // avih
constexpr std::uint32_t width = 64;         // avih
constexpr std::uint32_t height = 68;        // avih
constexpr std::uint32_t scale = 128;        // strh: frame-rate denominator
constexpr std::uint32_t rate = 132;         // strh: frame-rate numerator
constexpr std::uint32_t length = 140;       // strh: frames
constexpr std::uint32_t frameRight = 160;   // strh frame rectangle, 16 bits
constexpr std::uint32_t frameBottom = 162;  // strh frame rectangle, 16 bits
constexpr std::uint32_t bitmapWidth = 176;  // strf
constexpr std::uint32_t bitmapHeight = 180; // strf
constexpr std::uint32_t imageSize = 192;    // strf
constexpr std::uint32_t moviListSize = 216;
constexpr std::uint32_t moviListType = 220; // "movi": idx1 offsets count from here
constexpr std::uint32_t headerSize = 224;   // the first frame chunk starts here

} // namespace AVIHeaderLayout
} // namespace Ravik
