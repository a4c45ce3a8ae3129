#pragma once

#include "util/BitReader.h"

#include <cstdint>

namespace Ravik {

// se(v): the signed Exp-Golomb code of H.264 and HEVC headers.
inline std::int64_t ReadSignedExpGolomb(BitReader& bits)
{
    const std::uint64_t code = bits.ReadUvlc();
    const std::int64_t magnitude = static_cast<std::int64_t>((code + 1) / 2);
    return code % 2 == 1 ? magnitude : -magnitude;
}

// scaling_list() of an H.264 SPS or PPS, read past.
inline void SkipAvcScalingList(BitReader& bits, int size)
{
    std::int64_t last = 8;
    std::int64_t next = 8;
    for (int j = 0; j < size && bits.Ok(); ++j) {
        if (next != 0) {
            next = ((last + ReadSignedExpGolomb(bits)) % 256 + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
}

// Whether an H.264 SPS of this profile_idc holds chroma_format_idc and what follows it.
inline bool AvcSpsHasChromaFormat(std::uint32_t profile)
{
    for (const std::uint32_t high : {100u, 110u, 122u, 244u, 44u, 83u, 86u, 118u, 128u, 138u, 139u, 134u, 135u}) {
        if (profile == high) {
            return true;
        }
    }
    return false;
}

// The fields of an H.264 SPS from chroma_format_idc to the scaling matrices (present for
// the profiles above); returns chroma_format_idc (1 where absent) and sets separatePlanes.
inline std::uint32_t ReadAvcSpsChroma(BitReader& bits, std::uint32_t profile, bool& separatePlanes)
{
    std::uint32_t chromaFormat = 1;
    separatePlanes = false;
    if (!AvcSpsHasChromaFormat(profile)) {
        return chromaFormat;
    }
    chromaFormat = bits.ReadUvlc();
    if (chromaFormat == 3) {
        separatePlanes = bits.Read(1) != 0;
    }
    bits.ReadUvlc(); // bit depths
    bits.ReadUvlc();
    bits.Skip(1);
    if (bits.Read(1) != 0) { // scaling matrices
        for (int i = 0; i < (chromaFormat != 3 ? 8 : 12) && bits.Ok(); ++i) {
            if (bits.Read(1) != 0) {
                SkipAvcScalingList(bits, i < 6 ? 16 : 64);
            }
        }
    }
    return chromaFormat;
}

} // namespace Ravik
