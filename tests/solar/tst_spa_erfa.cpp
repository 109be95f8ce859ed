// The solar position against ERFA (Debian's liberfa, the C edition of the
// IAU's SOFA: VSOP-free ephemeris eraEpv00, IAU 2006/2000A precession-
// nutation, the Earth rotation angle), computed here for every case: across
// the year, both hemispheres, the poles and the date line. ERFA is given the
// same delta T (TT - UT1) and no refraction; the paper's own refraction is
// checked by its worked example (tst_spa).
#include "solar/spa.h"

#include <QDateTime>
#include <QTimeZone>
#include <QTest>

#include <erfa.h>
#include <erfam.h>

#include <cmath>

using namespace veska::solar;

namespace {

struct Reference {
    double zenith, azimuth, distance;
};

// Apparent topocentric direction of the sun, without refraction.
Reference erfaSun(double unixSeconds, double latitude, double longitude, double elevation, double deltaT)
{
    const double ut1a = 2440587.5, ut1b = unixSeconds / 86400.0;
    const double tta = ut1a, ttb = ut1b + deltaT / 86400.0;
    double pvh[2][3], pvb[2][3];
    eraEpv00(tta, ttb, pvh, pvb);
    // The sun seen from the geocentre (au), its direction and the aberration
    // of the Earth's barycentric motion.
    double sun[3], dist = 0, n[3];
    eraSxp(-1.0, pvh[0], sun);
    eraPn(sun, &dist, n);
    double v[3];
    eraSxp(1.0 / ERFA_DC, pvb[1], v);
    const double bm1 = std::sqrt(1.0 - eraPdp(v, v));
    double apparent[3];
    eraAb(n, v, dist, bm1, apparent);
    // To the CIRS, then from the observer (topocentric parallax).
    double rc2i[3][3];
    eraC2i06a(tta, ttb, rc2i);
    double cirs[3];
    eraRxp(rc2i, apparent, cirs);
    const double theta = eraEra00(ut1a, ut1b);
    double pvObserver[2][3];
    const double lon = longitude * ERFA_DD2R, lat = latitude * ERFA_DD2R;
    eraPvtob(lon, lat, elevation, 0, 0, 0, theta, pvObserver);
    double sunMetres[3], topo[3];
    eraSxp(dist * ERFA_DAU, cirs, sunMetres);
    eraPmp(sunMetres, pvObserver[0], topo);
    double ri = 0, di = 0;
    eraC2s(topo, &ri, &di);
    eraASTROM astrom{};
    eraApio(0, theta, lon, lat, elevation, 0, 0, 0, 0, &astrom);
    double aob, zob, hob, dob, rob;
    eraAtioq(eraAnp(ri), di, &astrom, &aob, &zob, &hob, &dob, &rob);
    return {zob * ERFA_DR2D, eraAnp(aob) * ERFA_DR2D, dist};
}

double angleDifference(double a, double b)
{
    double d = std::fmod(a - b, 360.0);
    if (d > 180)
        d -= 360;
    if (d < -180)
        d += 360;
    return std::fabs(d);
}

} // namespace

class TstSpaErfa : public QObject {
    Q_OBJECT
private slots:
    void againstErfa_data();
    void againstErfa();
};

void TstSpaErfa::againstErfa_data()
{
    QTest::addColumn<double>("time");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<double>("elevation");
    const char *days[] = {"1987-01-03", "1999-03-20", "2003-10-17", "2012-06-21", "2020-09-22",
                          "2024-12-21", "2031-05-05", "2044-08-12"};
    struct Site {
        const char *name;
        double lat, lon, elevation;
    } sites[] = {
        {"Golden", 39.742476, -105.1786, 1830.14}, {"Ljubljana", 46.06, 14.51, 295},
        {"Sydney", -33.87, 151.21, 40},             {"Ushuaia", -54.8, -68.3, 10},
        {"North Pole", 90, 0, 0},                    {"South Pole", -90, 0, 2835},
        {"date line east", -17.7, 180, 0},           {"date line west", 65.6, -180, 0},
        {"Tromso", 69.65, 18.96, 0},                 {"equator", 0, 0, 0},
    };
    for (const char *day : days) {
        const QDateTime midnight = QDateTime::fromString(QString::fromLatin1(day) + QStringLiteral("T00:00:00Z"), Qt::ISODate);
        const double base = static_cast<double>(QDateTime(midnight.date(), QTime(0, 0), Qt::UTC).toSecsSinceEpoch());
        for (const Site &s : sites)
            for (int hour = 1; hour < 24; hour += 3) {
                const double t = base + hour * 3600 + 17 * 60 + 31;
                QTest::addRow("%s %s %02d:17:31", s.name, day, hour) << t << s.lat << s.lon << s.elevation;
            }
    }
}

void TstSpaErfa::againstErfa()
{
    QFETCH(double, time);
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(double, elevation);
    const double deltaT = 69.184; // TT - UTC today, taken as TT - UT1
    SolarInput in;
    in.unixSeconds = time;
    in.latitude = latitude;
    in.longitude = longitude;
    in.elevation = elevation;
    in.pressure = 0; // no refraction
    in.temperature = 10;
    in.deltaT = deltaT;
    const SolarPosition p = solarPosition(in);
    const Reference r = erfaSun(time, latitude, longitude, elevation, deltaT);
    // The paper's own uncertainty is +-0.0003 degrees.
    QVERIFY2(std::fabs(p.zenith - r.zenith) < 3e-4,
             qPrintable(QStringLiteral("zenith %1 vs ERFA %2").arg(p.zenith, 0, 'f', 6).arg(r.zenith, 0, 'f', 6)));
    QVERIFY2(std::fabs(p.earthSunDistance - r.distance) < 2e-6,
             qPrintable(QStringLiteral("R %1 vs ERFA %2").arg(p.earthSunDistance, 0, 'f', 8).arg(r.distance, 0, 'f', 8)));
    // The azimuth of a sun near the zenith (or at a pole) is ill-conditioned:
    // an error of the position grows by 1 / sin(zenith).
    if (std::fabs(latitude) < 90 && p.zenith > 1) {
        const double tolerance = 3e-4 / std::sin(p.zenith * M_PI / 180);
        QVERIFY2(angleDifference(p.azimuth, r.azimuth) < tolerance,
                 qPrintable(QStringLiteral("azimuth %1 vs ERFA %2").arg(p.azimuth, 0, 'f', 6).arg(r.azimuth, 0, 'f', 6)));
    }
}

QTEST_APPLESS_MAIN(TstSpaErfa)
#include "tst_spa_erfa.moc"
