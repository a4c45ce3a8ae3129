/*
 * Schedules scripted closed-caption byte pairs onto the pictures of a clip and writes them into
 * H.264 or HEVC streams as SEI units. Script calls queue pairs with an earliest picture, and
 * PerPicture later spreads them out in presentation order. CaptionedAvcFlv rewrites an FLV's
 * picture tags in one step. For HEVC, CaptionedHevc puts the captions into the probed packets, and
 * its result then goes to HevcFlv or HevcMatroska. Pictures are matched to pairs by presentation
 * time but stay stored in decoding order, so B-frames need no special handling by the script.
 */
#include "support/CaptionStream.h"

#include "support/EmulationPrevention.h"
#include "support/EnhancedFlv.h"
#include "support/FlvBuilder.h"
#include "support/FlvTags.h"
#include "support/MediaPackets.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace Ravik {
namespace Test {

namespace {

// Odd parity over the whole byte: bit 7 is set when the low seven bits hold an even number of
// ones. 0x14 has two, so it becomes 0x94, and a zero filler byte becomes 0x80. A bit 7 already set
// in the input is dropped first.
std::uint8_t WithParity(std::uint8_t byte)
{
    int bits = 0;
    for (int i = 0; i < 7; ++i) {
        bits += (byte >> i) & 1;
    }
    return static_cast<std::uint8_t>((byte & 0x7F) | (bits % 2 == 0 ? 0x80 : 0));
}

// Reads big-endian lengths of lengthSize bytes, each followed by its unit. With lengthSize 4, the
// bytes 00 00 00 02 AA BB give one unit, AA BB. A length of zero gives an empty unit.
std::vector<ByteVector> SplitLengthPrefixed(const ByteVector& data, std::size_t lengthSize)
{
    std::vector<ByteVector> units;
    std::size_t position = 0;
    while (position + lengthSize <= data.size()) {
        std::size_t length = 0;
        for (std::size_t i = 0; i < lengthSize; ++i) {
            length = length << 8 | data[position + i];
        }
        position += lengthSize;
        // Compared with the bytes that remain, not as position + length, so that a huge length
        // cannot wrap around and pass.
        if (length > data.size() - position) {
            throw std::runtime_error("NAL unit lengths do not add up");
        }
        units.emplace_back(data.begin() + position, data.begin() + position + length);
        position += length;
    }
    return units;
}

// The inverse of SplitLengthPrefixed when the layout uses lengths; with annexB each unit gets a
// four-byte start code instead.
ByteVector Store(const std::vector<ByteVector>& units, NalLayout layout)
{
    ByteVector out;
    for (const ByteVector& unit : units) {
        if (layout.annexB) {
            out.insert(out.end(), {0, 0, 0, 1});
        } else {
            // A 2-byte length reaches 65535, so a unit of 65536 bytes throws rather than being
            // stored with a truncated length. Size 4 is left out of the check because the shift by
            // 32 would be undefined where size_t has 32 bits.
            if (layout.lengthSize < 4 && unit.size() >= (std::size_t{1} << (8 * layout.lengthSize))) {
                throw std::runtime_error("a NAL unit too long for its length size");
            }
            AppendBE(out, static_cast<std::uint32_t>(unit.size()), layout.lengthSize);
        }
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

} // namespace

// Holds for the pairs queued on this field afterwards, until the next At; pairs already queued
// keep their frame.
CaptionScript& CaptionScript::At(int field, int frame)
{
    notBefore[field] = frame;
    return *this;
}

CaptionScript& CaptionScript::Pair(int field, std::uint8_t first, std::uint8_t second, int channel, bool twice)
{
    // Channel 2 is told apart by bit 3 of a control code's first byte: 0x14 becomes 0x1C. Text
    // bytes lie outside 0x10 to 0x1F and carry no channel; they belong to the channel of the last
    // control code.
    const std::uint8_t channelBit = channel == 2 && first >= 0x10 && first < 0x20 ? 0x08 : 0;
    for (int i = 0; i < (twice ? 2 : 1); ++i) {
        queued[field].push_back(Queued{notBefore[field], CcPair{field, static_cast<std::uint8_t>(first | channelBit), second}});
    }
    return *this;
}

CaptionScript& CaptionScript::Control(int field, std::uint8_t first, std::uint8_t second, int channel)
{
    return Pair(field, first, second, channel, true);
}

CaptionScript& CaptionScript::Text(int field, const std::string& ascii)
{
    for (std::size_t i = 0; i < ascii.size(); i += 2) {
        // An odd last character is paired with 0, which PerPicture turns into the filler 0x80:
        // "ABC" is queued as A B, then C 0.
        const std::uint8_t second = i + 1 < ascii.size() ? static_cast<std::uint8_t>(ascii[i + 1]) : 0;
        Pair(field, static_cast<std::uint8_t>(ascii[i]), second, 1, false);
    }
    return *this;
}

CaptionScript& CaptionScript::Row(int field, int row, int channel)
{
    // The first byte of each row's preamble, and whether it is the lower row of its pair.
    static const std::uint8_t firsts[16] = {0, 0x11, 0x11, 0x12, 0x12, 0x15, 0x15, 0x16,
                                            0x16, 0x17, 0x17, 0x10, 0x13, 0x13, 0x14, 0x14};
    // Two rows share a first byte, and bit 0x20 of the second picks the lower one. Row 11 stands
    // alone, which flips the parity of the rows after it: row 2 gives 11 60, row 11 gives 10 40,
    // row 12 gives 13 40 and row 15 gives 14 60. row must be 1 to 15.
    const bool lower = row != 11 && (row < 11 ? row % 2 == 0 : row % 2 == 1);
    return Control(field, firsts[row], lower ? 0x60 : 0x40, channel);
}

//   packet header   sequence (2 bits) | size code (6 bits): the packet's bytes / 2
//   service block   service number (3 bits) | block size (5 bits) | the block's bytes
//   padding         00 to the packet's size
// The first pair of a packet has cc_type 3, the others cc_type 2.
CaptionScript& CaptionScript::Dtvcc(int frame, const std::vector<std::pair<int, ByteVector>>& blocks)
{
    // The header byte is a placeholder until the padded size is known.
    ByteVector packet = {0};
    for (const auto& block : blocks) {
        // Service number 7 would announce an extended header, which is not written here, and the
        // 5-bit size field ends at 31.
        if (block.first < 1 || block.first > 6 || block.second.size() > 31) {
            throw std::runtime_error("a service block of the test's DTVCC writer is services 1 to 6, 31 bytes");
        }
        packet.push_back(static_cast<std::uint8_t>(block.first << 5 | block.second.size()));
        packet.insert(packet.end(), block.second.begin(), block.second.end());
    }
    if (packet.size() % 2 != 0) {
        packet.push_back(0);
    }
    if (packet.size() > 128) {
        throw std::runtime_error("a DTVCC packet holds 128 bytes");
    }
    // The sequence number runs modulo 4 over the packets of this script. One block of 3 bytes
    // makes 1 + 1 + 3 = 5 bytes, padded to 6, so the size code is 3. A full packet of 128 bytes
    // gives 64, which the mask turns into 0, the code for that size.
    packet[0] = static_cast<std::uint8_t>((dtvccSequence++ & 3) << 6 | (packet.size() / 2 & 0x3F));
    for (std::size_t i = 0; i < packet.size(); i += 2) {
        dtvcc.push_back(Queued{frame, CcPair{i == 0 ? 3 : 2, packet[i], packet[i + 1]}});
    }
    return *this;
}

// Result element k holds the pairs of the k-th picture shown. The script itself is left unchanged,
// so it can be laid out again for another clip.
std::vector<std::vector<CcPair>> CaptionScript::PerPicture(int count) const
{
    std::vector<std::vector<CcPair>> pictures(static_cast<std::size_t>(count));
    std::vector<Queued> packets = dtvcc;
    // Stable, so that the pairs of one packet, and packets given for the same frame, keep their
    // order.
    std::stable_sort(packets.begin(), packets.end(),
                     [](const Queued& a, const Queued& b) { return a.frame < b.frame; });
    int next = 0;
    int inPicture = 0;
    for (const Queued& item : packets) {
        // A pair whose frame has already been passed follows on from the pair before it. With a
        // limit of 2 per picture, five pairs for frame 3 go to pictures 3, 3, 4, 4 and 5.
        if (item.frame > next) {
            next = item.frame;
            inPicture = 0;
        }
        if (inPicture == dtvccPerPicture) {
            ++next;
            inPicture = 0;
        }
        if (next >= count) {
            throw std::runtime_error("the caption script is longer than the clip");
        }
        pictures[static_cast<std::size_t>(next)].push_back(item.pair);
        ++inPicture;
    }
    for (int field = 0; field < 2; ++field) {
        int next = 0;
        for (const Queued& item : queued[field]) {
            // Each field gets one pair per picture, so a late pair waits its turn: a doubled
            // control code at frame 10 fills pictures 10 and 11, and text queued behind it starts
            // at 12.
            next = std::max(next, item.frame);
            if (next >= count) {
                throw std::runtime_error("the caption script is longer than the clip");
            }
            CcPair pair = item.pair;
            pair.first = WithParity(pair.first);
            pair.second = WithParity(pair.second);
            pictures[static_cast<std::size_t>(next++)].push_back(pair);
        }
    }
    return pictures;
}

// The message: payload type 4, its size, the A/53 header, the pairs, FF; then the
// trailing bits.
ByteVector CaptionSeiUnit(const std::vector<CcPair>& pairs, bool hevc)
{
    // The pair count shares its byte with flag 0x40 and has five bits, so pairs may hold at most
    // 31.
    ByteVector payload = {0xB5, 0x00, 0x31, 'G', 'A', '9', '4', 0x03,
                          static_cast<std::uint8_t>(0x40 | pairs.size()), 0xFF};
    for (const CcPair& pair : pairs) {
        // Marker bits and the valid flag, with the pair's type in the low two bits: FC and FD for
        // the two fields, FE and FF for DTVCC.
        payload.push_back(static_cast<std::uint8_t>(0xFC | pair.field));
        payload.push_back(pair.first);
        payload.push_back(pair.second);
    }
    payload.push_back(0xFF);
    // The size counts the payload before escaping, 11 + 3 bytes per pair, so two pairs give 17.
    // With 31 pairs it is 104, which still fits the single size byte.
    ByteVector rbsp = {4, static_cast<std::uint8_t>(payload.size())};
    rbsp.insert(rbsp.end(), payload.begin(), payload.end());
    rbsp.push_back(0x80);
    // The unit header stays outside the escaping: type 6 for H.264, prefix SEI type 39 with its
    // two-byte header for HEVC.
    ByteVector unit = hevc ? ByteVector{0x4E, 0x01} : ByteVector{0x06};
    const ByteVector escaped = WithEmulationPrevention(rbsp);
    unit.insert(unit.end(), escaped.begin(), escaped.end());
    return unit;
}

// The source must store its NAL units with 4-byte lengths. Tags other than pictures keep their
// body, except for the length size in the sequence header, and all keep their order and
// timestamps.
ByteVector CaptionedAvcFlv(const std::string& sourcePath, const CaptionScript& script, NalLayout layout)
{
    std::vector<FlvTag> tags = ReadFlvTags(sourcePath);
    // The pictures in presentation order.
    std::vector<std::size_t> pictures;
    const auto isPicture = [](const FlvTag& tag) {
        return tag.type == 9 && tag.body.size() > 5 && (tag.body[0] & 0x0F) == 7 && tag.body[1] == 1;
    };
    const auto pts = [](const FlvTag& tag) {
        // The composition offset is a signed 24-bit number: FF FF D8 reads as 16777176 and becomes
        // -40.
        std::int32_t cts = static_cast<std::int32_t>(tag.body[2] << 16 | tag.body[3] << 8 | tag.body[4]);
        cts = cts >= 0x800000 ? cts - 0x1000000 : cts;
        return std::int64_t{tag.timestamp} + cts;
    };
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (isPicture(tags[i])) {
            pictures.push_back(i);
        }
    }
    std::stable_sort(pictures.begin(), pictures.end(),
                     [&](std::size_t a, std::size_t b) { return pts(tags[a]) < pts(tags[b]); });
    const std::vector<std::vector<CcPair>> pairs = script.PerPicture(static_cast<int>(pictures.size()));
    for (std::size_t k = 0; k < pictures.size(); ++k) {
        FlvTag& tag = tags[pictures[k]];
        std::vector<ByteVector> units;
        for (ByteVector& unit : SplitLengthPrefixed(ByteVector(tag.body.begin() + 5, tag.body.end()), 4)) {
            // SEI units of the source are dropped, so the script's captions are not mixed with any
            // that the clip already carried.
            if (!unit.empty() && (unit[0] & 0x1F) != 6) {
                units.push_back(std::move(unit));
            }
        }
        if (!pairs[k].empty()) {
            units.insert(units.begin(), CaptionSeiUnit(pairs[k], false));
        }
        const ByteVector stored = Store(units, layout);
        // The first five bytes, with the frame type and composition offset, stay as they were.
        tag.body.resize(5);
        tag.body.insert(tag.body.end(), stored.begin(), stored.end());
    }
    FlvBuilder builder;
    for (FlvTag& tag : tags) {
        if (tag.type == 9 && tag.body.size() > 6 && (tag.body[0] & 0x0F) == 7 && tag.body[1] == 0) {
            // The low two bits of the configuration record's fifth byte hold the length size minus
            // one, so 2-byte lengths give FD. It must agree with the lengths that Store wrote, or
            // a reader would split the pictures wrongly.
            tag.body[5 + 4] = static_cast<std::uint8_t>(0xFC | (layout.lengthSize - 1));
        }
        builder.Tag(tag.type, tag.timestamp, tag.body);
    }
    return builder.Bytes();
}

MediaStream CaptionedHevc(const std::string& mp4Path, const CaptionScript& script)
{
    MediaStream stream = ProbeMediaPackets(mp4Path);
    // Byte 21 of hvcC ends in the length size minus one. The caption unit is put in with a 4-byte
    // length, so packets with another size would become unreadable.
    if (stream.extradata.size() < 23 || (stream.extradata[21] & 3) != 3) {
        throw std::runtime_error("no hvcC record of 4-byte lengths in " + mp4Path);
    }
    // Sorts indices rather than packets, because the packets must stay in decoding order for the
    // writers.
    std::vector<std::size_t> order(stream.packets.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return stream.packets[a].pts < stream.packets[b].pts; });
    const std::vector<std::vector<CcPair>> pairs = script.PerPicture(static_cast<int>(order.size()));
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (!pairs[k].empty()) {
            ByteVector& data = stream.packets[order[k]].data;
            const ByteVector sei = Store({CaptionSeiUnit(pairs[k], true)}, NalLayout{});
            data.insert(data.begin(), sei.begin(), sei.end());
        }
    }
    return stream;
}

// Expects what CaptionedHevc returns: an hvcC record and packets with 4-byte lengths, which are
// repacked in the wanted layout. Times are written as FLV milliseconds.
ByteVector HevcFlv(const MediaStream& stream, NalLayout layout)
{
    ByteVector record = stream.extradata;
    record[21] = static_cast<std::uint8_t>((record[21] & 0xFC) | (layout.lengthSize - 1));
    FlvBuilder builder;
    builder.Tag(9, 0, EnhancedFlv::VideoTag(EnhancedFlv::KeyFrame, EnhancedFlv::SequenceStart, "hvc1", record));
    for (const MediaPacket& packet : stream.packets) {
        const ByteVector stored = Store(SplitLengthPrefixed(packet.data, 4), layout);
        const auto cts = static_cast<std::int32_t>(packet.pts - packet.dts);
        builder.Tag(9, static_cast<std::uint32_t>(packet.dts),
                    EnhancedFlv::VideoTag(packet.key ? EnhancedFlv::KeyFrame : EnhancedFlv::InterFrame,
                                          EnhancedFlv::CodedFrames, "hvc1", EnhancedFlv::CodedFramesBody(cts, stored)));
    }
    return builder.Bytes();
}

namespace {

// An EBML element: its ID, an 8-byte size (01 and 7 bytes), the data.
ByteVector Element(std::uint32_t id, const ByteVector& data)
{
    ByteVector out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        // Skips leading zero bytes only, since an ID includes its own length marker: 0x4286 is
        // written as 42 86 and 0xE7 as one byte.
        if ((id >> shift) != 0) {
            out.push_back(static_cast<std::uint8_t>(id >> shift));
        }
    }
    out.push_back(0x01);
    for (int shift = 48; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(data.size()) >> shift));
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Four bytes whatever the value; EBML allows leading zeros in an unsigned integer.
ByteVector Unsigned(std::uint32_t id, std::uint32_t value)
{
    return Element(id, BE(value, 4));
}

ByteVector Text(std::uint32_t id, const std::string& text)
{
    return Element(id, ByteVector(text.begin(), text.end()));
}

} // namespace

// EBML header; Segment: Info (1 ms per tick), Tracks (one HEVC track), one Cluster at 0
// of SimpleBlocks (track 1, signed 16-bit presentation time, flags) in decoding order.
ByteVector HevcMatroska(const MediaStream& stream)
{
    const ByteVector header = Element(0x1A45DFA3, Join({Unsigned(0x4286, 1), Unsigned(0x42F7, 1), Unsigned(0x42F2, 4),
                                                        Unsigned(0x42F3, 8), Text(0x4282, "matroska"),
                                                        Unsigned(0x4287, 4), Unsigned(0x4285, 2)}));
    const ByteVector info = Element(0x1549A966, Join({Unsigned(0x2AD7B1, 1000000), Text(0x4D80, "test"),
                                                      Text(0x5741, "test")}));
    const ByteVector video = Element(0xE0, Join({Unsigned(0xB0, static_cast<std::uint32_t>(stream.width)),
                                                 Unsigned(0xBA, static_cast<std::uint32_t>(stream.height))}));
    const ByteVector track = Element(0xAE, Join({Unsigned(0xD7, 1), Unsigned(0x73C5, 1), Unsigned(0x83, 1),
                                                 Text(0x86, "V_MPEGH/ISO/HEVC"), Element(0x63A2, stream.extradata),
                                                 video}));
    std::vector<ByteVector> cluster = {Unsigned(0xE7, 0)};
    for (const MediaPacket& packet : stream.packets) {
        // Block times are signed 16-bit offsets from the cluster's time 0, so at 1 ms per tick the
        // clip must end by 32.767 s.
        if (packet.pts < 0 || packet.pts > 32767) {
            throw std::runtime_error("a picture beyond the one cluster's reach");
        }
        // Track number 1 as an EBML variable-length number, where the top bit marks a length of
        // one byte.
        ByteVector block = {0x81};
        AppendBE(block, static_cast<std::uint32_t>(packet.pts), 2);
        block.push_back(packet.key ? 0x80 : 0x00);
        block.insert(block.end(), packet.data.begin(), packet.data.end());
        cluster.push_back(Element(0xA3, block));
    }
    // Nested from the inside out, because an element's size precedes its data and must be known
    // when it is written.
    return Join({header, Element(0x18538067, Join({info, Element(0x1654AE6B, track), Element(0x1F43B675, Join(cluster))}))});
}

} // namespace Test
} // namespace Ravik
