#include "audio/ogg/OggPageWriter.h"

#include "audio/ogg/OggCrc32.h"
#include "util/ByteOrder.h"

namespace Ravik {

namespace {

const std::uint8_t continuedPacket = 1;
const std::uint8_t beginningOfStream = 2;
const std::uint8_t endOfStreamFlag = 4;
const std::size_t headerSize = 27;
const std::size_t checksumOffset = 22;
// Granule position of a page on which no packet ends.
const std::uint64_t noGranule = ~std::uint64_t{0};

// Lacing values of a packet: one 255 per whole 255 bytes, then the rest (0..254).
std::size_t LacingCount(std::size_t size)
{
    return size / 255 + 1;
}

} // namespace

OggPageWriter::OggPageWriter(OutputFile& output, std::uint32_t serialNumber, std::uint32_t firstSequence)
    : output(output), serialNumber(serialNumber), pageSequence(firstSequence)
{
}

void OggPageWriter::AddPacket(ByteSpan packet, std::uint64_t granulePosition)
{
    if (segmentCount != 0 && segmentCount + LacingCount(packet.size()) > maxSegments) {
        ClosePage();
    }
    const std::uint8_t* rest = packet.data();
    std::size_t left = packet.size();
    // A packet longer than a page can take fills pages with 255s and goes on in the next.
    while (segmentCount + LacingCount(left) > maxSegments) {
        const std::size_t piece = 255 * (maxSegments - segmentCount);
        AppendPiece(rest, piece, false);
        ClosePage();
        continuesPacket = true;
        rest += piece;
        left -= piece;
    }
    AppendPiece(rest, left, true);
    pageGranule = granulePosition;
    if (data.size() >= pageDataLimit || segmentCount >= maxSegments) {
        ClosePage();
    }
}

void OggPageWriter::AppendPiece(const std::uint8_t* bytes, std::size_t size, bool packetEnds)
{
    for (std::size_t whole = size / 255; whole != 0; --whole) {
        lacing[segmentCount++] = 255;
    }
    if (packetEnds) {
        lacing[segmentCount++] = static_cast<std::uint8_t>(size % 255);
        packetEndsOnPage = true;
    }
    data.insert(data.end(), bytes, bytes + size);
}

void OggPageWriter::EndPage()
{
    ClosePage();
}

void OggPageWriter::Flush(bool endOfStream)
{
    ClosePage();
    if (!waitingPage.empty()) {
        WriteWaitingPage(endOfStream);
    }
}

// Ogg page, integers little-endian:
//   0   4  "OggS"
//   4   1  version 0
//   5   1  header type: 1 continued packet | 2 first page of the stream | 4 last page (set on writing)
//   6   8  granule position at the end of the last packet ending here (all ones: none ends)
//   14  4  serial number
//   18  4  page sequence number
//   22  4  checksum over the whole page with this field 0 (set on writing)
//   26  1  number of lacing values n
//   27  n  lacing values: a packet is the values up to one below 255
//   27+n   packet data
void OggPageWriter::ClosePage()
{
    if (segmentCount == 0) {
        return;
    }
    if (!waitingPage.empty()) {
        WriteWaitingPage(false);
    }
    std::uint8_t header[headerSize] = {'O', 'g', 'g', 'S', 0};
    header[5] = static_cast<std::uint8_t>((continuesPacket ? continuedPacket : 0)
                                          | (pageSequence == 0 ? beginningOfStream : 0));
    const std::uint64_t granule = packetEndsOnPage ? pageGranule : noGranule;
    ByteOrder::PutUInt32LE(header + 6, static_cast<std::uint32_t>(granule));
    ByteOrder::PutUInt32LE(header + 10, static_cast<std::uint32_t>(granule >> 32));
    ByteOrder::PutUInt32LE(header + 14, serialNumber);
    ByteOrder::PutUInt32LE(header + 18, pageSequence);
    header[26] = static_cast<std::uint8_t>(segmentCount);
    waitingPage.assign(header, header + headerSize);
    waitingPage.insert(waitingPage.end(), lacing, lacing + segmentCount);
    waitingPage.insert(waitingPage.end(), data.begin(), data.end());

    ++pageSequence;
    segmentCount = 0;
    data.clear();
    packetEndsOnPage = false;
    continuesPacket = false;
}

void OggPageWriter::WriteWaitingPage(bool endOfStream)
{
    if (endOfStream) {
        waitingPage[5] = static_cast<std::uint8_t>(waitingPage[5] | endOfStreamFlag);
    }
    const std::uint32_t crc = OggCrc32Update(0, waitingPage.data(), waitingPage.size());
    ByteOrder::PutUInt32LE(waitingPage.data() + checksumOffset, crc);
    output.Write(waitingPage);
    waitingPage.clear();
}

} // namespace Ravik
