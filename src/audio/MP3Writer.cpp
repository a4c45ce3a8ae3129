#include "audio/MP3Writer.h"

#include "writer/Messages.h"

#include "util/ByteOrder.h"

#include <algorithm>
#include <limits>

namespace Ravik {

MP3Writer::MP3Writer(const std::string& path, std::vector<std::string>& warnings)
    : IAudioWriter(path), output(path), warnings(warnings)
{
}

void MP3Writer::WritePacket(ByteSpan payload, std::int64_t timestamp)
{
    if (payload.empty()) {
        return; // no frame, no byte: nothing to hold back, however many come
    }
    // The first frames are held back, but the file is asked about at the first packet,
    // in the order of the run.
    if (!admitted) {
        admitted = true;
        output.Admit();
    }
    const bool wasHoldingBack = holdingBack;
    if (holdingBack) {
        heldBackPackets.push_back(payload.ToVector());
    }
    // The scan comes before the threshold test, so a change in the payload that
    // crosses 64 KiB is still in time for the header.
    ParseFrames(payload, timestamp);
    if (wasHoldingBack) {
        heldBackTimes.insert(heldBackTimes.end(), payloadTimes.begin(), payloadTimes.end());
    }
    if (holdingBack && totalBytes >= holdBackBytes) {
        holdingBack = false;
    }
    if (!holdingBack) {
        if (wasHoldingBack) {
            Flush();
        } else {
            WriteBytes(payload);
            ReportTimes(payloadTimes);
        }
    }
}

// The VBR header frame this writer puts in front decodes as one frame of silence and
// mkvmerge keeps it as a packet (it drops only ID3 tags): it is placed one frame before
// the first frame, so that the audio keeps its times. mkvmerge takes no line before 0,
// and ffmpeg and mpv play the decoded frames back to back, so audio that starts within
// a frame of 0 comes late by what the silence overlaps it: the user is told.
void MP3Writer::ReportTimes(const std::vector<std::int64_t>& times)
{
    // A file the user declined has no timecode file either.
    if (frameTimes == nullptr || output.Refused()) {
        return;
    }
    if (vbrHeaderPending && !vbrHeaderTimeReported && !times.empty()) {
        vbrHeaderTimeReported = true;
        const std::int64_t duration = std::int64_t{first.SamplesPerFrame()} * 1000000000 / first.sampleRate;
        const std::int64_t headerTime = times.front() - duration;
        // Under a millisecond is below what mkvmerge's times tell apart.
        if (headerTime <= -1000000) {
            warnings.push_back(Messages::Mp3VbrHeaderDelaysAudio((-headerTime + 500000) / 1000000));
        }
        frameTimes->FrameWritten(std::max<std::int64_t>(0, headerTime));
    }
    for (const std::int64_t time : times) {
        frameTimes->FrameWritten(time);
    }
}

void MP3Writer::ParseFrames(ByteSpan payload, std::int64_t timestamp)
{
    // Each frame starts where the frames before it in the tag end: the tag's time plus their samples.
    payloadTimes.clear();
    std::int64_t frameTime = timestamp * 1000000;
    std::size_t position = 0;
    std::size_t remaining = payload.size();
    while (remaining >= 4) {
        MpegAudioHeader frame;
        if (!MpegAudioHeader::Parse(ByteOrder::ReadUIntBE(payload, position, 4), frame)
            || frame.frameLength > remaining) {
            break;
        }
        const std::size_t frameLength = frame.frameLength;

        bool record = true;
        if (framesParsed == 0) {
            const std::size_t tag = position + 4 + static_cast<std::size_t>(frame.SideInfoSize());
            if (tag + 4 <= payload.size() && ByteOrder::ReadUIntBE(payload, tag, 4) == 0x58696E67) { // "Xing"
                sourceHasXing = true;
                holdingBack = false;
                record = false;
            }
        }
        if (record) {
            if (first.bitRate == 0) {
                first = frame;
            } else if (!vbrDetected && frame.bitRate != first.bitRate) {
                vbrDetected = true;
                if (!sourceHasXing) {
                    if (holdingBack) {
                        WriteVBRHeader(true);
                        vbrHeaderPending = true;
                        holdingBack = false;
                    } else {
                        warnings.push_back(Messages::vbrTooLate);
                    }
                }
            }
        }
        // The offsets serve only the seek table of a VBR header still to be written;
        // a long constant-rate stream does not keep 8 bytes per frame for nothing.
        if (holdingBack || vbrHeaderPending) {
            if (seekFrames % seekStride == 0) {
                if (frameOffsets.size() == maxSeekOffsets) {
                    for (std::size_t i = 0; i < maxSeekOffsets / 2; ++i) {
                        frameOffsets[i] = frameOffsets[2 * i];
                    }
                    frameOffsets.resize(maxSeekOffsets / 2);
                    seekStride *= 2;
                }
                if (seekFrames % seekStride == 0) {
                    frameOffsets.push_back(totalBytes + position);
                }
            }
            ++seekFrames;
        }
        const std::int64_t duration = std::int64_t{frame.SamplesPerFrame()} * 1000000000 / frame.sampleRate;
        nanosecondsTaken += duration;
        if (frameTimes != nullptr) {
            payloadTimes.push_back(frameTime);
            frameTime += duration;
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
    ReportTimes(heldBackTimes);
    heldBackTimes.clear();
    heldBackTimes.shrink_to_fit();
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
    const bool mpeg1 = first.version == MpegAudioHeader::mpeg1;
    const int frameSize = (mpeg1 ? 9216000 : 4608000) / first.sampleRate;
    ByteVector frame(static_cast<std::size_t>(frameSize), 0);
    if (!placeholder) {
        const std::uint32_t bitRateAndProtection = mpeg1 ? 0x15000 : 0x18000;
        const std::size_t tag = 4 + static_cast<std::size_t>(first.SideInfoSize());
        ByteOrder::PutUInt32BE(frame.data(), (first.header & ~0xF200u) | bitRateAndProtection);
        ByteOrder::PutFourCC(frame.data() + tag, "Xing");
        ByteOrder::PutUInt32BE(frame.data() + tag + 4, 7);
        ByteOrder::PutUInt32BE(frame.data() + tag + 8, ByteOrder::SaturateToUInt32(seekFrames));
        ByteOrder::PutUInt32BE(frame.data() + tag + 12, ByteOrder::SaturateToUInt32(totalBytes));
        const double frameCount = static_cast<double>(seekFrames);
        for (int i = 0; i < 100; ++i) {
            // The quotient first, as players expect: 100 * (29 / 100.0) lands on frame 28.
            const auto k = static_cast<std::uint64_t>(frameCount * (i / 100.0));
            // The nearest frame kept at or before it (the frame itself while the stride is 1).
            const std::uint64_t offset = frameOffsets[static_cast<std::size_t>(k / seekStride)];
            const double fraction = static_cast<double>(offset) / static_cast<double>(totalBytes);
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
