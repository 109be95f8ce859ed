// The solar position: any input either is refused as out of range or gives a
// finite position on the sky whose parts agree with each other, and the sun
// moves smoothly from one second to the next.
#include "solar/spa.h"

#include "fuzzcheck.h"

#include <cmath>
#include <cstring>

using namespace veska::solar;

namespace {

double take(const uint8_t *&data, size_t &size)
{
    double d = 0;
    if (size >= sizeof d) {
        std::memcpy(&d, data, sizeof d);
        data += sizeof d;
        size -= sizeof d;
    }
    return d;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t which = *data++;
    --size;
    SolarInput in;
    in.unixSeconds = take(data, size);
    in.latitude = take(data, size);
    in.longitude = take(data, size);
    in.elevation = take(data, size);
    if (which & 1)
        in.pressure = take(data, size);
    if (which & 2)
        in.temperature = take(data, size);
    if (which & 4)
        in.deltaT = take(data, size);
    // Small raw doubles are mostly denormals: also try them as fractions of the ranges.
    if (which & 8) {
        in.unixSeconds = std::fmod(in.unixSeconds, 1.0) * kLatestUnixSeconds;
        in.latitude = std::fmod(in.latitude, 1.0) * 90;
        in.longitude = std::fmod(in.longitude, 1.0) * 180;
        in.elevation = std::fmod(in.elevation, 1.0) * 5000;
    }
    SolarPosition p;
    try {
        p = solarPosition(in);
    } catch (const SolarInputError &) {
        return 0;
    }
    FUZZ_CHECK(std::isfinite(p.zenith) && p.zenith >= 0 && p.zenith <= 180, "the zenith lies in 0..180");
    FUZZ_CHECK(std::isfinite(p.azimuth) && p.azimuth >= 0 && p.azimuth < 360, "the azimuth lies in 0..360");
    FUZZ_CHECK(p.earthSunDistance > 0.97 && p.earthSunDistance < 1.03, "the Earth-Sun distance is about 1 au");
    FUZZ_CHECK(std::fabs(p.declination) <= 24.5, "the declination stays within the tropics");
    // Refraction only lifts the sun, by less than a couple of degrees at sane air.
    const double lift = 90.0 - p.zenith - p.elevationNoRefraction;
    FUZZ_CHECK(lift >= -1e-9, "refraction never lowers the sun"); // rounding of 90 - (90 - e0)
    FUZZ_CHECK(lift < 2.5, "refraction stays under 2.5 degrees");
    // One second later the sun has moved by at most its apparent speed (with margin).
    if (in.unixSeconds + 1 <= kLatestUnixSeconds) {
        SolarInput next = in;
        next.unixSeconds += 1;
        next.deltaT = p.deltaT;
        next.pressure = 0;
        SolarInput now = in;
        now.deltaT = p.deltaT;
        now.pressure = 0;
        const double a = solarPosition(now).zenith, b = solarPosition(next).zenith;
        FUZZ_CHECK(std::fabs(a - b) < 0.0045, "the sun moves at most 15 degrees an hour");
    }
    return 0;
}
