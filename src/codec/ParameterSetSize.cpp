#include "codec/ParameterSetSize.h"

#include "util/BitReader.h"
#include "util/ByteOrder.h"
#include "util/ByteVector.h"
#include "codec/AvcSyntax.h"
#include "codec/HevcSyntax.h"
#include "codec/NalUnits.h"
#include "codec/Rbsp.h"

#include <functional>

namespace Ravik {

namespace {

const std::uint64_t largestSide = 65535;

// Stores a size whose cropping fits inside it.
bool Store(std::uint64_t codedWidth, std::uint64_t codedHeight, std::uint64_t cropX, std::uint64_t cropY,
           std::uint32_t& width, std::uint32_t& height)
{
    if (codedWidth == 0 || codedHeight == 0 || codedWidth > largestSide || codedHeight > largestSide
        || cropX >= codedWidth || cropY >= codedHeight) {
        return false;
    }
    width = static_cast<std::uint32_t>(codedWidth - cropX);
    height = static_cast<std::uint32_t>(codedHeight - cropY);
    return true;
}

// H.264 seq_parameter_set_rbsp, after the 1-byte unit header.
bool AvcSpsSize(ByteSpan sps, std::uint32_t& width, std::uint32_t& height)
{
    const ByteVector rbsp = Rbsp(sps);
    BitReader bits(rbsp);
    const std::uint32_t profile = bits.Read(8);
    bits.Skip(16);   // constraint flags, level
    bits.ReadUvlc(); // seq_parameter_set_id
    bool separatePlanes = false;
    const std::uint32_t chromaFormat = ReadAvcSpsChroma(bits, profile, separatePlanes);
    bits.ReadUvlc(); // log2_max_frame_num_minus4
    const std::uint32_t pocType = bits.ReadUvlc();
    if (pocType == 0) {
        bits.ReadUvlc();
    } else if (pocType == 1) {
        bits.Skip(1);
        ReadSignedExpGolomb(bits);
        ReadSignedExpGolomb(bits);
        const std::uint32_t cycle = bits.ReadUvlc();
        for (std::uint32_t i = 0; i < cycle && bits.Ok(); ++i) {
            ReadSignedExpGolomb(bits);
        }
    }
    bits.ReadUvlc(); // max_num_ref_frames
    bits.Skip(1);
    const std::uint64_t widthInMbs = std::uint64_t{bits.ReadUvlc()} + 1;
    const std::uint64_t heightInMapUnits = std::uint64_t{bits.ReadUvlc()} + 1;
    const std::uint64_t frameMbsOnly = bits.Read(1);
    if (frameMbsOnly == 0) {
        bits.Skip(1); // mb_adaptive_frame_field_flag
    }
    bits.Skip(1);                         // direct_8x8_inference_flag
    std::uint64_t crop[4] = {0, 0, 0, 0}; // left, right, top, bottom
    if (bits.Read(1) != 0) {
        for (std::uint64_t& offset : crop) {
            offset = bits.ReadUvlc();
        }
    }
    if (!bits.Ok()) {
        return false;
    }
    // Cropping counts in chroma samples (4:2:0 and 4:2:2 across, 4:2:0 down) and, down,
    // in field pairs when pictures may be fields.
    const bool chroma = chromaFormat != 0 && !separatePlanes;
    const std::uint64_t unitX = chroma && chromaFormat != 3 ? 2 : 1;
    const std::uint64_t unitY = (chroma && chromaFormat == 1 ? 2 : 1) * (2 - frameMbsOnly);
    return Store(widthInMbs * 16, heightInMapUnits * 16 * (2 - frameMbsOnly), unitX * (crop[0] + crop[1]),
                 unitY * (crop[2] + crop[3]), width, height);
}

// HEVC seq_parameter_set_rbsp, after the 2-byte unit header.
bool HevcSpsSize(ByteSpan sps, std::uint32_t& width, std::uint32_t& height)
{
    const ByteVector rbsp = Rbsp(sps);
    BitReader bits(rbsp);
    bits.Skip(4); // sps_video_parameter_set_id
    const int subLayers = static_cast<int>(bits.Read(3));
    bits.Skip(1);
    SkipHevcProfileTierLevel(bits, subLayers);
    bits.ReadUvlc(); // sps_seq_parameter_set_id
    const std::uint32_t chromaFormat = bits.ReadUvlc();
    bool separatePlanes = false;
    if (chromaFormat == 3) {
        separatePlanes = bits.Read(1) != 0;
    }
    const std::uint64_t codedWidth = bits.ReadUvlc();
    const std::uint64_t codedHeight = bits.ReadUvlc();
    std::uint64_t window[4] = {0, 0, 0, 0}; // left, right, top, bottom
    if (bits.Read(1) != 0) {
        for (std::uint64_t& offset : window) {
            offset = bits.ReadUvlc();
        }
    }
    if (!bits.Ok()) {
        return false;
    }
    const bool chroma = chromaFormat != 0 && !separatePlanes;
    const std::uint64_t unitX = chroma && chromaFormat != 3 ? 2 : 1;
    const std::uint64_t unitY = chroma && chromaFormat == 1 ? 2 : 1;
    return Store(codedWidth, codedHeight, unitX * (window[0] + window[1]), unitY * (window[2] + window[3]), width,
                 height);
}

// Stops at the first SPS unit: true, with the size read from it when it can be.
class FirstSps {
public:
    FirstSps(NalCodec codec, std::uint32_t& width, std::uint32_t& height) : codec(codec), width(width), height(height) {}
    bool operator()(ByteSpan unit)
    {
        const std::size_t header = codec == NalCodec::h264 ? 1 : 2;
        const int type = codec == NalCodec::h264 ? unit[0] & 0x1F : (unit[0] >> 1) & 0x3F;
        if (type != (codec == NalCodec::h264 ? 7 : 33) || unit.size() <= header) {
            return false;
        }
        sized = codec == NalCodec::h264 ? AvcSpsSize(unit.Subspan(header), width, height)
                                        : HevcSpsSize(unit.Subspan(header), width, height);
        return true;
    }
    bool sized = false;

private:
    NalCodec codec;
    std::uint32_t& width;
    std::uint32_t& height;
};

} // namespace

bool ParseAnnexBSize(ByteSpan units, NalCodec codec, std::uint32_t& width, std::uint32_t& height)
{
    FirstSps sps(codec, width, height);
    FindAnnexBUnit(units, std::ref(sps));
    return sps.sized;
}

bool ParsePictureSize(ByteSpan picture, std::size_t lengthSize, NalCodec codec, std::uint32_t& width,
                      std::uint32_t& height)
{
    FirstSps sps(codec, width, height);
    FindNalUnit(picture, lengthSize, std::ref(sps));
    return sps.sized;
}

// avcC: version, profile, compatibility, level, length size (1 byte each), then the
// count of SPS in the low 5 bits of byte 5, each behind a 16-bit length.
bool ParseAvcRecordSize(ByteSpan record, std::uint32_t& width, std::uint32_t& height)
{
    if (record.size() < 8 || (record[5] & 0x1F) == 0) {
        return false;
    }
    const std::size_t length = ByteOrder::ReadUIntBE(record, 6, 2);
    const ByteSpan unit = record.Subspan(8, length);
    return unit.size() == length && length > 1 && (unit[0] & 0x1F) == 7 && AvcSpsSize(unit.Subspan(1), width, height);
}

// hvcC: 22 bytes of profile and format fields, the count of arrays, then per array the
// unit type (low 6 bits), a 16-bit count of units and each unit behind a 16-bit length.
bool ParseHevcRecordSize(ByteSpan record, std::uint32_t& width, std::uint32_t& height)
{
    const int spsType = 33;
    if (record.size() < 23) {
        return false;
    }
    std::size_t position = 23;
    for (std::size_t array = 0; array < record[22] && position + 3 <= record.size(); ++array) {
        const int type = record[position] & 0x3F;
        const std::size_t units = ByteOrder::ReadUIntBE(record, position + 1, 2);
        position += 3;
        for (std::size_t i = 0; i < units && position + 2 <= record.size(); ++i) {
            const std::size_t length = ByteOrder::ReadUIntBE(record, position, 2);
            position += 2;
            const ByteSpan unit = record.Subspan(position, length);
            if (unit.size() != length) {
                return false;
            }
            if (type == spsType && length > 2) {
                return HevcSpsSize(unit.Subspan(2), width, height);
            }
            position += length;
        }
    }
    return false;
}

} // namespace Ravik
