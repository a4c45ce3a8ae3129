#include "codec/ParameterSetId.h"

#include "util/BitReader.h"
#include "util/ByteVector.h"
#include "codec/HevcSyntax.h"
#include "codec/Rbsp.h"

namespace Ravik {

namespace {

const int avcSps = 7;
const int avcPps = 8;
const int hevcVps = 32;
const int hevcSps = 33;
const int hevcPps = 34;
// Ids are at most 31 (H.264 SPS), 255 (H.264 PPS) or 63 (HEVC PPS).
const int idsPerKind = 256;

int Key(int type, BitReader& bits, std::uint32_t id)
{
    return bits.Ok() && id < static_cast<std::uint32_t>(idsPerKind) ? type * idsPerKind + static_cast<int>(id) : -1;
}

} // namespace

// SPS: profile (8), constraint flags (8), level (8), seq_parameter_set_id ue(v).
// PPS: pic_parameter_set_id ue(v).
int AvcParameterSetKey(ByteSpan unit)
{
    if (unit.size() < 2) {
        return -1;
    }
    const int type = unit[0] & 0x1F;
    if (type != avcSps && type != avcPps) {
        return -1;
    }
    const ByteVector rbsp = Rbsp(unit.Subspan(1));
    BitReader bits(rbsp);
    if (type == avcSps) {
        bits.Skip(24);
    }
    const std::uint32_t id = bits.ReadUvlc();
    return Key(type, bits, id);
}

// After the 2-byte unit header. VPS: vps_video_parameter_set_id (4). SPS: its VPS id (4),
// max_sub_layers_minus1 (3), temporal_id_nesting (1), profile_tier_level,
// sps_seq_parameter_set_id ue(v). PPS: pps_pic_parameter_set_id ue(v).
int HevcParameterSetKey(ByteSpan unit)
{
    if (unit.size() < 3) {
        return -1;
    }
    const int type = (unit[0] >> 1) & 0x3F;
    if (type != hevcVps && type != hevcSps && type != hevcPps) {
        return -1;
    }
    const ByteVector rbsp = Rbsp(unit.Subspan(2));
    BitReader bits(rbsp);
    if (type == hevcVps) {
        const std::uint32_t id = bits.Read(4);
        return Key(type, bits, id);
    }
    if (type == hevcSps) {
        bits.Skip(4);
        const int subLayers = static_cast<int>(bits.Read(3));
        bits.Skip(1);
        SkipHevcProfileTierLevel(bits, subLayers);
    }
    const std::uint32_t id = bits.ReadUvlc();
    return Key(type, bits, id);
}

} // namespace Ravik
