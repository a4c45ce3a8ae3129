// The demuxer's tag walk with placeholder writers: reading and routing only.
#include "BenchFiles.h"
#include "demux/FLVDemuxer.h"
#include "support/FlvBuilder.h"

#include <benchmark/benchmark.h>

#include <map>

namespace Ravik {
namespace Bench {

namespace {

// An FLV file of count audio tags of payloadSize bytes each, made once per size.
const std::string& AudioFile(std::uint32_t count, std::size_t payloadSize)
{
    static std::map<std::size_t, std::string> files;
    std::string& path = files[payloadSize];
    if (path.empty()) {
        const ByteVector payload = NoiseBytes(payloadSize, 7);
        Test::FlvBuilder flv;
        for (std::uint32_t i = 0; i < count; ++i) {
            flv.Audio(0xAF, payload, i * 23);
        }
        path = ScratchFile("tags-" + std::to_string(payloadSize) + ".flv");
        flv.WriteTo(path);
    }
    return path;
}

// state.range(0): tag count; state.range(1): payload size.
void BM_TagReading(benchmark::State& state)
{
    const auto count = static_cast<std::uint32_t>(state.range(0));
    const auto payloadSize = static_cast<std::size_t>(state.range(1));
    const std::string& path = AudioFile(count, payloadSize);
    for (auto _ : state) {
        FLVDemuxer demuxer(path);
        demuxer.Demux(false, false, false, [](const std::string&) { return false; });
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetBytesProcessed(state.iterations() * count * (payloadSize + 16));
}

} // namespace

// Small tags (AAC at 32 kbit/s) where per-tag cost dominates, and picture-sized tags.
BENCHMARK(BM_TagReading)->Args({200000, 90})->Args({2000, 40000})->Args({200, 400000})->Unit(benchmark::kMillisecond);

} // namespace Bench
} // namespace Ravik
