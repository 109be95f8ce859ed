// A unit behind a gateway on loopback: one read of the whole block on a kept
// connection, for both framings, beside the time the same bytes take on a
// serial line at 19200 baud 8E1; and the same read when the connection has to
// be made first (the cost of a reconnect).
#include "comm/lines.h"
#include "comm/transport.h"

#include "simharness.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

using namespace veska;
using namespace std::chrono_literals;

namespace {

// 8-byte request and 5 + 2 × 90 byte answer; 11 bits a byte with even parity.
constexpr double kSerialLineMs = (8 + 5 + 2 * 90) * 11.0 * 1000.0 / 19200;

const char *const kListen[] = {"tcp://127.0.0.1:0", "rtu+tcp://127.0.0.1:0"};

void readBlock(benchmark::State &state, bool reconnect)
{
    test::SimOptions o;
    o.listen = QString::fromLatin1(kListen[state.range(0)]);
    test::SimHarness sim(o);
    if (!sim.start()) {
        state.SkipWithError(qPrintable(sim.errorText()));
        return;
    }
    state.SetLabel(o.listen.section(QLatin1Char(':'), 0, 0).toStdString());
    const CommSettings settings = CommSettings::factory(sim.portPath());
    for (auto _ : state) {
        if (reconnect) {
            state.PauseTiming();
            lines::closeIdle();
            state.ResumeTiming();
        }
        const std::unique_ptr<Transport> line = openTransport(settings, 1000ms);
        benchmark::DoNotOptimize(line->readHoldingRegisters(0, 90));
    }
    state.counters["serial_line_ms"] = kSerialLineMs;
    state.counters["connects"] = lines::connectCount(sim.portPath());
}

void BM_ReadOnKeptConnection(benchmark::State &state) { readBlock(state, false); }
void BM_ReadAfterReconnect(benchmark::State &state) { readBlock(state, true); }

} // namespace

BENCHMARK(BM_ReadOnKeptConnection)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ReadAfterReconnect)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
