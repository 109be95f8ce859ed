#pragma once

// The sun's topocentric position by the Solar Position Algorithm of Reda and
// Andreas (Solar Energy 76, 2004, 577-589): +-0.0003 degrees from the year
// -2000 to 6000.

#include <optional>
#include <stdexcept>
#include <string>

namespace veska::solar {

// Input outside the algorithm's range (a latitude past a pole, a year past
// 6000, a value that is not a number).
class SolarInputError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

struct SolarInput {
    double unixSeconds = 0;  // UTC (taken as UT1), seconds since 1970-01-01, fractions allowed
    double latitude = 0;     // degrees, north positive, -90..90
    double longitude = 0;    // degrees, east positive, -180..180
    double elevation = 0;    // metres above sea level
    std::optional<double> pressure;    // mbar; default: standard atmosphere at the elevation
    std::optional<double> temperature; // deg C; default: standard atmosphere at the elevation
    std::optional<double> deltaT;      // TT - UT1 in seconds; default: deltaTEstimate
};

struct SolarPosition {
    double zenith = 0;           // topocentric, with refraction, degrees
    double azimuth = 0;          // eastward from north, 0..360
    double earthSunDistance = 0; // R, astronomical units
    // What went in after the defaults, and the steps the paper tabulates.
    double pressure = 0, temperature = 0, deltaT = 0;
    double julianDay = 0, julianEphemerisDay = 0;
    double heliocentricLongitude = 0, heliocentricLatitude = 0; // L, B, degrees
    double nutationLongitude = 0, nutationObliquity = 0;        // delta psi, delta epsilon, degrees
    double trueObliquity = 0;                                   // epsilon
    double apparentLongitude = 0;                               // lambda
    double rightAscension = 0, declination = 0;                 // geocentric alpha, delta
    double hourAngle = 0;                                       // observer's local H
    double topocentricDeclination = 0, topocentricHourAngle = 0;
    double elevationNoRefraction = 0;                           // e0
};

struct Atmosphere {
    double pressure;    // mbar
    double temperature; // deg C
};

// The ICAO standard atmosphere at an elevation (1013.25 mbar, 15 deg C at sea level).
Atmosphere standardAtmosphere(double elevationMetres);

// TT - UT1 in seconds at a decimal year: the polynomials of Espenak and Meeus
// (NASA's Five Millennium Canon of Solar Eclipses, 2006), valid -1999..3000
// and extrapolated parabolically beyond.
double deltaTEstimate(double decimalYear);

// The decimal year of a UTC time (2003-10-17 is about 2003.79).
double decimalYear(double unixSeconds);

// Throws SolarInputError for input outside the algorithm's range.
SolarPosition solarPosition(const SolarInput &input);

// The paper's validity: years -2000 to 6000 (its unix-seconds range).
inline constexpr double kEarliestUnixSeconds = -125281123200.0; // -2000-01-01
inline constexpr double kLatestUnixSeconds = 127206028800.0;    // 6000-12-31

} // namespace veska::solar
