#pragma once

#include "writer/IAudioWriter.h"
#include "util/ByteSpan.h"
#include "util/OutputFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {

// Writes an FLV Speex stream as an Ogg Speex file: every Speex frame becomes one
// Ogg packet of 320 samples at 16000 Hz. The two header pages are written last,
// into room left free at the start of the file, and the newest page is held back
// so that Finish can still mark it as the end of the stream.
class SpeexWriter : public IAudioWriter {
public:
    // The vendor string of the comment header: the product name.
    static constexpr char vendorString[] = "Tessaravine";
    static constexpr std::int32_t vendorLength = sizeof(vendorString) - 1;
    // The stream header page (108 bytes) and the comment header page (36 + L bytes).
    static constexpr std::int32_t headerAreaSize = 144 + vendorLength;

    // Creates the file (a failure is silent: nothing is written) and leaves room
    // for the header pages. serialNumber goes into every page. warnings: the demuxer's
    // list, which outlives the writer; Finish counts the skipped packets there.
    SpeexWriter(const std::string& path, std::uint32_t serialNumber, std::vector<std::string>& warnings);

    // Splits the payload into frames and queues one packet per frame; a payload that is
    // not valid Speex is skipped whole.
    // REQUIRES: payload.size() < 2^28 (FLV tag bodies are below 2^24 bytes).
    // Throws std::runtime_error "Packet exceeds maximum size.".
    void WritePacket(ByteSpan payload, std::uint32_t timestamp) override;

    // Writes the last audio page, then the header pages, and closes the file. The last
    // page of the stream (the comment page when there is no audio) ends the stream.
    void Finish() override;

    // Closes the file with what was written; queued packets and the waiting page are lost.
    ~SpeexWriter() override = default;

private:
    struct PendingPacket {
        std::uint64_t granulePosition; // running total just after this packet
        ByteVector packet;
    };

    // Speex framing.
    // Fills frameBounds with where each frame starts, then where the last one ends (bit
    // positions); false when the payload is not valid Speex.
    bool FindFrames(ByteSpan payload);
    // REQUIRES: 0 <= start < end <= 8 * payload.size().
    void EmitFrame(ByteSpan payload, std::int32_t start, std::int32_t end);
    void WriteHeaderPacket();
    void WriteCommentPacket();
    // Sets the end-of-stream flag of the waiting page. REQUIRES: a page is waiting.
    void MarkEndOfStream();

    // Ogg page packing.
    // Queues the packet; closes a page when asked (mayContinue false) or when it is full.
    // Throws std::runtime_error "Packet exceeds maximum size." for 255 bytes or more.
    void AddPacket(ByteVector packet, std::uint32_t granuleIncrement, bool mayContinue);
    // Writes the waiting page, then moves the queued packets onto a new waiting page.
    void BuildPage();
    // Checksums the waiting page and writes it in one piece.
    void WriteBufferedPage();
    // REQUIRES: pageLength < pageBuffer.size().
    void AppendPageByte(std::uint8_t value);
    // REQUIRES: pageLength + bytes.size() <= pageBuffer.size().
    void AppendPageBytes(ByteSpan bytes);

    OutputFile output;
    std::vector<std::string>& warnings;
    std::uint64_t invalidPackets = 0;
    std::vector<std::int32_t> frameBounds; // reused for every payload
    std::uint32_t serialNumber;
    std::vector<PendingPacket> pendingPackets;
    std::int32_t pendingBytes = 0;
    ByteVector pageBuffer;
    std::int32_t pageLength = 0; // 0: no page waiting
    std::uint32_t pageSequence = 2; // 0 and 1 are the header pages, written by Finish
    std::uint64_t granulePosition = 0;
};

} // namespace Ravik
