// Ogg Speex: one packet per frame of the FLV Speex payloads, and the two Speex header packets.
#include "audio/SpeexWriter.h"

#include "codec/SpeexFrames.h"
#include "writer/Messages.h"

#include "util/BitField.h"
#include "util/ByteOrder.h"

#include <algorithm>
#include <stdexcept>

namespace Ravik {

namespace {

const std::uint32_t samplesPerFrame = 320; // one 20 ms wide-band frame at 16000 Hz
const std::size_t maximumPacketSize = 254; // one lacing value each, so no packet spans pages

void CopyInto(ByteVector& target, std::size_t offset, ByteSpan bytes)
{
    std::copy(bytes.begin(), bytes.end(), target.begin() + static_cast<std::ptrdiff_t>(offset));
}

} // namespace

SpeexWriter::SpeexWriter(const std::string& path, std::uint32_t serialNumber, std::vector<std::string>& warnings)
    : IAudioWriter(path),
      output(path),
      warnings(warnings),
      pages(output, serialNumber, 2) // 0 and 1 are the header pages, written by Finish
{
    // The header pages go here last; the audio pages start after them.
    output.Seek(headerAreaSize);
}

// One packet per frame (FindSpeexFrames). A payload that does not parse is skipped
// whole, so that the stream stays decodable.
void SpeexWriter::WritePacket(ByteSpan payload, std::int64_t timestamp)
{
    (void)timestamp; // timing comes from the frame count alone
    if (!FindSpeexFrames(payload, frameBounds)) {
        ++invalidPackets;
        return;
    }
    // Pages fill up before their first byte goes out; the file is asked about at the
    // first frame, in the order of the run.
    if (frameBounds.size() > 1) {
        output.Admit();
    }
    for (std::size_t i = 0; i + 1 < frameBounds.size(); ++i) {
        EmitFrame(payload, frameBounds[i], frameBounds[i + 1]);
    }
}

// The frame left-aligned in whole bytes, then a 0 bit and 1 bits up to the byte
// boundary: the terminator padding a Speex decoder expects.
void SpeexWriter::EmitFrame(ByteSpan payload, std::int32_t start, std::int32_t end)
{
    const std::int32_t bits = end - start;
    ByteVector packet = BitField::CopyBits(payload, start, bits);
    const std::int32_t frameBitsInLastByte = bits % 8;
    if (frameBitsInLastByte != 0) {
        packet.back() |= static_cast<std::uint8_t>(0xFF >> (frameBitsInLastByte + 1));
    }
    AddPacket(packet, samplesPerFrame, true);
}

void SpeexWriter::Finish()
{
    if (invalidPackets != 0) {
        warnings.push_back(Messages::SkippedInvalidSpeexPackets(invalidPackets));
    }
    // The last audio page is the one still waiting.
    const bool hasAudioPage = pages.HasPage();
    pages.Flush(true);
    // A stream that cannot seek stays failed and the header area stays zero.
    output.Seek(0);
    pages.RestartAt(0);
    granulePosition = 0;
    WriteHeaderPacket();
    WriteCommentPacket();
    // Without audio the comment page ends the stream; Ogg wants its last page marked.
    pages.Flush(!hasAudioPage);
    output.Close();
}

std::int64_t SpeexWriter::NanosecondsTaken() const
{
    return static_cast<std::int64_t>(granulePosition * 1000000000 / 16000);
}

void SpeexWriter::AddPacket(const ByteVector& packet, std::uint32_t granuleIncrement, bool mayContinue)
{
    if (packet.size() > maximumPacketSize) {
        throw InputError(Messages::oggPacketTooLarge);
    }
    granulePosition += granuleIncrement;
    pages.AddPacket(packet, granulePosition);
    if (!mayContinue) {
        pages.EndPage();
    }
}

// Speex stream header, 80 bytes, integers little-endian:
//   0  8  "Speex   "          36 4  sample rate 16000     56 4  frame size 320
//   8  20 "unknown", zeros    40 4  mode 1 (wide band)    60 4  VBR 0
//   28 4  version id 1        44 4  bitstream version 4   64 4  frames per packet 1
//   32 4  header size 80      48 4  channels 1            68 4  extra headers 0
//                             52 4  bitrate -1            72 8  reserved 0
void SpeexWriter::WriteHeaderPacket()
{
    ByteVector header(80, 0);
    CopyInto(header, 0, StringToBytes("Speex   "));
    CopyInto(header, 8, StringToBytes("unknown"));
    header[28] = 1;
    header[32] = 80;
    CopyInto(header, 36, ByteOrder::UInt32ToBytesLE(16000));
    header[40] = 1;
    header[44] = 4;
    header[48] = 1;
    CopyInto(header, 52, ByteOrder::UInt32ToBytesLE(static_cast<std::uint32_t>(-1)));
    CopyInto(header, 56, ByteOrder::UInt32ToBytesLE(samplesPerFrame));
    header[64] = 1;
    AddPacket(header, 0, false);
}

// Comment header, 8 + L bytes:
//   0      4  vendor string length L, little-endian
//   4      L  vendor string
//   4 + L  4  number of user comments, 0
void SpeexWriter::WriteCommentPacket()
{
    const ByteVector vendor = StringToBytes(vendorString);
    ByteVector comment(vendor.size() + 8, 0);
    CopyInto(comment, 0, ByteOrder::UInt32ToBytesLE(static_cast<std::uint32_t>(vendor.size())));
    CopyInto(comment, 4, vendor);
    AddPacket(comment, 0, false);
}

} // namespace Ravik
