#include "audio/MP3Writer.h"

#include "util/ByteOrder.h"

#include <algorithm>
#include <limits>

namespace Ravik {

namespace {

constexpr int mpeg1 = 3;
constexpr int mpeg2 = 2;
constexpr int mpeg25 = 0;
constexpr int singleChannel = 3;

// Layer III bit rates in kbit/s by index: MPEG-1, and the lower sampling frequencies of MPEG-2/2.5.
constexpr int bitRatesMPEG1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr int bitRatesMPEG2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};

int SampleRate(int version, int index)
{
    static const int rates[3] = {44100, 48000, 32000};
    const int divisor = version == mpeg1 ? 1 : version == mpeg2 ? 2 : 4;
    return rates[index] / divisor;
}

// Bytes between the 4-byte header and where a Xing tag stands.
int SideInfoSize(int version, int channelMode)
{
    if (version == mpeg1) {
        return channelMode == singleChannel ? 17 : 32;
    }
    return channelMode == singleChannel ? 9 : 17;
}

void Put(ByteVector& buffer, std::size_t offset, ByteSpan bytes)
{
    std::copy(bytes.begin(), bytes.end(), buffer.begin() + static_cast<std::ptrdiff_t>(offset));
}

} // namespace

MP3Writer::MP3Writer(const std::string& path, std::vector<std::string>& warnings)
    : IAudioWriter(path), output(path), warnings(warnings)
{
}

void MP3Writer::WritePacket(ByteSpan payload, std::uint32_t timestamp)
{
    (void)timestamp;
    const bool wasHoldingBack = holdingBack;
    if (holdingBack) {
        heldBackPackets.push_back(payload.ToVector());
    }
    // The scan comes before the threshold test, so a change in the payload that
    // crosses 64 KiB is still in time for the header.
    ParseFrames(payload);
    if (holdingBack && totalBytes >= holdBackBytes) {
        holdingBack = false;
    }
    if (!holdingBack) {
        if (wasHoldingBack) {
            Flush();
        } else {
            WriteBytes(payload);
        }
    }
}

void MP3Writer::ParseFrames(ByteSpan payload)
{
    std::size_t position = 0;
    std::size_t remaining = payload.size();
    while (remaining >= 4) {
        // sync (11) | version (2) | layer (2) | protection (1) | bit-rate index (4) |
        // sample-rate index (2) | padding (1) | private (1) | channel mode (2) | rest (6)
        const std::uint32_t header = ByteOrder::ReadUIntBE(payload, position, 4);
        const int version = (header >> 19) & 3;
        const int layer = (header >> 17) & 3;
        const int bitRateIndex = (header >> 12) & 15;
        const int sampleRateIndex = (header >> 10) & 3;
        const int padding = (header >> 9) & 1;
        const int channelMode = (header >> 6) & 3;
        if ((header >> 21) != 0x7FF || version == 1 || layer != 1 || bitRateIndex == 0 || bitRateIndex == 15
            || sampleRateIndex == 3) {
            break;
        }
        const int bitRate = 1000 * (version == mpeg1 ? bitRatesMPEG1 : bitRatesMPEG2)[bitRateIndex];
        const int sampleRate = SampleRate(version, sampleRateIndex);
        const std::size_t frameLength =
            static_cast<std::size_t>((version == mpeg1 ? 144 : 72) * bitRate / sampleRate + padding);
        if (frameLength > remaining) {
            break;
        }

        bool record = true;
        if (framesParsed == 0) {
            const std::size_t tag = position + 4 + static_cast<std::size_t>(SideInfoSize(version, channelMode));
            if (tag + 4 <= payload.size() && ByteOrder::ReadUIntBE(payload, tag, 4) == 0x58696E67) { // "Xing"
                sourceHasXing = true;
                holdingBack = false;
                record = false;
            }
        }
        if (record) {
            if (firstBitRate == 0) {
                firstBitRate = bitRate;
                firstVersion = version;
                firstSampleRate = sampleRate;
                firstChannelMode = channelMode;
                firstHeader = header;
            } else if (!vbrDetected && bitRate != firstBitRate) {
                vbrDetected = true;
                if (!sourceHasXing) {
                    if (holdingBack) {
                        WriteVBRHeader(true);
                        vbrHeaderPending = true;
                        holdingBack = false;
                    } else {
                        warnings.push_back("Detected VBR too late, cannot add VBR header.");
                    }
                }
            }
        }
        // The offsets serve only the seek table of a VBR header still to be written;
        // a long constant-rate stream does not keep 8 bytes per frame for nothing.
        if (holdingBack || vbrHeaderPending) {
            frameOffsets.push_back(totalBytes + position);
        }
        ++framesParsed;
        position += frameLength;
        remaining -= frameLength;
    }
    totalBytes += payload.size();
}

void MP3Writer::Flush()
{
    for (const ByteVector& packet : heldBackPackets) {
        WriteBytes(packet);
    }
    heldBackPackets.clear();
    heldBackPackets.shrink_to_fit();
}

// The VBR header frame, big-endian fields, zeros elsewhere (S = side-information size):
//   0       4    frame header: the first frame's, at 64 kbit/s, unpadded, without CRC
//   4       S    side information (zero)
//   4+S     4    "Xing"
//   8+S     4    flags: 7 (frame count, byte count, seek table)
//   12+S    4    frame count
//   16+S    4    byte count (payloads only, not this frame)
//   20+S    100  seek table: entry i = 256 * offset of frame (count * i / 100) / byte count
//   120+S   ...  zero up to the frame's length
void MP3Writer::WriteVBRHeader(bool placeholder)
{
    const int frameSize = (firstVersion == mpeg1 ? 9216000 : 4608000) / firstSampleRate;
    ByteVector frame(static_cast<std::size_t>(frameSize), 0);
    if (!placeholder) {
        const std::uint32_t bitRateAndProtection = firstVersion == mpeg1 ? 0x15000 : 0x18000;
        const std::size_t tag = 4 + static_cast<std::size_t>(SideInfoSize(firstVersion, firstChannelMode));
        Put(frame, 0, ByteOrder::UInt32ToBytesBE((firstHeader & ~0xF200u) | bitRateAndProtection));
        Put(frame, tag, StringToBytes("Xing"));
        Put(frame, tag + 4, ByteOrder::UInt32ToBytesBE(7));
        Put(frame, tag + 8, ByteOrder::UInt32ToBytesBE(ByteOrder::SaturateToUInt32(frameOffsets.size())));
        Put(frame, tag + 12, ByteOrder::UInt32ToBytesBE(ByteOrder::SaturateToUInt32(totalBytes)));
        const double frameCount = static_cast<double>(frameOffsets.size());
        for (int i = 0; i < 100; ++i) {
            // The quotient first, as players expect: 100 * (29 / 100.0) lands on frame 28.
            const auto k = static_cast<std::size_t>(frameCount * (i / 100.0));
            const double fraction = static_cast<double>(frameOffsets[k]) / static_cast<double>(totalBytes);
            frame[tag + 16 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(fraction * 256.0);
        }
    }
    WriteBytes(frame);
}

void MP3Writer::Finish()
{
    Flush();
    if (vbrHeaderPending) {
        output.Seek(0);
        WriteVBRHeader(false);
    }
    output.Close();
}

void MP3Writer::WriteBytes(ByteSpan bytes)
{
    output.Write(bytes);
}

} // namespace Ravik
