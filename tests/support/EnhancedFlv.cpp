/*
 * Assembles tag bodies from front to back: Header writes the first byte and any modifiers, then
 * come the FourCC and the body, or for multitrack messages a second type byte and the tracks. The
 * body is appended as given, so a caller whose packet needs a composition time makes it with
 * CodedFramesBody first. Multi-byte numbers are big-endian. Few values are checked, which lets a
 * test build inconsistent tags on purpose.
 */
#include "support/EnhancedFlv.h"

#include "support/FlvBuilder.h"

#include <stdexcept>

namespace Ravik {
namespace Test {
namespace EnhancedFlv {

namespace {

const std::uint8_t exVideoHeader = 0x80;
const std::uint8_t exAudioHeader = 0x90; // sound format 9
const std::uint8_t modExPacketType = 7;

void AppendFourCC(ByteVector& bytes, const std::string& fourCC)
{
    // Another length would shift every field after it.
    if (fourCC.size() != 4) {
        throw std::invalid_argument("a FourCC has 4 characters: " + fourCC);
    }
    bytes.insert(bytes.end(), fourCC.begin(), fourCC.end());
}

void Append(ByteVector& bytes, const ByteVector& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
}

// First byte: high bits | packet type, or | ModEx followed per modifier by
//   size minus 1 (UI8; 255 means: UI16 size minus 1 follows), data, type (4) | next packet type (4)
ByteVector Header(std::uint8_t highBits, std::uint8_t packetType, const std::vector<ModEx>& modEx)
{
    // With modifiers the first byte announces ModEx, and the real packet type moves behind the
    // last one: a key frame with CodedFrames starts with 0x91, or with 0x97 when modified.
    ByteVector bytes{static_cast<std::uint8_t>(highBits | (modEx.empty() ? packetType : modExPacketType))};
    for (std::size_t i = 0; i < modEx.size(); ++i) {
        const std::size_t size = modEx[i].data.size();
        if (size == 0 || size > 65536) {
            throw std::invalid_argument("ModEx data has 1 to 65536 bytes");
        }
        // 255 is the escape value, so 256 bytes already need the long form: 255 bytes are written
        // as FE, 256 as FF 00 FF.
        if (size < 256) {
            bytes.push_back(static_cast<std::uint8_t>(size - 1));
        } else {
            bytes.push_back(0xFF);
            AppendBE(bytes, static_cast<std::uint32_t>(size - 1), 2);
        }
        Append(bytes, modEx[i].data);
        // The low half of this byte says what follows, so a chain of two modifiers has 7 after the
        // first and the packet type after the second.
        const std::uint8_t next = i + 1 < modEx.size() ? modExPacketType : packetType;
        bytes.push_back(static_cast<std::uint8_t>(modEx[i].type << 4 | next));
    }
    return bytes;
}

ByteVector Multitrack(ByteVector bytes, std::uint8_t multitrackType, std::uint8_t packetType,
                      const std::string& fourCC, const std::vector<Track>& tracks)
{
    // This is the packet type of the tracks; the header before it carries the multitrack packet
    // type.
    bytes.push_back(static_cast<std::uint8_t>(multitrackType << 4 | packetType));
    if (multitrackType != ManyTracksManyCodecs) {
        AppendFourCC(bytes, fourCC);
    }
    for (const Track& track : tracks) {
        if (multitrackType == ManyTracksManyCodecs) {
            AppendFourCC(bytes, track.fourCC);
        }
        bytes.push_back(track.id);
        // A single track needs no size because its body runs to the end of the tag. Otherwise a
        // body of 300 bytes gets 00 01 2C, which lets a reader find the next track.
        if (multitrackType != OneTrack) {
            AppendBE(bytes, static_cast<std::uint32_t>(track.body.size()), 3);
        }
        Append(bytes, track.body);
    }
    return bytes;
}

// AMF0: string "colorInfo", then an object { colorConfig: { bitDepth: 8 } }.
ByteVector ColorInfo()
{
    ByteVector bytes{0x02};
    // AMF0 object keys have a length but no type marker. The string value "colorInfo" has the same
    // layout once its marker 0x02 is written, so it goes through here too.
    const auto key = [&bytes](const std::string& name) {
        AppendBE(bytes, static_cast<std::uint32_t>(name.size()), 2);
        bytes.insert(bytes.end(), name.begin(), name.end());
    };
    key("colorInfo");
    bytes.push_back(0x03);
    key("colorConfig");
    bytes.push_back(0x03);
    key("bitDepth");
    Append(bytes, {0x00, 0x40, 0x20, 0, 0, 0, 0, 0, 0}); // number 8.0
    Append(bytes, {0x00, 0x00, 0x09, 0x00, 0x00, 0x09});  // two object ends
    return bytes;
}

} // namespace

ModEx NanosecondOffset(std::uint32_t nanoseconds)
{
    ModEx modEx;
    // The type stays 0. For 500000 ns the data is 07 A1 20, which Header writes as 02 07 A1 20 and
    // then the type byte.
    AppendBE(modEx.data, nanoseconds, 3);
    return modEx;
}

ByteVector CodedFramesBody(std::int32_t compositionTime, const ByteVector& data)
{
    ByteVector bytes;
    // Keeps the low 24 bits of the two's complement, so -40 becomes FF FF D8.
    AppendBE(bytes, static_cast<std::uint32_t>(compositionTime) & 0xFFFFFF, 3);
    Append(bytes, data);
    return bytes;
}

ByteVector VideoTag(std::uint8_t frameType, std::uint8_t packetType, const std::string& fourCC,
                    const ByteVector& body, const std::vector<ModEx>& modEx)
{
    // The frame type has three bits below the top one, so only 0 to 7 fit.
    ByteVector bytes = Header(static_cast<std::uint8_t>(exVideoHeader | frameType << 4), packetType, modEx);
    AppendFourCC(bytes, fourCC);
    Append(bytes, body);
    return bytes;
}

ByteVector VideoCommandTag(std::uint8_t command, const std::vector<ModEx>& modEx)
{
    // Built without VideoTag, which would put a FourCC before the command byte.
    ByteVector bytes = Header(static_cast<std::uint8_t>(exVideoHeader | CommandFrame << 4), CodedFrames, modEx);
    bytes.push_back(command);
    return bytes;
}

ByteVector VideoMetadataTag(const std::string& fourCC, const std::vector<ModEx>& modEx)
{
    // Sent as a command frame too, but with a packet type of Metadata and a FourCC.
    return VideoTag(CommandFrame, Metadata, fourCC, ColorInfo(), modEx);
}

ByteVector VideoMultitrackTag(std::uint8_t frameType, std::uint8_t multitrackType, std::uint8_t packetType,
                              const std::string& fourCC, const std::vector<Track>& tracks,
                              const std::vector<ModEx>& modEx)
{
    return Multitrack(Header(static_cast<std::uint8_t>(exVideoHeader | frameType << 4), VideoMultitrack, modEx),
                      multitrackType, packetType, fourCC, tracks);
}

ByteVector AudioTag(std::uint8_t packetType, const std::string& fourCC, const ByteVector& body,
                    const std::vector<ModEx>& modEx)
{
    ByteVector bytes = Header(exAudioHeader, packetType, modEx);
    AppendFourCC(bytes, fourCC);
    Append(bytes, body);
    return bytes;
}

ByteVector AudioMultitrackTag(std::uint8_t multitrackType, std::uint8_t packetType, const std::string& fourCC,
                              const std::vector<Track>& tracks, const std::vector<ModEx>& modEx)
{
    return Multitrack(Header(exAudioHeader, AudioMultitrack, modEx), multitrackType, packetType, fourCC, tracks);
}

ByteVector MultichannelConfigBody(std::uint8_t order, std::uint8_t channels, const ByteVector& mapping,
                                  std::uint32_t flags)
{
    ByteVector bytes{order, channels};
    // Order 0 adds nothing after the channel count. Order 1 with 6 channels and flags 0x3F gives
    // 01 06 00 00 00 3F. The mapping's length is not compared with channels.
    if (order == 2) {
        Append(bytes, mapping);
    } else if (order == 1) {
        AppendBE(bytes, flags, 4);
    }
    return bytes;
}

ByteVector LegacyHevcTag(std::uint8_t frameType, std::uint8_t packetType, std::int32_t compositionTime,
                         const ByteVector& data)
{
    // The codec number fills the low half, so a key frame starts with 0x1C. The composition time
    // follows for every packet type, including the hvcC.
    ByteVector bytes{static_cast<std::uint8_t>(frameType << 4 | 12), packetType};
    Append(bytes, CodedFramesBody(compositionTime, data));
    return bytes;
}

} // namespace EnhancedFlv
} // namespace Test
} // namespace Ravik
