// The dashboard graph at the end of a day at one row per second (TSB mode):
// one log tick and one full repaint, optimised against the straightforward
// path (reread the whole file, convert and draw every sample). The optimised
// repaint from scratch, with its drawing kept from the paint before, and
// after a tick that appended a sample.
#include "datafiles/datafiles.h"
#include "dashboard/popupgraph.h"

#include "shell/shellstate.h"

#include "../tests/dashboard/simulatedday.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTemporaryDir>

#include <memory>

#include <sys/resource.h>

using namespace veska;

namespace {

constexpr int kRows = 86400;

struct Day {
    QTemporaryDir dir;
    QString folder() const { return dir.path() + QStringLiteral("/Data/TX-7RXArvo_1234"); }
    // With backwards, the clock goes back an hour at 13:00:00 (the same
    // number of rows).
    explicit Day(bool backwards = false, int rows = kRows)
    {
        QDir().mkpath(folder());
        QFile f(graphFilePath(folder()));
        f.open(QIODevice::WriteOnly);
        if (backwards)
            f.write(testdata::graphFileHead() + testdata::graphRowsText(0, 13 * 3600, false)
                    + testdata::graphRowsText(12 * 3600, 11 * 3600, false));
        else
            f.write(testdata::graphFileHead() + testdata::graphRowsText(0, rows, false));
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
    GraphFileReader reader;
    g->takeRows(reader.read(graphFilePath(day.folder()), ErrorLog(day.dir.path())));
    const QColor colours[3] = {QColor(0x03, 0x33, 0xFF), QColor(0x01, 0xDE, 0x83), QColor(0xFF, 0x40, 0xFF)};
    for (int c = 0; c < 3; ++c) {
        g->setCurveColour(c, colours[c]);
        g->setCurveTitles(c, QString(), g->rawlabels[0], g->rawlabels[1]);
    }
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
            g->takeRows(reader.read(graphFilePath(day.folder()), log));
        } else {
            GraphFileReader whole;
            g->takeRows(whole.read(graphFilePath(day.folder()), log));
        }
        g->autoscale();
        benchmark::DoNotOptimize(g->ranges.yMax);
    }
    state.counters["rows"] = double(g->samples(0).size());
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
                g->appendSample(c, testdata::hms(86399), v);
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


// A repaint of the whole graph after what changes most often on a full day:
// nothing, a new value range (a new daily maximum in the All Day view), the
// window moving by a second (the 10-minute view at every tick). Painted
// into an image of the device's pixel size at a device pixel ratio, as on
// a screen scaled to 100 %, 125 %, 150 % or 200 %.
enum Change { NoChange, ValueRange, WindowMove, WindowMoveBackwards };

void BM_RepaintAfter(benchmark::State &state)
{
    const Change change = Change(state.range(0));
    const double ratio = state.range(1) / 100.0;
    const int rows = state.range(2) ? int(state.range(2)) : kRows;
    Day day(change == WindowMoveBackwards, rows);
    auto g = makeGraph(day);
    g->windowView = change == WindowMove || change == WindowMoveBackwards;
    int last = 12 * 3600 + 1800;
    if (g->windowView)
        g->setLastMeasTime(testdata::hms(last));
    g->autoscale();
    const QSize logical(1920, 1080);
    QImage img(logical * ratio, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(ratio);
    {
        QPainter p(&img);
        g->paintGraph(p, logical);
    }
    const GraphRanges base = g->ranges;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (change == ValueRange) {
            g->ranges = base;
            g->ranges.yMax = base.yMax + (++n % 2 ? 7.5 : 0);
            g->ranges.yResolution = (g->ranges.yMax - g->ranges.yMin) / 5;
        } else if (g->windowView) {
            g->setLastMeasTime(testdata::hms(++last));
            g->autoscale();
        }
        state.ResumeTiming();
        QPainter p(&img);
        g->paintGraph(p, logical);
        p.end();
        benchmark::ClobberMemory();
    }
    static const char *const what[] = {"nothing changed", "value range changed", "window moved 1 s",
                                       "window moved 1 s, times gone back an hour"};
    state.SetLabel(QStringLiteral("%1, ratio %2, %3 rows").arg(QLatin1String(what[change])).arg(ratio).arg(rows).toStdString());
}

// The same changes on the screen (at QT_SCALE_FACTOR's scale), as the
// window repaints the graph whole: each paint goes over the frame before.
void BM_ShownRepaintAfter(benchmark::State &state)
{
    const Change change = Change(state.range(0));
    const int rows = state.range(1) ? int(state.range(1)) : kRows;
    Day day(false, rows);
    auto g = makeGraph(day);
    g->windowView = change == WindowMove;
    int last = 12 * 3600 + 1800;
    if (g->windowView)
        g->setLastMeasTime(testdata::hms(last));
    g->autoscale();
    g->resize(1920, 1080);
    g->show();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    const GraphRanges base = g->ranges;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (change == ValueRange) {
            g->ranges = base;
            g->ranges.yMax = base.yMax + (++n % 2 ? 7.5 : 0);
            g->ranges.yResolution = (g->ranges.yMax - g->ranges.yMin) / 5;
        } else if (change == WindowMove) {
            g->setLastMeasTime(testdata::hms(++last));
            g->autoscale();
        }
        state.ResumeTiming();
        g->repaint();
        benchmark::ClobberMemory();
    }
    static const char *const what[] = {"nothing changed", "value range changed", "window moved 1 s"};
    state.SetLabel(QStringLiteral("%1, ratio %2, %3 rows, on screen")
                       .arg(QLatin1String(what[change]))
                       .arg(g->devicePixelRatioF())
                       .arg(rows)
                       .toStdString());
}

// The graph on screen through a log tick, as the window takes it: the
// samples appended, autoscale, and the paint Qt then asks for. The screen's
// scale is QT_SCALE_FACTOR's (run once per scale). In the All Day view a
// tick adds to the newest columns; in the 10-minute view the window moves.
enum ShownChange { ShownNothing, ShownSample, ShownWindowMove };

struct PaintCount : QObject {
    int paints = 0;
    qint64 pixels = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint) {
            ++paints;
            const QRect r = static_cast<QPaintEvent *>(e)->region().boundingRect();
            pixels += qint64(r.width()) * r.height();
        }
        return false;
    }
};

void BM_ShownTick(benchmark::State &state)
{
    const ShownChange change = ShownChange(state.range(0));
    int last = 12 * 3600 + 1800;
    Day day(false, last);
    auto g = makeGraph(day);
    g->windowView = change == ShownWindowMove;
    g->setLastMeasTime(testdata::hms(last - 1));
    g->autoscale();
    g->resize(1920, 1080);
    g->show();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    PaintCount count;
    g->installEventFilter(&count);
    int n = 0;
    for (auto _ : state) {
        if (change != ShownNothing) {
            const QString v = QStringLiteral("%1.5").arg(300 + n++ % 300);
            for (int c = 0; c < 3; ++c)
                g->appendSample(c, testdata::hms(last), v);
            g->setLastMeasTime(testdata::hms(last++));
        }
        g->autoscale();
        QCoreApplication::processEvents();
    }
    const double ticks = double(state.iterations());
    state.counters["paints"] = count.paints / ticks;
    state.counters["painted_px"] = double(count.pixels) / ticks;
    static const char *const what[] = {"nothing changed", "a sample added, All Day", "window moved 1 s"};
    state.SetLabel(QStringLiteral("%1, ratio %2").arg(QLatin1String(what[change])).arg(g->devicePixelRatioF()).toStdString());
}

// A damaged graph file of 200 MB: the read at a new day or after a clear.
void BM_ReadOversizedFile(benchmark::State &state)
{
    Day day;
    {
        QFile f(graphFilePath(day.folder()));
        f.open(QIODevice::Append);
        const QByteArray block = testdata::graphRowsText(0, kRows, false);
        while (f.size() < 200 * 1024 * 1024)
            f.write(block);
    }
    const ErrorLog log(day.dir.path());
    qsizetype rows = 0;
    for (auto _ : state) {
        auto g = makeGraph(day);
        rows = g->samples(0).size();
        benchmark::DoNotOptimize(rows);
    }
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    state.counters["rows"] = double(rows);
    state.counters["peak_rss_MiB"] = u.ru_maxrss / 1024.0;
}

} // namespace

BENCHMARK(BM_LogTick)->ArgName("optimised")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Repaint)
    ->ArgNames({"optimised", "window", "kept"})
    ->Args({0, 0, 0})->Args({1, 0, 0})->Args({1, 0, 1})->Args({1, 0, 2})
    ->Args({0, 1, 0})->Args({1, 1, 0})->Args({1, 1, 1})->Args({1, 1, 2})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepaintAfter)
    ->ArgNames({"change", "ratio%", "rows"})
    ->ArgsProduct({{NoChange, ValueRange, WindowMove}, {100, 125, 150, 200}, {kRows}})
    ->ArgsProduct({{ValueRange}, {100, 125, 150, 200}, {10000, 43200}})
    ->Args({WindowMoveBackwards, 100, kRows})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShownRepaintAfter)
    ->ArgNames({"change", "rows"})
    ->ArgsProduct({{NoChange, ValueRange, WindowMove}, {kRows}})
    ->ArgsProduct({{ValueRange}, {10000, 43200}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShownTick)
    ->ArgName("change")
    ->Arg(ShownNothing)->Arg(ShownSample)->Arg(ShownWindowMove)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadOversizedFile)->Unit(benchmark::kMillisecond)->Iterations(3);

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
