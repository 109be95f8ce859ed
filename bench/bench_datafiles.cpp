// The log tick that rebuilds the day's data file after a change of the
// chosen variables, at half a day and a full day of rows at one a second:
// its time, and the rise of the process's peak resident memory during one
// rebuild (Linux: VmHWM after resetting it through /proc/self/clear_refs).
// Run one size per process for clean memory figures:
//   bench_datafiles --benchmark_filter=/43200
// and an ordinary tick (three rows appended) at the end of a full day.
#include "datafiles/datafiles.h"
#include "datafiles/logfilewriter.h"

#include "shell/shellstate.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace veska;

namespace {

QString hms(int s)
{
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// kB of a /proc/self/status field ("VmHWM", "VmRSS"), -1 where there is none.
long statusKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

bool resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

const QStringList kOldChoice{"GHI", "DNI", "DHI", "pyr1_temp", "pyr1_RH", "pyr1_tiltX", "pyr1_tiltY"};

struct Day {
    QTemporaryDir dir;
    QByteArray dataBytes;
    QString folder() const { return dir.path(); }
    QString dataFile() const { return folder() + QStringLiteral("/20240315.txt"); }

    explicit Day(int rows)
    {
        const QStringList storable = storedVariableOptions();
        QByteArray backup = "15/03/2024\n" + backupHeader(storable, QStringLiteral(",")).toUtf8() + '\n';
        dataBytes = "15/03/2024\n" + dataHeader(kOldChoice, QStringLiteral(",")).toUtf8() + '\n';
        for (int i = 0; i < rows; ++i) {
            LatestValues v;
            for (qsizetype k = 0; k < storable.size(); ++k)
                v.insert(storable[k], QString::number((i * 7 + k * 131) % 100000 / 100.0, 'f', 2));
            const QString t = hms(i % 86400);
            backup += backupRow(storable, t, v, QStringLiteral(",")).toUtf8() + '\n';
            dataBytes += dataRow(t, kOldChoice, v, QStringLiteral(",")).toUtf8() + '\n';
        }
        QFile b(backupFilePath(folder()));
        b.open(QIODevice::WriteOnly);
        b.write(backup);
        restore();
    }
    void restore() const
    {
        QFile d(dataFile());
        d.open(QIODevice::WriteOnly | QIODevice::Truncate);
        d.write(dataBytes);
    }
    LogTick tick() const
    {
        LogTick t;
        t.dataFolder = folder();
        t.dataFilepath = folder() + QLatin1Char('/');
        t.loggingEnabled = true;
        t.loggingVariables = kOldChoice + QStringList{"bandAngle"};
        t.storable = storedVariableOptions();
        t.delimiter = QStringLiteral("\t");
        t.time = QStringLiteral("23:59:59");
        for (const QString &k : t.storable)
            t.values.insert(k, QStringLiteral("1.5"));
        t.today = QDate(2024, 3, 15);
        return t;
    }
};

void BM_RebuildTick(benchmark::State &state)
{
    const Day day(int(state.range(0)));
    const LogTick tick = day.tick();
    {
#ifdef __GLIBC__
        malloc_trim(0);
#endif
        const long before = statusKb("VmRSS");
        const bool reset = resetPeak();
        bool changed = true;
        writeLogTickFiles(tick, changed);
        const long peak = statusKb("VmHWM");
        if (reset && before >= 0 && peak >= 0)
            state.counters["peak_rise_MiB"] = double(peak - before) / 1024.0;
        day.restore();
    }
    for (auto _ : state) {
        bool changed = true;
        writeLogTickFiles(tick, changed);
        state.PauseTiming();
        day.restore();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(state.range(0));
}
BENCHMARK(BM_RebuildTick)->Arg(43200)->Arg(86400)->Unit(benchmark::kMillisecond)->Iterations(5);

// What the refresh waits for when the writer hands the rebuild to its worker.
void BM_RebuildHandedToTheWorker(benchmark::State &state)
{
    const Day day(int(state.range(0)));
    const LogTick tick = day.tick();
    LogFileWriter writer;
    for (auto _ : state) {
        bool changed = true;
        writer.write(tick, changed);
        state.PauseTiming();
        writer.finishRebuild();
        day.restore();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RebuildHandedToTheWorker)->Arg(86400)->Unit(benchmark::kMicrosecond)->Iterations(5);

// An ordinary tick at the end of a full day: three rows appended.
void BM_AppendTick(benchmark::State &state)
{
    const Day day(86400);
    LogTick tick = day.tick();
    tick.loggingVariables = kOldChoice;
    tick.delimiter = QStringLiteral(",");
    int n = 0;
    for (auto _ : state) {
        tick.time = QStringLiteral("24:00:%1").arg(n++); // a new time stamp each tick
        bool changed = false;
        writeLogTickFiles(tick, changed);
    }
}
BENCHMARK(BM_AppendTick)->Unit(benchmark::kMicrosecond)->Iterations(2000);

} // namespace

BENCHMARK_MAIN();
