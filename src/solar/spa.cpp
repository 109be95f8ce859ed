#include "spa.h"

#include "spaterms.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace veska::solar {

namespace {

constexpr double kRad = std::numbers::pi / 180.0;
constexpr double kUnixEpochJulianDay = 2440587.5;
constexpr double kJ2000 = 2451545.0;

double limitDegrees(double degrees)
{
    const double d = std::fmod(degrees, 360.0);
    return d < 0 ? d + 360.0 : d;
}

double sind(double d) { return std::sin(d * kRad); }
double cosd(double d) { return std::cos(d * kRad); }
double deg(double radians) { return radians / kRad; }

// Sum over the series i of (sum of a cos(b + c JME)) JME^i, in radians / 1e8.
double earthValue(std::span<const std::span<const terms::Periodic>> series, double jme)
{
    double value = 0, power = 1;
    for (const auto &terms : series) {
        double sum = 0;
        for (const terms::Periodic &t : terms)
            sum += t.a * std::cos(t.b + t.c * jme);
        value += sum * power;
        power *= jme;
    }
    return value / 1e8;
}

double polynomial(std::initializer_list<double> coefficients, double x)
{
    // Highest power last.
    double value = 0, power = 1;
    for (double c : coefficients) {
        value += c * power;
        power *= x;
    }
    return value;
}

void check(bool ok, const char *what)
{
    if (!ok)
        throw SolarInputError(what);
}

} // namespace

Atmosphere standardAtmosphere(double elevationMetres)
{
    // Troposphere of the ICAO standard atmosphere.
    const double pressure = 1013.25 * std::pow(1.0 - 2.25577e-5 * elevationMetres, 5.25588);
    return {pressure, 15.0 - 0.0065 * elevationMetres};
}

double decimalYear(double unixSeconds)
{
    // Civil year and month from the day count (proleptic Gregorian).
    const double days = std::floor(unixSeconds / 86400.0);
    const long long z = static_cast<long long>(days) + 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return static_cast<double>(year) + (static_cast<double>(month) - 0.5) / 12.0;
}

double deltaTEstimate(double y)
{
    // Espenak and Meeus (2006), by range of years.
    if (y < -500 || y >= 2150) {
        const double u = (y - 1820) / 100;
        return -20 + 32 * u * u;
    }
    if (y < 500) {
        const double u = y / 100;
        return polynomial({10583.6, -1014.41, 33.78311, -5.952053, -0.1798452, 0.022174192, 0.0090316521}, u);
    }
    if (y < 1600) {
        const double u = (y - 1000) / 100;
        return polynomial({1574.2, -556.01, 71.23472, 0.319781, -0.8503463, -0.005050998, 0.0083572073}, u);
    }
    if (y < 1700)
        return polynomial({120, -0.9808, -0.01532, 1.0 / 7129}, y - 1600);
    if (y < 1800)
        return polynomial({8.83, 0.1603, -0.0059285, 0.00013336, -1.0 / 1174000}, y - 1700);
    if (y < 1860)
        return polynomial({13.72, -0.332447, 0.0068612, 0.0041116, -0.00037436, 0.0000121272, -0.0000001699,
                           0.000000000875},
                          y - 1800);
    if (y < 1900)
        return polynomial({7.62, 0.5737, -0.251754, 0.01680668, -0.0004473624, 1.0 / 233174}, y - 1860);
    if (y < 1920)
        return polynomial({-2.79, 1.494119, -0.0598939, 0.0061966, -0.000197}, y - 1900);
    if (y < 1941)
        return polynomial({21.20, 0.84493, -0.076100, 0.0020936}, y - 1920);
    if (y < 1961)
        return polynomial({29.07, 0.407, -1.0 / 233, 1.0 / 2547}, y - 1950);
    if (y < 1986)
        return polynomial({45.45, 1.067, -1.0 / 260, -1.0 / 718}, y - 1975);
    if (y < 2005)
        return polynomial({63.86, 0.3345, -0.060374, 0.0017275, 0.000651814, 0.00002373599}, y - 2000);
    if (y < 2050)
        return polynomial({62.92, 0.32217, 0.005589}, y - 2000);
    const double u = (y - 1820) / 100;
    return -20 + 32 * u * u - 0.5628 * (2150 - y);
}

SolarPosition solarPosition(const SolarInput &in)
{
    check(std::isfinite(in.unixSeconds) && in.unixSeconds >= kEarliestUnixSeconds
              && in.unixSeconds <= kLatestUnixSeconds,
          "the time lies outside the years -2000 to 6000");
    check(std::isfinite(in.latitude) && std::fabs(in.latitude) <= 90, "the latitude lies outside -90 to 90 degrees");
    check(std::isfinite(in.longitude) && std::fabs(in.longitude) <= 180,
          "the longitude lies outside -180 to 180 degrees");
    // From the Dead Sea shore to well above any station.
    check(std::isfinite(in.elevation) && in.elevation >= -500 && in.elevation <= 20000,
          "the elevation lies outside -500 to 20000 m");
    const Atmosphere standard = standardAtmosphere(in.elevation);
    SolarPosition p;
    p.pressure = in.pressure.value_or(standard.pressure);
    p.temperature = in.temperature.value_or(standard.temperature);
    p.deltaT = in.deltaT.value_or(deltaTEstimate(decimalYear(in.unixSeconds)));
    // Air a station can stand in (the refraction formula divides by 273 + T).
    check(std::isfinite(p.pressure) && p.pressure >= 0 && p.pressure <= 2000,
          "the pressure lies outside 0 to 2000 mbar");
    check(std::isfinite(p.temperature) && p.temperature >= -100 && p.temperature <= 100,
          "the temperature lies outside -100 to 100 deg C");
    check(std::isfinite(p.deltaT) && std::fabs(p.deltaT) <= 1e6, "delta T lies outside -1e6 to 1e6 s");

    // Julian day, ephemeris day, centuries and millennia (3.1).
    const double jd = in.unixSeconds / 86400.0 + kUnixEpochJulianDay;
    const double jde = jd + p.deltaT / 86400.0;
    const double jc = (jd - kJ2000) / 36525.0;
    const double jce = (jde - kJ2000) / 36525.0;
    const double jme = jce / 10.0;
    p.julianDay = jd;
    p.julianEphemerisDay = jde;

    // The Earth's heliocentric longitude, latitude and radius vector (3.2).
    const double l = limitDegrees(deg(earthValue(terms::longitude(), jme)));
    const double b = deg(earthValue(terms::latitude(), jme));
    const double r = earthValue(terms::radius(), jme);
    p.heliocentricLongitude = l;
    p.heliocentricLatitude = b;
    p.earthSunDistance = r;

    // Geocentric longitude and latitude (3.3).
    const double theta = limitDegrees(l + 180.0);
    const double beta = -b;

    // Nutation (3.4): mean elongation of the moon, anomalies of sun and moon,
    // the moon's argument of latitude and its ascending node.
    const double x[5] = {
        297.85036 + 445267.111480 * jce - 0.0019142 * jce * jce + jce * jce * jce / 189474.0,
        357.52772 + 35999.050340 * jce - 0.0001603 * jce * jce - jce * jce * jce / 300000.0,
        134.96298 + 477198.867398 * jce + 0.0086972 * jce * jce + jce * jce * jce / 56250.0,
        93.27191 + 483202.017538 * jce - 0.0036825 * jce * jce + jce * jce * jce / 327270.0,
        125.04452 - 1934.136261 * jce + 0.0020708 * jce * jce + jce * jce * jce / 450000.0,
    };
    double dPsi = 0, dEps = 0;
    for (const terms::Nutation &t : terms::nutation()) {
        double arg = 0;
        for (int j = 0; j < 5; ++j)
            arg += x[j] * t.y[static_cast<std::size_t>(j)];
        dPsi += (t.a + t.b * jce) * sind(arg);
        dEps += (t.c + t.d * jce) * cosd(arg);
    }
    dPsi /= 36000000.0;
    dEps /= 36000000.0;
    p.nutationLongitude = dPsi;
    p.nutationObliquity = dEps;

    // True obliquity of the ecliptic (3.5), Laskar's series in U = JME / 10.
    const double u = jme / 10.0;
    const double eps0 = polynomial({84381.448, -4680.93, -1.55, 1999.25, -51.38, -249.67, -39.05, 7.12, 27.87, 5.79,
                                    2.45},
                                   u);
    const double eps = eps0 / 3600.0 + dEps;
    p.trueObliquity = eps;

    // Aberration, apparent sun longitude (3.6, 3.7).
    const double aberration = -20.4898 / (3600.0 * r);
    const double lambda = theta + dPsi + aberration;
    p.apparentLongitude = lambda;

    // Apparent sidereal time at Greenwich (3.8).
    const double nu0 = limitDegrees(280.46061837 + 360.98564736629 * (jd - kJ2000) + 0.000387933 * jc * jc
                                    - jc * jc * jc / 38710000.0);
    const double nu = nu0 + dPsi * cosd(eps);

    // Geocentric right ascension and declination (3.9, 3.10).
    const double alpha = limitDegrees(deg(std::atan2(sind(lambda) * cosd(eps) - std::tan(beta * kRad) * sind(eps),
                                                     cosd(lambda))));
    const double delta = deg(std::asin(sind(beta) * cosd(eps) + cosd(beta) * sind(eps) * sind(lambda)));
    p.rightAscension = alpha;
    p.declination = delta;

    // Observer's local hour angle (3.11).
    const double h = limitDegrees(nu + in.longitude - alpha);
    p.hourAngle = h;

    // Topocentric right ascension and declination: the parallax (3.12).
    const double xi = 8.794 / (3600.0 * r);
    const double phi = in.latitude;
    const double uu = std::atan(0.99664719 * std::tan(phi * kRad));
    const double xx = std::cos(uu) + in.elevation / 6378140.0 * cosd(phi);
    const double yy = 0.99664719 * std::sin(uu) + in.elevation / 6378140.0 * sind(phi);
    const double dAlpha = deg(std::atan2(-xx * sind(xi) * sind(h), cosd(delta) - xx * sind(xi) * cosd(h)));
    const double deltaPrime = deg(std::atan2((sind(delta) - yy * sind(xi)) * cosd(dAlpha),
                                             cosd(delta) - xx * sind(xi) * cosd(h)));
    const double hPrime = h - dAlpha;
    p.topocentricDeclination = deltaPrime;
    p.topocentricHourAngle = hPrime;

    // Topocentric zenith angle (3.14). The refraction formula holds for a sun
    // near or above the horizon; below its upper limb's rise (-0.8333 deg)
    // there is no refraction (the formula's pole lies at -5.11 deg), and
    // with the sun overhead its tangent passes 90 deg: none either.
    const double e0 = deg(std::asin(std::clamp(sind(phi) * sind(deltaPrime) + cosd(phi) * cosd(deltaPrime) * cosd(hPrime),
                                               -1.0, 1.0)));
    p.elevationNoRefraction = e0;
    double refraction = 0;
    if (e0 >= -0.8333)
        refraction = std::max(0.0, p.pressure / 1010.0 * 283.0 / (273.0 + p.temperature) * 1.02
                                       / (60.0 * std::tan((e0 + 10.3 / (e0 + 5.11)) * kRad)));
    p.zenith = 90.0 - (e0 + refraction);

    // Topocentric azimuth (3.15): astronomers' (westward from south), then
    // eastward from north.
    const double gamma = deg(std::atan2(sind(hPrime), cosd(hPrime) * sind(phi) - std::tan(deltaPrime * kRad) * cosd(phi)));
    p.azimuth = limitDegrees(gamma + 180.0);
    return p;
}

} // namespace veska::solar
