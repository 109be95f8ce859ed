/*
 * Builds the text of a graph file in memory: a date line and a header, then one row per second
 * with a time stamp and three values. The random part is seeded from the start second, so the same
 * arguments give the same rows again.
 */
#pragma once

// A generated graph file: a clear-sky day with passing clouds, one row per
// second from `from` for `seconds` rows, some "N/A" and a logging gap.
#include "core/numbertext.h"

#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstdint>

namespace veska::testdata {

inline QByteArray graphFileHead(const char *date = "15/03/2024")
{
    return QByteArray(date) + "\ntimeStamp,GHI,DNI,DHI\n";
}

inline QString hms(int s)
{
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

inline QByteArray graphRowsText(int from, int seconds, bool gaps = true)
{
    QByteArray out;
    out.reserve(seconds * 28);
    std::uint32_t seed = 12345u + std::uint32_t(from);
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits, scaled to the range from 0 up to but not including 1.
        return double(seed >> 8) / double(1u << 24);
    };
    double cloud = 0;
    // Rows stop at midnight: from 86000 with 1000 seconds, the last is 23:59:59.
    for (int s = from; s < from + seconds && s < 86400; ++s) {
        if (gaps && s % 7200 >= 3600 && s % 7200 < 3630)
            continue; // a 30 s logging gap every two hours
        const double h = s / 3600.0;
        // Above zero between 6 and 18 h, with 1 at noon. The checks below keep negative values out
        // of pow, which would give NaN.
        const double elev = std::sin(M_PI * (h - 6) / 12);
        // Moves slowly towards 0.3 and stays between 0 and 1.
        cloud = 0.995 * cloud + 0.005 * (noise() < 0.3 ? 1 : 0);
        const double clear = elev > 0 ? 1000 * std::pow(elev, 1.2) : 0;
        const double ghi = clear * (1 - 0.6 * cloud) + (elev > 0 ? 8 * (noise() - 0.5) : 0);
        const double dni = elev > 0 ? 850 * std::pow(elev, 0.4) * (1 - 0.9 * cloud) : 0;
        const double dhi = elev > 0 ? 80 + 200 * cloud * elev : 0;
        const bool missing = s % 997 == 0;
        out += hms(s).toUtf8();
        out += ',';
        out += realText(roundTo2(ghi)).toUtf8();
        out += ',';
        out += missing ? QByteArray("N/A") : realText(roundTo2(dni)).toUtf8();
        out += ',';
        out += realText(roundTo2(dhi)).toUtf8();
        out += '\n';
    }
    return out;
}

} // namespace veska::testdata
