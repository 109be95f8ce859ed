#pragma once

// The periodic terms of the Solar Position Algorithm (Reda and Andreas 2004,
// tables A4.2 and A4.3): the Earth's heliocentric longitude, latitude and
// radius vector, and the nutation in longitude and obliquity.

#include <array>
#include <span>

namespace veska::solar::terms {

struct Periodic {
    double a, b, c; // a cos(b + c JME)
};

// L0..L5, B0..B1, R0..R4.
std::span<const std::span<const Periodic>> longitude();
std::span<const std::span<const Periodic>> latitude();
std::span<const std::span<const Periodic>> radius();

struct Nutation {
    std::array<int, 5> y; // multiples of X0..X4
    double a, b, c, d;    // (a + b JCE) sin, (c + d JCE) cos, in 0.0001"
};

std::span<const Nutation> nutation();

} // namespace veska::solar::terms
