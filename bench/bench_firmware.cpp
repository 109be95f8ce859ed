// A whole firmware update of a 256 KB and a 480 KB image against torva-sim --line-timing,
// next to the time its frames take on a line at 115200 baud plus the
// worker's fixed waits. One iteration: it runs for about 40 s. The cycle_*
// counters show where the rest goes: each chunk's round trip (frame out, reply
// in, next frame out) against the line time of one frame and its reply.
#include "bootloader/bootloader.h"
#include "bootloader/firmwareupdatethread.h"

#include "comm/registermap.h"

#include "simharness.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

using namespace veska;

namespace {


double lineSeconds(qint64 bytes)
{
    return double(bytes) * 10.0 / firmwareUpdateThread::kBootloaderBaud; // 8N1: 10 bits a byte
}

void BM_FirmwareUpdate(benchmark::State &state)
{
    const int kImageSize = int(state.range(0)) * 1024;
    test::SimOptions o;
    o.parity = QLatin1Char('N'); // no parity shim needed
    o.lineTiming = true;
    test::SimHarness sim(o);
    if (!sim.start()) {
        state.SkipWithError(qPrintable(sim.errorText()));
        return;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fw.bin"));
    {
        QFile f(path);
        QByteArray image(kImageSize, Qt::Uninitialized);
        for (int i = 0; i < image.size(); ++i)
            image[i] = char((i * 2654435761u) >> 24);
        if (!f.open(QIODevice::WriteOnly) || f.write(image) != image.size()) {
            state.SkipWithError("cannot write the image");
            return;
        }
    }

    firmwareUpdateThread worker;
    worker.comm.comport = sim.portPath();
    worker.comm.parity = Parity::None;
    worker.registerDict = &TX7RegisterDictionary();
    worker.updateFile = path;

    QElapsedTimer clock;
    qint64 versionAt = 0, firstWriteAt = 0, lastWriteAt = 0;
    std::vector<qint64> writeAt;
    writeAt.reserve(4096);
    QObject::connect(&worker, &firmwareUpdateThread::progressSignal, &worker,
                     [&](bool, const QString &message) {
                         const qint64 t = clock.nsecsElapsed();
                         if (message == QLatin1String("Initiating update"))
                             versionAt = t;
                         else if (message.startsWith(QLatin1String("Writing complete"))) {
                             if (!firstWriteAt)
                                 firstWriteAt = t;
                             lastWriteAt = t;
                             writeAt.push_back(t);
                         }
                     },
                     Qt::DirectConnection);

    double total = 0;
    for (auto _ : state) {
        clock.start();
        worker.start();
        worker.wait();
        total = clock.nsecsElapsed() / 1e9;
        if (worker.errorFlag)
            state.SkipWithError(qPrintable(worker.message));
    }

    // Frames: version, erase, every memory write (11 + n bytes), reset.
    const auto plan = bootloader::chunkPlan(kImageSize);
    qint64 frameBytes = 6 + 8 + 6, replyBytes = 3 + 3;
    for (const auto &c : plan) {
        frameBytes += 11 + c.length;
        replyBytes += 3;
    }
    using T = firmwareUpdateThread;
    const double waits = (T::kPortSettle + T::kAfterVersion + T::kEraseWait + T::kAfterErase + T::kResetDrain).count()
        / 1000.0;
    state.counters["total_s"] = total;
    state.counters["frames_line_s"] = lineSeconds(frameBytes);
    state.counters["replies_line_s"] = lineSeconds(replyBytes);
    state.counters["fixed_waits_s"] = waits;
    state.counters["update_mode_s"] = versionAt / 1e9 - (T::kPortSettle.count() / 1000.0);
    state.counters["chunk_loop_s"] = (lastWriteAt - firstWriteAt) / 1e9;
    // Each chunk's cycle (its frame sent to the next frame sent) against the
    // line time of one full frame and its reply.
    std::vector<double> cycleMs;
    for (std::size_t i = 1; i < writeAt.size(); ++i)
        cycleMs.push_back((writeAt[i] - writeAt[i - 1]) / 1e6);
    if (!cycleMs.empty()) {
        const double lineMs = lineSeconds(11 + bootloader::kMaxChunk + 3) * 1000.0;
        double over = 0;
        for (double c : cycleMs)
            over += c - lineMs;
        std::sort(cycleMs.begin(), cycleMs.end());
        state.counters["cycle_median_ms"] = cycleMs[cycleMs.size() / 2];
        state.counters["cycle_p99_ms"] = cycleMs[cycleMs.size() * 99 / 100];
        state.counters["cycle_max_ms"] = cycleMs.back();
        state.counters["cycle_line_ms"] = lineMs;
        state.counters["cycles_over_s"] = over / 1000.0;
    }
    state.counters["other_s"] = total - lineSeconds(frameBytes) - lineSeconds(replyBytes) - waits;
}

} // namespace

BENCHMARK(BM_FirmwareUpdate)->ArgName("KB")->Arg(256)->Arg(480)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
