#pragma once

#include "writer/IAudioWriter.h"
#include "util/ByteVector.h"
#include "util/OutputFile.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Ravik {

// Writes an AAC stream as ADTS: each raw frame behind a 7-byte header without CRC,
// built from the stream's configuration (AudioSpecificConfig). HE-AAC (SBR, PS) goes
// out with its core's object type and sampling rate. A configuration of another
// object type stops the writer: a warning, and no file when nothing was written.
class AACWriter final : public IAudioWriter {
public:
    // warnings: the demuxer's list, which outlives the writer; gets the skipped-frame warnings.
    AACWriter(const std::string& path, std::vector<std::string>& warnings);
    // One raw frame (legacy tags after their packet type, Enhanced FLV "mp4a" CodedFrames);
    // an empty one has nothing to write. Inline for the usual frame, header and frame
    // built in place in the output buffer: the demuxer calls it directly, without a
    // virtual call (an hour of 32 kbit/s AAC is some 150,000 tags).
    void WritePacket(ByteSpan rawFrame, std::int64_t timestamp) override
    {
        if (framesReady && !rawFrame.empty()) {
            const std::size_t rawFrameLength = rawFrame.size();
            std::uint8_t* frame = rawFrameLength <= maxRawFrameLength ? output.Extend(rawFrameLength + 7) : nullptr;
            if (frame != nullptr) {
                // The header's 56 bits, the length field added to the rest (ADTSHeader).
                // One 8-byte store, big-endian: its last byte is the frame's first, written next.
                std::uint64_t header = (headerWithoutLength | (std::uint64_t{rawFrameLength + 7} << 13)) << 8;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
                header = __builtin_bswap64(header);
#endif
                std::memcpy(frame, &header, sizeof header);
                std::memcpy(frame + 7, rawFrame.data(), rawFrameLength);
                ++framesWritten;
                // A file the user declined has no timecode file either.
                if (frameTimes != nullptr && !output.Refused()) {
                    frameTimes->FrameWritten(timestamp * 1000000);
                }
                return;
            }
        }
        WriteOtherPacket(rawFrame, timestamp);
    }
    // The AudioSpecificConfig, in force for the frames after it. Throws std::runtime_error
    // for a sampling frequency index or channel configuration ADTS cannot carry.
    void WriteSequenceStart(ByteSpan record) override;
    // Closes the file (a stream stopped before any frame leaves none: nothing was written).
    void Finish() override;
    // 1024 samples a frame at the configuration's (core) rate; frames skipped count nothing.
    std::int64_t NanosecondsTaken() const override
    {
        return nanosecondsBefore + static_cast<std::int64_t>(framesWritten - framesBefore) * frameNanoseconds;
    }

    // The 13-bit ADTS frame length covers the 7-byte header too.
    static constexpr std::size_t maxRawFrameLength = 0x1FFF - 7;

private:
    void WriteOtherPacket(ByteSpan payload, std::int64_t timestamp);
    void ReadConfiguration(ByteSpan config);
    // timestamp: the tag's, reported for a frame written.
    void WriteFrame(ByteSpan rawFrame, std::int64_t timestamp);
    void WriteBytes(const std::uint8_t* data, std::size_t size);

    OutputFile output;
    std::vector<std::string>& warnings;
    bool stopped = false;
    bool warnedSpectralBandReplication = false;
    std::uint64_t framesWritten = 0;
    int aacProfile = 0;
    int sampleRateIndex = 0;
    // The frames before the configuration in force and how long they last; its frames' length.
    std::uint64_t framesBefore = 0;
    std::int64_t nanosecondsBefore = 0;
    std::int64_t frameNanoseconds = 0;
    int channelConfig = 0;
    bool configured = false;
    bool framesReady = false;              // configured and not stopped
    std::uint64_t headerWithoutLength = 0; // the ADTS header with aac_frame_length 0
    std::uint64_t framesBeforeConfiguration = 0;
    std::uint64_t oversizedFrames = 0;
};

} // namespace Ravik
