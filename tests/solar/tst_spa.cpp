// The solar position against the paper's worked example, and its defaults.
#include "solar/spa.h"

#include <QTest>

#include <cmath>

using namespace veska::solar;

class TstSpa : public QObject {
    Q_OBJECT
private slots:
    void workedExample();
    void workedExampleSteps_data();
    void workedExampleSteps();
    void standardAtmosphereDefaults();
    void deltaTEstimates_data();
    void deltaTEstimates();
    void badInputThrows_data();
    void badInputThrows();
    void refractionStopsBelowTheHorizon();
};

namespace {

// 17 October 2003, 12:30:30 at -7 h, Golden, Colorado (table A5 of the paper).
SolarInput example()
{
    SolarInput in;
    in.unixSeconds = 1066419030.0; // 2003-10-17 19:30:30 UTC
    in.latitude = 39.742476;
    in.longitude = -105.1786;
    in.elevation = 1830.14;
    in.pressure = 820;
    in.temperature = 11;
    in.deltaT = 67;
    return in;
}

} // namespace

void TstSpa::workedExample()
{
    const SolarPosition p = solarPosition(example());
    QVERIFY2(std::fabs(p.zenith - 50.11162) < 1e-4, qPrintable(QString::number(p.zenith, 'f', 6)));
    QVERIFY2(std::fabs(p.azimuth - 194.34024) < 1e-4, qPrintable(QString::number(p.azimuth, 'f', 6)));
}

void TstSpa::workedExampleSteps_data()
{
    // The paper's intermediate results, to the digits it prints.
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");
    QTest::addColumn<double>("tolerance");
    const SolarPosition p = solarPosition(example());
    QTest::newRow("JD") << p.julianDay << 2452930.312847 << 1e-6;
    QTest::newRow("L") << p.heliocentricLongitude << 24.0182616917 << 1e-9;
    QTest::newRow("B") << p.heliocentricLatitude << -0.0001011219 << 1e-10;
    QTest::newRow("R") << p.earthSunDistance << 0.9965422974 << 1e-10;
    QTest::newRow("delta psi") << p.nutationLongitude << -0.00399840 << 1e-8;
    QTest::newRow("delta epsilon") << p.nutationObliquity << 0.00166657 << 1e-8;
    QTest::newRow("epsilon") << p.trueObliquity << 23.440465 << 1e-6;
    QTest::newRow("lambda") << p.apparentLongitude << 204.0085519281 << 1e-9;
    QTest::newRow("alpha") << p.rightAscension << 202.22741 << 1e-5;
    QTest::newRow("delta") << p.declination << -9.31434 << 1e-5;
    QTest::newRow("H") << p.hourAngle << 11.105900 << 5e-6; // printed from its rounded JD
}

void TstSpa::workedExampleSteps()
{
    QFETCH(double, value);
    QFETCH(double, expected);
    QFETCH(double, tolerance);
    QVERIFY2(std::fabs(value - expected) <= tolerance,
             qPrintable(QStringLiteral("%1 vs %2").arg(value, 0, 'f', 10).arg(expected, 0, 'f', 10)));
}

void TstSpa::standardAtmosphereDefaults()
{
    QCOMPARE(standardAtmosphere(0).pressure, 1013.25);
    QCOMPARE(standardAtmosphere(0).temperature, 15.0);
    // 1830 m: about 812 mbar and 3.1 deg C.
    const Atmosphere a = standardAtmosphere(1830.14);
    QVERIFY(std::fabs(a.pressure - 811.86) < 0.01);
    QVERIFY(std::fabs(a.temperature - 3.104) < 0.01);

    SolarInput in = example();
    in.pressure.reset();
    in.temperature.reset();
    in.deltaT.reset();
    const SolarPosition p = solarPosition(in);
    QCOMPARE(p.pressure, a.pressure);
    QCOMPARE(p.temperature, a.temperature);
    QVERIFY(std::fabs(p.deltaT - deltaTEstimate(2003 + 9.5 / 12)) < 1e-12);
    // Only refraction and delta T differ: well under a hundredth of a degree.
    QVERIFY(std::fabs(p.zenith - 50.11162) < 0.01);
}

void TstSpa::deltaTEstimates_data()
{
    // Espenak and Meeus's own sample values (their tables of delta T).
    QTest::addColumn<double>("year");
    QTest::addColumn<double>("expected");
    QTest::addColumn<double>("tolerance");
    QTest::newRow("1900") << 1900.0 << -2.79 << 0.01;
    QTest::newRow("1950") << 1950.0 << 29.07 << 0.01;
    QTest::newRow("2000") << 2000.0 << 63.86 << 0.01;
    QTest::newRow("2003.8") << 2003.79 << 64.5 << 0.5;
    QTest::newRow("2020") << 2020.0 << 71.6 << 0.1;
    QTest::newRow("1000") << 1000.0 << 1574.2 << 0.01;
    QTest::newRow("0") << 0.0 << 10583.6 << 0.01;
    QTest::newRow("-1000") << -1000.0 << -20 + 32 * 28.2 * 28.2 << 0.01;
}

void TstSpa::deltaTEstimates()
{
    QFETCH(double, year);
    QFETCH(double, expected);
    QFETCH(double, tolerance);
    QVERIFY2(std::fabs(deltaTEstimate(year) - expected) <= tolerance, qPrintable(QString::number(deltaTEstimate(year))));
}

void TstSpa::badInputThrows_data()
{
    QTest::addColumn<double>("time");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<double>("pressure");
    QTest::newRow("latitude 90.5") << 0.0 << 90.5 << 0.0 << 1000.0;
    QTest::newRow("longitude -181") << 0.0 << 0.0 << -181.0 << 1000.0;
    QTest::newRow("NaN latitude") << 0.0 << std::nan("") << 0.0 << 1000.0;
    QTest::newRow("year 6001") << kLatestUnixSeconds + 86400.0 * 400 << 0.0 << 0.0 << 1000.0;
    QTest::newRow("infinite time") << HUGE_VAL << 0.0 << 0.0 << 1000.0;
    QTest::newRow("negative pressure") << 0.0 << 0.0 << 0.0 << -1.0;
}

void TstSpa::badInputThrows()
{
    QFETCH(double, time);
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(double, pressure);
    SolarInput in;
    in.unixSeconds = time;
    in.latitude = latitude;
    in.longitude = longitude;
    in.pressure = pressure;
    QVERIFY_THROWS_EXCEPTION(SolarInputError, solarPosition(in));
}

void TstSpa::refractionStopsBelowTheHorizon()
{
    // Midnight at Golden: the sun far below; zenith = 90 - e0 exactly.
    SolarInput in = example();
    in.unixSeconds = 1066435200.0 + 7 * 3600; // 2003-10-18 00:00 local
    const SolarPosition p = solarPosition(in);
    QVERIFY(p.zenith > 120);
    QCOMPARE(p.zenith, 90.0 - p.elevationNoRefraction);
    // Just above the horizon refraction lifts the sun by about half a degree.
    in = example();
    for (double t = in.unixSeconds; t < in.unixSeconds + 8 * 3600; t += 60) {
        in.unixSeconds = t;
        const SolarPosition q = solarPosition(in);
        if (q.elevationNoRefraction < 0.5 && q.elevationNoRefraction > 0) {
            QVERIFY2((90.0 - q.zenith) - q.elevationNoRefraction > 0.3, qPrintable(QString::number(q.zenith)));
            return;
        }
    }
    QFAIL("no sunset found");
}

QTEST_APPLESS_MAIN(TstSpa)
#include "tst_spa.moc"
