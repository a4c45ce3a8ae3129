#pragma once

#include "audio/ogg/OggPageWriter.h"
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
    void WritePacket(ByteSpan payload, std::int64_t timestamp) override;

    // Writes the last audio page, then the header pages, and closes the file. The last
    // page of the stream (the comment page when there is no audio) ends the stream.
    void Finish() override;
    // Every frame found lasts 20 ms (320 samples at 16000 Hz).
    std::int64_t NanosecondsTaken() const override;

    // Closes the file with what was written; queued packets and the waiting page are lost.
    ~SpeexWriter() override = default;

private:
    // REQUIRES: 0 <= start < end <= 8 * payload.size().
    void EmitFrame(ByteSpan payload, std::int32_t start, std::int32_t end);
    void WriteHeaderPacket();
    void WriteCommentPacket();
    // Queues the packet on the page writer; closes the page after it when asked.
    // Throws std::runtime_error "Packet exceeds maximum size." for 255 bytes or more.
    void AddPacket(const ByteVector& packet, std::uint32_t granuleIncrement, bool mayContinue);

    OutputFile output;
    std::vector<std::string>& warnings;
    std::uint64_t invalidPackets = 0;
    std::vector<std::int32_t> frameBounds; // reused for every payload
    OggPageWriter pages;
    std::uint64_t granulePosition = 0;
};

} // namespace Ravik
