// One read cycle of the poll worker against torva-sim --line-timing, next to
// the time the bytes take on a real line plus the worker's 0.1 s pause.
#include "comm/commthread.h"
#include "comm/registermap.h"

#include "simharness.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

using namespace veska;

namespace {

// 8-byte request and 5 + 2 × 90 byte answer; 10 bits a byte without parity.
double lineMilliseconds(int baud)
{
    const int bytes = 8 + 5 + 2 * 90;
    return bytes * 10.0 * 1000.0 / baud;
}

void BM_ReadCycleModelA(benchmark::State &state)
{
    const int baud = int(state.range(0));
    test::SimOptions o;
    o.baud = baud;
    o.parity = QLatin1Char('N');
    o.lineTiming = true;
    test::SimHarness sim(o);
    if (!sim.start()) {
        state.SkipWithError(qPrintable(sim.errorText()));
        return;
    }
    commThread worker(&TX7RegisterDictionary());
    worker.model = kModelA;
    CommSettings s = CommSettings::factory(sim.portPath());
    s.baudrate = baud;
    s.parity = Parity::None;
    worker.setCommSettings(s);

    double totalMs = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        worker.start();
        worker.wait();
        totalMs += t.nsecsElapsed() / 1e6;
        if (worker.outcome().tries != 0)
            state.SkipWithError("the simulated unit did not answer");
    }
    const double expected = lineMilliseconds(baud) + 100.0;
    const double cycle = totalMs / double(state.iterations());
    state.counters["cycle_ms"] = cycle;
    state.counters["line_plus_pause_ms"] = expected;
    state.counters["overhead_ms"] = cycle - expected;
}

} // namespace

BENCHMARK(BM_ReadCycleModelA)->Arg(9600)->Arg(19200)->Arg(115200)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
