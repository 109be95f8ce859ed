#pragma once
#include <cstdint>

namespace torva {

struct SunPosition {
    double elevation; // degrees above the horizon
    double azimuth;   // degrees clockwise from north, 0..360
};

struct Irradiance {
    double ghi; // W/m2
    double dni;
    double dhi;
    double extraterrestrial; // normal incidence at the top of the atmosphere
};

SunPosition sunPosition(std::int64_t unixSeconds, double latitude, double longitude);
// A cloudless sky: zero with the sun below the horizon; GHI = DNI * sin(elevation) + DHI.
Irradiance clearSky(std::int64_t unixSeconds, double elevation);
// Today's sunrise and sunset (UTC seconds) at the position; 0 in polar day or night.
void sunriseSunset(std::int64_t unixSeconds, double latitude, double longitude,
                   std::int64_t &sunrise, std::int64_t &sunset);

} // namespace torva
