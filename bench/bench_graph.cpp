// The dashboard graph at the end of a day at one row per second (TSB mode):
// one log tick and one full repaint, optimised against the straightforward
// path (reread the whole file, convert and draw every sample). The optimised
// repaint from scratch, with its drawing kept from the paint before, and
// after a tick that appended a sample.
#include "dashboard/datafiles.h"
#include "dashboard/popupgraph.h"

#include "shell/shellstate.h"

#include "../tests/dashboard/simulatedday.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <memory>

using namespace veska;

namespace {

constexpr int kRows = 86400;

struct Day {
    QTemporaryDir dir;
    QString folder() const { return dir.path() + QStringLiteral("/Data/TX-7RXArvo_1234"); }
    Day()
    {
        QDir().mkpath(folder());
        QFile f(graphFilePath(folder()));
        f.open(QIODevice::WriteOnly);
        f.write(testdata::graphFileHead() + testdata::graphRowsText(0, kRows, false));
    }
    LogTick tick(int n) const
    {
        LogTick t;
        t.dataFolder = folder();
        t.dataFilepath = folder() + QLatin1Char('/');
        t.loggingEnabled = true;
        t.loggingVariables = QStringList{"GHI", "DNI", "DHI", "pyr1_temp", "pyr1_RH", "pyr1_tiltX", "pyr1_tiltY"};
        t.storable = storedVariableOptions();
        t.delimiter = QStringLiteral(",");
        t.time = testdata::hms(86399);
        for (const QString &k : t.storable)
            t.values.insert(k, QStringLiteral("%1.5").arg(n % 1000));
        t.today = QDate(2024, 3, 15);
        return t;
    }
};

std::unique_ptr<popupGraph> makeGraph(const Day &day)
{
    auto g = std::make_unique<popupGraph>(QString(), QStringLiteral("UTC Time"), QStringLiteral("Irradiance (W/m²)"),
                                          QStringLiteral("00:00:00"), QStringLiteral("23:59:59"), 0, 1000, 18000, 200,
                                          QStringList{}, QList<QColor>{}, QList<Qt::PenStyle>{}, QList<QStringList>{},
                                          QList<QStringList>{}, QList<bool>{}, 1920, 1080);
    g->setErrorLog(ErrorLog(day.dir.path()));
    g->p_xBufferL = 80;
    g->p_legendColor = {QColor(0x03, 0x33, 0xFF), QColor(0x01, 0xDE, 0x83), QColor(0xFF, 0x40, 0xFF)};
    g->p_legendStyle = {Qt::SolidLine, Qt::SolidLine, Qt::SolidLine};
    g->p_xTitleArray = {g->rawlabels[0], g->rawlabels[0], g->rawlabels[0]};
    g->p_yTitleArray = {g->rawlabels[1], g->rawlabels[1], g->rawlabels[1]};
    const GraphRows rows = parseGraphFile(graphFilePath(day.folder()), ErrorLog(day.dir.path()));
    g->setCurves({rows.time, rows.time, rows.time}, {rows.ghi, rows.dni, rows.dhi});
    g->setLastMeasTime(testdata::hms(86399));
    return g;
}

void BM_LogTick(benchmark::State &state)
{
    const bool optimised = state.range(0) != 0;
    Day day;
    auto g = makeGraph(day);
    const ErrorLog log(day.dir.path());
    GraphFileReader reader;
    reader.read(graphFilePath(day.folder()), log);
    bool changed = false;
    int n = 0;
    for (auto _ : state) {
        const LogTick t = day.tick(n++);
        writeLogTickFiles(t, changed);
        if (optimised) {
            const GraphFileReader::Delta d = reader.read(graphFilePath(day.folder()), log);
            for (int c = 0; c < 3; ++c)
                d.reset ? g->curves[c].clear() : g->curves[c].dropLast(d.dropLast);
            for (qsizetype i = 0; i < d.rows.size(); ++i) {
                g->curves[0].append(d.rows.time[i], d.rows.ghi[i]);
                g->curves[1].append(d.rows.time[i], d.rows.dni[i]);
                g->curves[2].append(d.rows.time[i], d.rows.dhi[i]);
            }
        } else {
            const GraphRows rows = parseGraphFile(graphFilePath(day.folder()), log);
            g->setCurves({rows.time, rows.time, rows.time}, {rows.ghi, rows.dni, rows.dhi});
        }
        g->autoscale();
        benchmark::DoNotOptimize(g->ranges.yMax);
    }
    state.counters["rows"] = double(g->curves[0].size());
    state.SetLabel(optimised ? "appended lines, cached numbers" : "whole file reread");
}

// How much of the optimised drawing is kept from the paint before.
enum Kept { Nothing, Everything, AllButATick };

void BM_Repaint(benchmark::State &state)
{
    const bool optimised = state.range(0) != 0;
    const bool window = state.range(1) != 0;
    const Kept kept = optimised ? Kept(state.range(2)) : Nothing;
    Day day;
    auto g = makeGraph(day);
    g->windowView = window;
    g->autoscale();
    g->optimisedPainting = optimised;
    QImage img(1920, 1080, QImage::Format_RGB32);
    {
        QPainter p(&img);
        g->paintGraph(p, img.size());
    }
    int n = 0;
    for (auto _ : state) {
        if (kept == Nothing) {
            g->dropCurveTraces();
        } else if (kept == AllButATick) {
            // A new newest sample, as a log tick appends it, then autoscale.
            state.PauseTiming();
            const QString v = QStringLiteral("%1.5").arg(100 + n++ % 300);
            for (int c = 0; c < 3; ++c)
                g->curves[c].append(testdata::hms(86399), v);
            g->autoscale();
            state.ResumeTiming();
        }
        QPainter p(&img);
        g->paintGraph(p, img.size());
        p.end();
        benchmark::ClobberMemory();
    }
    static const char *const keptText[] = {"from scratch", "kept drawing", "kept drawing + a tick"};
    state.SetLabel(QStringLiteral("%1, %2")
                       .arg(window ? QStringLiteral("10 min") : QStringLiteral("All Day"),
                            optimised ? QStringLiteral("min/max per pixel column, %1").arg(keptText[kept])
                                      : QStringLiteral("every sample"))
                       .toStdString());
}

} // namespace

BENCHMARK(BM_LogTick)->ArgName("optimised")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Repaint)
    ->ArgNames({"optimised", "window", "kept"})
    ->Args({0, 0, 0})->Args({1, 0, 0})->Args({1, 0, 1})->Args({1, 0, 2})
    ->Args({0, 1, 0})->Args({1, 1, 0})->Args({1, 1, 1})->Args({1, 1, 2})
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
