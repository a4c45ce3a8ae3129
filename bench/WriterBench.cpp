// The writers' hot paths: a batch of packets per iteration into a fresh writer,
// finished at the end of the batch. Batches hold at least 8 MiB, so that making
// the writer (and its output buffer) weighs little against the packets.
#include "BenchFiles.h"
#include "audio/AACWriter.h"
#include "audio/MP3Writer.h"
#include "audio/SpeexWriter.h"
#include "video/AVIWriter.h"
#include "codec/FrameSize.h"
#include "video/RawH264Writer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace Ravik {
namespace Bench {

namespace {

int BatchSize(std::size_t packetSize)
{
    return static_cast<int>(std::max<std::size_t>(1000, (std::size_t{8} << 20) / packetSize));
}

// Where a writer writes: one scratch file rewritten each round times the framing and
// the number of system calls; a fresh file (removed first) adds the cost of allocating
// its pages, which is what large payloads are about.
std::string Destination(bool toFile)
{
    if (!toFile) {
        return DiscardPath();
    }
    const std::string path = ScratchFile("writer.out");
    std::remove(path.c_str());
    return path;
}

void Report(benchmark::State& state, int batch, std::size_t payloadBytes)
{
    state.SetItemsProcessed(state.iterations() * batch);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * batch * payloadBytes));
}

// ADTS framing: a 7-byte header in front of each raw frame. range(0): raw frame size.
void BM_ADTSFraming(benchmark::State& state)
{
    const ByteVector configuration = {0x12, 0x10}; // AAC LC, 44100 Hz, stereo
    const ByteVector frame = NoiseBytes(static_cast<std::size_t>(state.range(0)), 1);
    const int batch = BatchSize(frame.size());
    std::vector<std::string> warnings;
    for (auto _ : state) {
        AACWriter writer(DiscardPath(), warnings);
        writer.WriteSequenceStart(configuration);
        for (int i = 0; i < batch; ++i) {
            writer.WritePacket(frame, 0);
        }
        writer.Finish();
    }
    Report(state, batch, frame.size());
}
BENCHMARK(BM_ADTSFraming)->Arg(90)->Arg(400);

// The units of one picture: count units of size bytes each, 4-byte lengths.
ByteVector NALUnitPacket(int count, std::size_t size)
{
    ByteVector packet;
    const ByteVector unit = NoiseBytes(size, 2);
    for (int i = 0; i < count; ++i) {
        const auto n = static_cast<std::uint32_t>(size);
        packet.insert(packet.end(), {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                                     static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
        packet.insert(packet.end(), unit.begin(), unit.end());
    }
    return packet;
}

// NAL length rewriting: each length field replaced by a start code.
// range(0): units per packet; range(1): unit size; range(2): 1 to write a file.
void BM_NALLengthRewriting(benchmark::State& state)
{
    const ByteVector packet = NALUnitPacket(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
    const int batch = BatchSize(packet.size());
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = Destination(state.range(2) != 0);
        state.ResumeTiming();
        std::vector<std::string> warnings;
        RawH264Writer writer(path, warnings);
        for (int i = 0; i < batch; ++i) {
            writer.WriteCodedFrame(packet, 0, 0, 2);
        }
        writer.Finish(URational{25, 1});
    }
    Report(state, batch, packet.size());
}
BENCHMARK(BM_NALLengthRewriting)->Args({1, 40000, 0})->Args({4, 2000, 0})->Args({8, 20, 0})->Args({1, 40000, 1});

// AVI chunk writing: chunk header, frame, pad byte, index entry.
// range(0): frame size; range(1): 1 to write a file.
void BM_AVIChunkWriting(benchmark::State& state)
{
    // A Sorenson H.263 picture header for 320x240, then noise:
    //   00 00 | 1 (end of the start code) 00001 (version) 00 | 000000 (temporal reference) 10 |
    //   1 (size code 101: 320x240) 0000000
    ByteVector frame = NoiseBytes(static_cast<std::size_t>(state.range(0)), 3);
    const ByteVector pictureHeader = {0x00, 0x00, 0x84, 0x02, 0x80, 0x00};
    std::copy(pictureHeader.begin(), pictureHeader.end(), frame.begin());
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!ParseH263Size(frame, width, height) || width != 320 || height != 240) {
        state.SkipWithError("the picture header does not state 320x240");
        return;
    }
    const int batch = BatchSize(frame.size());
    std::vector<std::string> warnings;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = Destination(state.range(1) != 0);
        state.ResumeTiming();
        AVIWriter writer(path, 2, warnings, false);
        for (int i = 0; i < batch; ++i) {
            writer.WriteCodedFrame(frame, 0, 0, i % 25 == 0 ? 1 : 2);
        }
        writer.Finish(URational{25, 1});
    }
    Report(state, batch, frame.size());
}
BENCHMARK(BM_AVIChunkWriting)->Args({61, 0})->Args({60001, 0})->Args({60001, 1});

// Bits appended most significant first.
class BitWriter {
public:
    void Put(std::uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            if (count % 8 == 0) {
                bytes.push_back(0);
            }
            bytes.back() |= static_cast<std::uint8_t>(((value >> i) & 1) << (7 - count % 8));
            ++count;
        }
    }
    ByteVector bytes;
    int count = 0;
};

// Speex splitting: frame boundaries from the layer headers, one Ogg packet per frame.
// A wide-band payload of two frames: narrow-band submode 5 (300 bits) and wide-band
// submode 2 (112 bits) each, then the terminator.
void BM_SpeexSplitting(benchmark::State& state)
{
    BitWriter bits;
    std::uint32_t noise = 12345;
    for (int frame = 0; frame < 2; ++frame) {
        bits.Put(5, 5); // 0 + submode 5
        for (int i = 0; i < 295; ++i) {
            noise = noise * 1103515245 + 12345;
            bits.Put(noise >> 31, 1);
        }
        bits.Put(0xA, 4); // 1 + submode 2
        for (int i = 0; i < 108; ++i) {
            noise = noise * 1103515245 + 12345;
            bits.Put(noise >> 31, 1);
        }
    }
    bits.Put(15, 5); // terminator
    const ByteVector payload = bits.bytes;
    const int batch = BatchSize(payload.size());
    for (auto _ : state) {
        std::vector<std::string> warnings;
        SpeexWriter writer(DiscardPath(), 1, warnings);
        for (int i = 0; i < batch; ++i) {
            writer.WritePacket(payload, 0);
        }
        writer.Finish();
    }
    Report(state, batch, payload.size());
}
BENCHMARK(BM_SpeexSplitting);

// MP3 pass-through after the held-back start: 128 kbit/s frames at 44100 Hz.
void BM_MP3Writing(benchmark::State& state)
{
    ByteVector frame = NoiseBytes(417, 4);
    const ByteVector header = {0xFF, 0xFB, 0x90, 0x64}; // MPEG-1 Layer III, 128 kbit/s, 44100 Hz
    std::copy(header.begin(), header.end(), frame.begin());
    const int batch = BatchSize(frame.size());
    std::vector<std::string> warnings;
    for (auto _ : state) {
        MP3Writer writer(DiscardPath(), warnings);
        for (int i = 0; i < batch; ++i) {
            writer.WritePacket(frame, 0);
        }
        writer.Finish();
    }
    Report(state, batch, frame.size());
}
BENCHMARK(BM_MP3Writing);

} // namespace

} // namespace Bench
} // namespace Ravik
