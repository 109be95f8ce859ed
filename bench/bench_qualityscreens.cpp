// What the quality screens add to a logged row: the dashboard's mark, the
// instrument page's panel and the guide's results taking a checked row, and
// the same with their repaint (all three, or the mark alone), offscreen.
#include "quality/qcfile.h"
#include "qualityview/qualitymark.h"
#include "qualityview/qualitypanel.h"
#include "qualityview/qualityresults.h"

#include <QApplication>

#include <benchmark/benchmark.h>

using namespace veska;

namespace {

const QDateTime kNoon = QDateTime::fromString(QStringLiteral("2024-06-21T11:00:00Z"), Qt::ISODate);

// A day of checked rows' results, one a second from noon, every tenth failing its closure.
struct Rows {
    QList<quality::RowResult> results;
    Rows()
    {
        quality::RowChecker checker;
        const quality::Site site{46.06, 14.51, 0};
        for (int i = 0; i < 600; ++i) {
            QHash<QString, QString> v{{QStringLiteral("GHI"), i % 10 ? QStringLiteral("845.2") : QStringLiteral("990.0")},
                                      {QStringLiteral("DNI"), QStringLiteral("880.1")},
                                      {QStringLiteral("DHI"), QStringLiteral("102.4")},
                                      {QStringLiteral("pyr2_irradiance"), QStringLiteral("840.5")}};
            const QDateTime t = kNoon.addSecs(i);
            results << checker.check({t, t.toString(QStringLiteral("HH:mm:ss")), v}, site);
        }
    }
};

const Rows &rows()
{
    static const Rows r;
    return r;
}

void screensTakeARow(benchmark::State &state)
{
    // 0: no repaint, 1: all three repainted whole, 2: the dashboard's mark alone (what is on screen while logging).
    const auto repaint = state.range(0);
    QualityMark mark;
    QualityPanel panel;
    QualityResults results;
    mark.resize(180, 42);
    panel.resize(panel.sizeHint());
    results.resize(results.sizeHint());
    quality::DayTally tally;
    const QDate day(2024, 6, 21);
    qsizetype i = 0;
    for (auto _ : state) {
        const quality::RowResult &r = rows().results[i++ % rows().results.size()];
        tally.add(day, r);
        mark.showResult(r);
        panel.showTally(tally);
        results.showResult(r);
        if (repaint != 0)
            benchmark::DoNotOptimize(mark.grab());
        if (repaint == 1) {
            benchmark::DoNotOptimize(panel.grab());
            benchmark::DoNotOptimize(results.grab());
        }
    }
}
BENCHMARK(screensTakeARow)->Arg(0)->Arg(1)->Arg(2)->ArgName("repaint")->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
