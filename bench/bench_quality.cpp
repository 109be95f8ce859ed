// The cost of the data quality checks of one logged row: the sun's position
// alone, and the position with every test (and the QC line written).
#include "quality/qcfile.h"
#include "solar/spa.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace veska;

namespace {

const QDateTime kNoon = QDateTime::fromString(QStringLiteral("2024-06-21T11:00:00Z"), Qt::ISODate);

QHash<QString, QString> row()
{
    return {{QStringLiteral("GHI"), QStringLiteral("845.2")},  {QStringLiteral("DNI"), QStringLiteral("880.1")},
            {QStringLiteral("DHI"), QStringLiteral("102.4")},  {QStringLiteral("pyr1_reading"), QStringLiteral("845.2")},
            {QStringLiteral("pyr2_irradiance"), QStringLiteral("832.5")}, {QStringLiteral("latitude"), QStringLiteral("46.06")},
            {QStringLiteral("longitude"), QStringLiteral("14.51")}};
}

void solarPositionOnly(benchmark::State &state)
{
    solar::SolarInput in;
    in.unixSeconds = static_cast<double>(kNoon.toSecsSinceEpoch());
    in.latitude = 46.06;
    in.longitude = 14.51;
    for (auto _ : state) {
        benchmark::DoNotOptimize(solar::solarPosition(in));
        in.unixSeconds += 1;
    }
}
BENCHMARK(solarPositionOnly);

void positionAndTests(benchmark::State &state)
{
    quality::RowChecker checker;
    quality::LoggedRow r{kNoon, QStringLiteral("11:00:00"), row()};
    for (auto _ : state) {
        benchmark::DoNotOptimize(checker.check(r, {}));
        r.utc = r.utc.addSecs(1);
    }
}
BENCHMARK(positionAndTests);

void positionTestsAndQcLine(benchmark::State &state)
{
    QTemporaryDir dir;
    quality::QualityRecorder recorder(dir.path());
    quality::LoggedRow r{kNoon, QStringLiteral("11:00:00"), row()};
    const QDate day(2024, 6, 21);
    for (auto _ : state) {
        benchmark::DoNotOptimize(recorder.record(r, {}, day));
        r.utc = r.utc.addSecs(1);
    }
}
BENCHMARK(positionTestsAndQcLine);

} // namespace

BENCHMARK_MAIN();
