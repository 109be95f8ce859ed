#pragma once

#include <QStringList>
#include <QTextStream>

namespace veska::cli {

// "sun --time ISO8601 --lat D --lon D [...]": the sun's position. 0, or 2 for
// bad arguments.
int sun(const QStringList &arguments, QTextStream &out, QTextStream &err);
extern const char *const kSunUsage;

// "qc --data-folder DIR [--date YYYY-MM-DD] [--json]": the data quality tests
// over a day's data file, its QC file written afresh. 0; 1 when a row failed a
// physically possible limit; 2 for bad arguments or an unreadable file.
int qc(const QStringList &arguments, QTextStream &out, QTextStream &err);
extern const char *const kQcUsage;

} // namespace veska::cli
