// The simulator's request framer on a line full of noise: how fast it cuts
// bytes, by the size of the reads it is handed.
#include "rtuframer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

void BM_FrameNoise(benchmark::State &state)
{
    std::vector<std::uint8_t> line(64 * 1024);
    std::mt19937 gen(42);
    std::generate(line.begin(), line.end(), [&] { return static_cast<std::uint8_t>(gen()); });
    const auto read = std::min(static_cast<std::size_t>(state.range(0)), line.size());
    std::vector<torva::RtuFramer::Event> out;
    for (auto _ : state) {
        torva::RtuFramer framer;
        out.clear();
        for (std::size_t at = 0; at < line.size(); at += read)
            framer.feed(line.data() + at, std::min(read, line.size() - at), out);
        framer.silence(out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_FrameNoise)->Arg(1)->Arg(8)->Arg(64)->Arg(64 * 1024)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
