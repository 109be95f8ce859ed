/*
 * Works out where the sun stands, how strong a cloudless sky shines and when the sun rises and
 * sets, by closed formulas without any stored state. Each result starts from the angle of the
 * year, which also feeds the series for declination and equation of time. The elevation that
 * sunPosition returns, in degrees, is the input clearSky expects.
 */
#include "clearsky.h"

#include <algorithm>
#include <cmath>

namespace torva {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double rad = pi / 180.0;

double dayAngle(std::int64_t t)
{
    // 10957.5 days after 1970 is noon UTC on 1 January 2000, where the angle is 0. The added 100
    // years keep earlier times positive, because fmod keeps the sign of its dividend.
    const double dayOfYear = std::fmod(static_cast<double>(t) / 86400.0 - 10957.5 + 365.25 * 100, 365.25);
    return 2 * pi * dayOfYear / 365.25;
}

// Spencer's series for the declination and the equation of time.
void solarTerms(std::int64_t t, double &declination, double &equationMinutes)
{
    const double g = dayAngle(t);
    declination = 0.006918 - 0.399912 * std::cos(g) + 0.070257 * std::sin(g) - 0.006758 * std::cos(2 * g)
        + 0.000907 * std::sin(2 * g) - 0.002697 * std::cos(3 * g) + 0.00148 * std::sin(3 * g);
    equationMinutes = 229.18 * (0.000075 + 0.001868 * std::cos(g) - 0.032077 * std::sin(g)
                                - 0.014615 * std::cos(2 * g) - 0.040849 * std::sin(2 * g));
}

} // namespace

SunPosition sunPosition(std::int64_t t, double latitude, double longitude)
{
    double decl = 0, eqt = 0;
    solarTerms(t, decl, eqt);
    const double utcMinutes = std::fmod(static_cast<double>(t), 86400.0) / 60.0;
    const double solarMinutes = utcMinutes + eqt + 4.0 * longitude;
    const double hourAngle = (solarMinutes / 4.0 - 180.0) * rad;
    const double lat = latitude * rad;
    const double sinEl = std::sin(lat) * std::sin(decl) + std::cos(lat) * std::cos(decl) * std::cos(hourAngle);
    // Rounding can push the sine just past 1, for which asin would return NaN.
    const double el = std::asin(std::clamp(sinEl, -1.0, 1.0));
    double az = std::atan2(std::sin(hourAngle), std::cos(hourAngle) * std::sin(lat) - std::tan(decl) * std::cos(lat));
    // atan2 counts from south, positive to the west. Adding 180 turns that to north, so solar noon
    // north of the tropics gives 180; the extra 360 keeps the fmod argument positive.
    az = std::fmod(az / rad + 180.0 + 360.0, 360.0);
    return {el / rad, az};
}

Irradiance clearSky(std::int64_t t, double elevation)
{
    const double etn = 1361.0 * (1.0 + 0.033 * std::cos(dayAngle(t)));
    if (elevation <= 0.0)
        return {0, 0, 0, etn};
    const double sinEl = std::sin(elevation * rad);
    // Kasten-Young air mass, Meinel beam attenuation, Haurwitz global.
    const double airMass = 1.0 / (sinEl + 0.50572 * std::pow(elevation + 6.07995, -1.6364));
    const double dni = etn * std::pow(0.7, std::pow(airMass, 0.678));
    const double haurwitz = 1098.0 * sinEl * std::exp(-0.057 / sinEl);
    // Diffuse light is what the beam leaves of the Haurwitz global, but at least 8 % of it. Where
    // that floor applies, the returned GHI lies above the Haurwitz value, so that the sum still
    // holds.
    const double dhi = std::max(haurwitz - dni * sinEl, 0.08 * haurwitz);
    return {dni * sinEl + dhi, dni, dhi, etn};
}

void sunriseSunset(std::int64_t t, double latitude, double longitude, std::int64_t &sunrise, std::int64_t &sunset)
{
    double decl = 0, eqt = 0;
    solarTerms(t, decl, eqt);
    const double lat = latitude * rad;
    const double cosH = (std::sin(-0.833 * rad) - std::sin(lat) * std::sin(decl)) / (std::cos(lat) * std::cos(decl));
    // No hour angle brings the sun to -0.833 degrees (refraction plus the sun's radius) on such a
    // day.
    if (cosH <= -1.0 || cosH >= 1.0) {
        sunrise = sunset = 0;
        return;
    }
    const double halfDayMinutes = std::acos(cosH) / rad * 4.0;
    const double noonMinutes = 720.0 - 4.0 * longitude - eqt;
    // The double modulo rounds down for times before 1970 too: t = -1 gives -86400, not 0.
    const std::int64_t midnight = t - ((t % 86400) + 86400) % 86400;
    // Far from Greenwich the result may lie outside the UTC day of t; it is not wrapped.
    sunrise = midnight + static_cast<std::int64_t>((noonMinutes - halfDayMinutes) * 60.0);
    sunset = midnight + static_cast<std::int64_t>((noonMinutes + halfDayMinutes) * 60.0);
}

} // namespace torva
