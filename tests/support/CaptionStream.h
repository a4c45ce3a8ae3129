#pragma once

#include "support/MediaPackets.h"
#include "util/ByteVector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {
namespace Test {

// The test's own writing of CEA-608 captions into H.264 and HEVC pictures, apart from the
// program's reader.

// One cc_data construct: field 0 or 1 (608), the two bytes without parity (it is added);
// or cc_type 2 or 3 in field (DTVCC packet data, its start), the bytes as they are.
struct CcPair {
    int field = 0;
    std::uint8_t first = 0;
    std::uint8_t second = 0;
};

// A caption script: byte pairs queued per field and handed out one pair per field per
// picture, in presentation order, as a caption encoder paces them.
class CaptionScript {
public:
    // The next pairs of field go to pictures from frame on (a pause until then).
    CaptionScript& At(int field, int frame);
    // A control code, sent twice as encoders do; channel 1 or 2 of the field.
    CaptionScript& Control(int field, std::uint8_t first, std::uint8_t second, int channel = 1);
    // Characters of the basic set, two per pair (a lone last one with a 00 byte).
    CaptionScript& Text(int field, const std::string& ascii);
    // Raw pairs (special and extended characters: sent twice like control codes).
    CaptionScript& Pair(int field, std::uint8_t first, std::uint8_t second, int channel = 1, bool twice = true);
    // A preamble address code: row 1 to 15, column 0.
    CaptionScript& Row(int field, int row, int channel = 1);
    // CEA-708: one DTVCC packet with a service block of these bytes for each service
    // (1 to 6, at most 31 bytes each), from frame on; up to dtvccPerPicture pairs a picture.
    CaptionScript& Dtvcc(int frame, const std::vector<std::pair<int, ByteVector>>& blocks);
    static const int dtvccPerPicture = 6;

    // The pairs of each of count pictures (presentation order).
    std::vector<std::vector<CcPair>> PerPicture(int count) const;

private:
    struct Queued {
        int frame;
        CcPair pair;
    };
    std::vector<Queued> queued[2];
    int notBefore[2] = {0, 0};
    std::vector<Queued> dtvcc;
    int dtvccSequence = 0;
};

// The miscellaneous commands (second byte after 14).
enum CaptionCommand : std::uint8_t {
    RCL = 0x20, BS = 0x21, RU2 = 0x25, RU3 = 0x26, RU4 = 0x27, RDC = 0x29,
    EDM = 0x2C, CR = 0x2D, ENM = 0x2E, EOC = 0x2F,
};
const std::uint8_t miscControl = 0x14;

// An SEI NAL unit (H.264 type 6, or HEVC prefix SEI type 39) with one A/53 cc_data
// message of these pairs, emulation prevention included.
ByteVector CaptionSeiUnit(const std::vector<CcPair>& pairs, bool hevc);

// How the rewritten pictures store their NAL units.
struct NalLayout {
    int lengthSize = 4; // 1, 2 or 4
    bool annexB = false; // start codes instead (the record keeps lengthSize)
};

// Rewrites the H.264 pictures of an FLV file (legacy AVC tags): the SEI units they had
// go, a caption SEI with the pairs of their place in presentation order comes first,
// and the units are stored as layout says (the configuration record's length size too).
ByteVector CaptionedAvcFlv(const std::string& sourcePath, const CaptionScript& script, NalLayout layout);

// The first video stream of an MP4 file (HEVC) with a caption SEI unit in front of each
// picture's units, with the pairs of its place in presentation order.
MediaStream CaptionedHevc(const std::string& mp4Path, const CaptionScript& script);
// An Enhanced FLV file (hvc1) of the stream, its pictures' NAL units stored as layout says.
ByteVector HevcFlv(const MediaStream& stream, NalLayout layout);
// The stream in a minimal Matroska file, for ffmpeg (which reads no HEVC in FLV).
ByteVector HevcMatroska(const MediaStream& stream);

} // namespace Test
} // namespace Ravik
