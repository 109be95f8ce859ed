#pragma once

#include <QString>

#include <cstdint>

namespace veska {

// Number texts of the whole program: the shortest decimal form that reads
// back as the same number, reals with at least one digit after the point
// (12.0, -0.57, 45.67), whole numbers without a point.
QString realText(double value);
QString integerText(std::int64_t value);

// Rounded to two decimal places, ties resolved on the exact binary value
// (half to even), so 2.675 gives 2.67 as the unit's own software shows it.
double roundTo2(double value);

// Parses a whole decimal number ("19200", "-3"); false for anything else.
bool parseInteger(const QString &text, std::int64_t &out);
// Parses a real number in plain decimal form; false for anything else.
bool parseReal(const QString &text, double &out);

} // namespace veska
