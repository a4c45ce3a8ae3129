#pragma once

#include "util/ByteSpan.h"
#include "util/ByteVector.h"
#include "util/OutputFile.h"

#include <cstdint>

namespace Ravik {

// Packs the packets of one logical Ogg stream into pages and writes them to a file.
// A page is closed once it holds 4096 data bytes or 255 lacing values, or when asked;
// the closed page waits until the next one is closed, so that Flush can still mark
// it as the last page of the stream. Packets too long for one page continue on the next.
class OggPageWriter {
public:
    // output: the file the pages go to, at its current position; it outlives this.
    // firstSequence: the number of the first page; page 0 begins the stream.
    OggPageWriter(OutputFile& output, std::uint32_t serialNumber, std::uint32_t firstSequence = 0);

    // Adds one whole packet; granulePosition: the stream's position at the packet's end.
    void AddPacket(ByteSpan packet, std::uint64_t granulePosition);
    // Closes the page being filled (if any): the next packet starts a page of its own.
    void EndPage();
    // Closes the open page, then writes the waiting one, if any, marked as the last
    // page of the stream when endOfStream.
    void Flush(bool endOfStream);
    // True when packets wait to be written.
    bool HasPage() const { return segmentCount != 0 || !waitingPage.empty(); }
    // Numbers the next page; for pages written at another place of the file.
    void RestartAt(std::uint32_t sequence) { pageSequence = sequence; }

    static constexpr std::size_t pageDataLimit = 4096;
    static constexpr std::size_t maxSegments = 255;

private:
    // Writes the waiting page, then builds the open one (if any) in its place.
    void ClosePage();
    // Checksums the waiting page and writes it. REQUIRES: a page is waiting.
    void WriteWaitingPage(bool endOfStream);
    // REQUIRES: segmentCount + count <= maxSegments, where count = lacing values the piece needs.
    void AppendPiece(const std::uint8_t* data, std::size_t size, bool packetEnds);

    OutputFile& output;
    std::uint32_t serialNumber;
    std::uint32_t pageSequence;
    std::uint8_t lacing[maxSegments] = {};
    std::size_t segmentCount = 0;
    ByteVector data;
    std::uint64_t pageGranule = 0;
    bool packetEndsOnPage = false;
    bool continuesPacket = false; // the page's first data belongs to a packet begun before
    ByteVector waitingPage;       // a whole page, checksum field 0; empty: none
};

} // namespace Ravik
