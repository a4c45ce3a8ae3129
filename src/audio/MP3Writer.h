#pragma once

#include "codec/MpegAudioHeader.h"
#include "writer/IAudioWriter.h"
#include "util/ByteSpan.h"
#include "util/OutputFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Ravik {

// Writes an MP3 stream's payloads unchanged to a ".mp3" file. The first 64 KiB are
// held back while the Layer III frame headers are scanned, so that a stream whose
// bit rate varies can be given a Xing VBR header frame at the start of the file.
class MP3Writer : public IAudioWriter {
public:
    // warnings: the demuxer's list, which outlives the writer; gets the "too late" warning.
    MP3Writer(const std::string& path, std::vector<std::string>& warnings);
    void WritePacket(ByteSpan payload, std::int64_t timestamp) override;
    void Finish() override;
    // Every frame parsed: its samples at its rate.
    std::int64_t NanosecondsTaken() const override { return nanosecondsTaken; }
    // Payloads still held back (only after an error) are dropped unwritten.
    ~MP3Writer() override = default;

    // Payload bytes held back until VBR can be ruled in or out.
    static constexpr std::uint64_t holdBackBytes = 65536;

private:
    // Scans the payload's frames; with frame times wanted, their times go to payloadTimes.
    void ParseFrames(ByteSpan payload, std::int64_t timestamp);
    // Reports the times of the frames written, the VBR header frame's first.
    void ReportTimes(const std::vector<std::int64_t>& times);
    void Flush();
    // Writes the VBR header frame (or its all-zero placeholder) at the current position.
    // REQUIRES: a frame has been recorded (first is set).
    void WriteVBRHeader(bool placeholder);
    void WriteBytes(ByteSpan bytes);

    OutputFile output;
    bool admitted = false;
    std::vector<std::string>& warnings;
    std::vector<ByteVector> heldBackPackets;
    // Positions in the concatenated payloads of every seekStride-th frame, for the seek
    // table; 64-bit so that streams over 4 GiB do not wrap. Past maxSeekOffsets the
    // stride doubles and every other position goes: memory stays the same however long
    // the stream, and the table's 100 entries of 1/256 of the file each stay as exact.
    static constexpr std::size_t maxSeekOffsets = 65536;
    std::vector<std::uint64_t> frameOffsets;
    std::uint64_t seekFrames = 0; // the frames counted for the seek table
    std::uint64_t seekStride = 1;
    std::uint64_t framesParsed = 0;
    std::int64_t nanosecondsTaken = 0;
    std::uint64_t totalBytes = 0;
    bool vbrDetected = false;
    bool holdingBack = true;
    bool sourceHasXing = false;
    bool vbrHeaderPending = false;
    bool vbrHeaderTimeReported = false;
    MpegAudioHeader first; // the first frame recorded; bitRate 0 until then
    // Frame times (ns) of the current payload and of the payloads held back, kept only
    // when frame times are reported.
    std::vector<std::int64_t> payloadTimes;
    std::vector<std::int64_t> heldBackTimes;
};

} // namespace Ravik
