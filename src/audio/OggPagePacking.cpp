// Ogg page packing of the Speex writer: queueing packets, building pages, writing them.
#include "audio/SpeexWriter.h"

#include "writer/Messages.h"

#include "audio/OggCrc32.h"
#include "util/ByteOrder.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace Ravik {

namespace {

const std::size_t maximumPacketSize = 254; // one lacing value, so no packet spans pages
const std::int32_t pageDataLimit = 4096;
const std::size_t pageSegmentLimit = 255;
const std::uint8_t beginningOfStream = 2;

} // namespace

void SpeexWriter::AddPacket(ByteVector packet, std::uint32_t granuleIncrement, bool mayContinue)
{
    if (packet.size() > maximumPacketSize) {
        throw InputError(Messages::oggPacketTooLarge);
    }
    granulePosition += granuleIncrement;
    pendingBytes += static_cast<std::int32_t>(packet.size());
    pendingPackets.push_back(PendingPacket{granulePosition, std::move(packet)});
    if (!mayContinue || pendingBytes >= pageDataLimit || pendingPackets.size() >= pageSegmentLimit) {
        BuildPage();
    }
}

// Ogg page, integers little-endian:
//   0   4  "OggS"
//   4   1  version 0
//   5   1  header type: 2 on page 0 (beginning of stream); Finish adds 4 (end of stream)
//   6   8  granule position of the last packet on the page
//   14  4  serial number
//   18  4  page sequence number
//   22  4  checksum, 0 while it is computed (WriteBufferedPage fills it)
//   26  1  number of segments = number of packets
//   27  n  lacing values: each packet's length, below 255
//   27+n   packet data
void SpeexWriter::BuildPage()
{
    if (pendingPackets.empty()) {
        return;
    }
    if (pageLength != 0) {
        WriteBufferedPage();
    }
    AppendPageBytes(ByteOrder::UInt32ToBytesBE(1332176723)); // "OggS"
    AppendPageByte(0);
    AppendPageByte(pageSequence == 0 ? beginningOfStream : 0);
    AppendPageBytes(ByteOrder::UInt64ToBytesLE(pendingPackets.back().granulePosition));
    AppendPageBytes(ByteOrder::UInt32ToBytesLE(serialNumber));
    AppendPageBytes(ByteOrder::UInt32ToBytesLE(pageSequence));
    AppendPageBytes(ByteOrder::UInt32ToBytesLE(0));
    AppendPageByte(static_cast<std::uint8_t>(pendingPackets.size()));
    for (const PendingPacket& pending : pendingPackets) {
        AppendPageByte(static_cast<std::uint8_t>(pending.packet.size()));
    }
    for (const PendingPacket& pending : pendingPackets) {
        AppendPageBytes(pending.packet);
    }
    pendingPackets.clear();
    ++pageSequence;
    pendingBytes = 0;
}

void SpeexWriter::WriteBufferedPage()
{
    const ByteVector checksum = ByteOrder::UInt32ToBytesLE(OggCrc32(pageBuffer, pageLength));
    std::copy(checksum.begin(), checksum.end(), pageBuffer.begin() + 22);
    output.Write(pageBuffer.data(), static_cast<std::size_t>(pageLength));
    pageLength = 0;
}

void SpeexWriter::AppendPageByte(std::uint8_t value)
{
    pageBuffer[static_cast<std::size_t>(pageLength)] = value;
    ++pageLength;
}

void SpeexWriter::AppendPageBytes(ByteSpan bytes)
{
    std::copy(bytes.begin(), bytes.end(), pageBuffer.begin() + pageLength);
    pageLength += static_cast<std::int32_t>(bytes.size());
}

} // namespace Ravik
