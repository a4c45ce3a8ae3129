#pragma once

#include "util/ByteSpan.h"
#include "util/ByteVector.h"

#include <cstdint>
#include <vector>

namespace Ravik {

// The CodecPrivate records Matroska's codec mappings ask for, built from what an FLV holds.
namespace MatroskaCodecPrivate {

// A Video for Windows BITMAPINFOHEADER (V_MS/VFW/FOURCC), little-endian, extra behind it:
//   0 size (40 + extra) | 4 width | 8 height | 12 planes 1 (16) | 14 bit count 24 (16) |
//   16 compression FourCC | 20 image size w*h*3 | 24..39 pixels per metre, colours: 0
ByteVector BitmapInfoHeader(const char (&fourCC)[5], std::uint32_t width, std::uint32_t height, ByteSpan extra);

// An ACM WAVEFORMATEX (A_MS/ACM), little-endian, without extra bytes:
//   0 format tag (16) | 2 channels (16) | 4 samples per second | 8 average bytes per second |
//   12 block align (16) | 14 bits per sample (16) | 16 extra size 0 (16)
ByteVector WaveFormatEx(std::uint16_t formatTag, int channels, int sampleRate, int averageBytes, int blockAlign,
                        int bitsPerSample);

// Whether bytes start with an Annex B start code (00 00 01 or 00 00 00 01).
bool StartsWithStartCode(ByteSpan bytes);
// The NAL units of Annex B bytes, start codes and trailing zero bytes left out.
std::vector<ByteSpan> SplitAnnexB(ByteSpan bytes);

// An AVCDecoderConfigurationRecord (4-byte NAL lengths) for parameter sets, from the
// first SPS's profile, compatibility and level; empty without an SPS and a PPS.
//   1 | profile | compatibility | level | FC|3 | E0|#SPS | (length16 SPS)... | #PPS | (length16 PPS)...
ByteVector AvcRecord(const std::vector<ByteSpan>& units);
// An HEVCDecoderConfigurationRecord (4-byte NAL lengths, 4:2:0, 8 bits stated) with the
// general profile, tier and level of the first SPS; empty without a VPS, an SPS and a PPS.
ByteVector HevcRecord(const std::vector<ByteSpan>& units);

// The parameter sets an avcC or hvcC holds, in its order; what runs past the record is left out.
std::vector<ByteSpan> ParameterSetsOf(ByteSpan record, bool hevc);

// The FLAC CodecPrivate: "fLaC", then STREAMINFO as the last metadata block.
// REQUIRES: streamInfo holds the 34 bytes.
ByteVector FlacPrivate(ByteSpan streamInfo);

} // namespace MatroskaCodecPrivate

} // namespace Ravik
