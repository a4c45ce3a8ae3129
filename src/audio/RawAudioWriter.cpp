#include "audio/RawAudioWriter.h"

#include <cstddef>
#include <cstdint>

namespace Ravik {

namespace {

struct Syncframe {
    std::size_t size = 0;        // bytes; 0: not a syncframe
    bool independent = true;     // false: an E-AC-3 dependent substream, part of the frame before
    std::int64_t nanoseconds = 0; // the audio it holds
};

// AC-3 (bsid up to 10) and E-AC-3 (bsid 11 to 16) syncframe headers:
//   0   syncword 0x0B77 (16)
//   AC-3:   2 crc1 (16)   4 fscod (2) | frmsizecod (6)   5 bsid (5) | bsmod (3)
//   E-AC-3: 2 strmtyp (2) | substreamid (3) | frmsiz (11): (frmsiz + 1) 16-bit words
//           4 fscod (2) | numblkscod or fscod2 (2) | ...    5 bsid (5) | ...
// An AC-3 frame holds 1536 samples; its size in words follows from the bit rate
// (frmsizecod / 2) and the sample rate, 44.1 kHz frames of odd codes one word longer.
Syncframe ReadSyncframe(const std::uint8_t* p, std::size_t available)
{
    Syncframe frame;
    if (available < 6 || p[0] != 0x0B || p[1] != 0x77) {
        return frame;
    }
    static const int rates[3] = {48000, 44100, 32000};
    const int fscod = p[4] >> 6;
    const int bsid = p[5] >> 3;
    if (bsid <= 10) {
        static const int kbps[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
        const int code = p[4] & 0x3F;
        if (fscod == 3 || code >= 38) {
            return frame;
        }
        const int rate = kbps[code >> 1];
        const int words = fscod == 0 ? rate * 2 : fscod == 2 ? rate * 3 : rate * 320 / 147 + (code & 1);
        frame.size = static_cast<std::size_t>(words) * 2;
        frame.nanoseconds = 1536 * std::int64_t{1000000000} / rates[fscod];
    } else if (bsid <= 16) {
        // fscod 3: six blocks at half the rate that fscod2 gives.
        static const int blocksOf[4] = {1, 2, 3, 6};
        const int next = (p[4] >> 4) & 3; // numblkscod, or fscod2
        if (fscod == 3 && next == 3) {
            return frame;
        }
        const int blocks = fscod == 3 ? 6 : blocksOf[next];
        const int rate = fscod == 3 ? rates[next] / 2 : rates[fscod];
        frame.size = ((std::size_t{p[2] & 7u} << 8 | p[3]) + 1) * 2;
        frame.independent = (p[2] >> 6) != 1;
        frame.nanoseconds = blocks * 256 * std::int64_t{1000000000} / rate;
    }
    return frame;
}

} // namespace

RawAudioWriter::RawAudioWriter(const std::string& path) : IAudioWriter(path), output(path) {}

void RawAudioWriter::WritePacket(ByteSpan payload, std::int64_t timestamp)
{
    output.Write(payload);
    // mkvmerge reads one packet per syncframe (a dependent substream goes with the frame
    // before it): each at the tag's time plus the audio of the frames before it in the tag.
    std::int64_t time = std::int64_t{timestamp} * 1000000;
    std::size_t pos = 0;
    while (pos < payload.size()) {
        const Syncframe frame = ReadSyncframe(payload.data() + pos, payload.size() - pos);
        if (frame.size == 0 || frame.size > payload.size() - pos) {
            break;
        }
        if (frame.independent) {
            if (frameTimes != nullptr) {
                frameTimes->FrameWritten(time);
            }
            time += frame.nanoseconds;
            nanosecondsTaken += frame.nanoseconds;
        }
        pos += frame.size;
    }
}

void RawAudioWriter::Finish()
{
    output.Close();
}

} // namespace Ravik
