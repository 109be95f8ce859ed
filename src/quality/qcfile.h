#pragma once

// The QC file of a day, QC/<yyyyMMdd>.qc.csv inside the system's data folder
// (the data file's own date), one line per logged row; and the consumer a
// logger hands each logged row to.

#include "quality/rowchecks.h"

#include "datafiles/datafiles.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QTimeZone>

namespace veska::quality {

inline const QString kQcHeader = QStringLiteral("time,zenith,azimuth,sa,closure,diffuseRatio,flags");

// "<dataFolder>/QC/20240315.qc.csv"
QString qcFilePath(const QString &dataFolder, const QDate &localDate);
// "14:03:27,41.2345,181.0210,1321.4,0.9987,0.1234,GHI_ERL|CLOSURE"; "N/A" for what was not computed.
QString qcLine(const RowResult &result);

// Appends one line, creating the folder and the header as needed; opened,
// written and closed at once. Throws DataFileError.
void appendQcLine(const QString &dataFolder, const QDate &localDate, const RowResult &result);
// Writes a whole day's QC file afresh (atomically). Throws DataFileError.
void writeQcFile(const QString &path, const QList<RowResult> &results);

// A day's data file read back for the checks after the fact.
struct DayRows {
    QDate date;               // the file's own date line
    QList<LoggedRow> rows;
    QStringList skipped;      // lines that are no row (each named once)
};
// Rows carry the unit's UTC time of day; the file starts at local midnight
// of its date in the zone, so each row is the first instant with its time of
// day from an hour before that midnight on. Throws DataFileError when the
// file cannot be read or lacks its date and header lines.
DayRows readDayRows(const QString &path, const QTimeZone &zone = QTimeZone::systemTimeZone());

// What a logger runs on each logged row: the checks, the QC line and the
// day's tally. Its file failures are handed back, never thrown, so the data
// files' own tick goes on.
class QualityRecorder {
public:
    explicit QualityRecorder(QString dataFolder, RowChecker::Options options = {});
    // The row, the unit's position from the latest poll and the record's
    // elevation, the local date of the data file the row went into.
    RowResult record(const LoggedRow &row, const Site &site, const QDate &localDate,
                     std::optional<DataFileError> *failure = nullptr);
    const DayTally &today() const { return tally_; }
    const std::optional<RowResult> &last() const { return last_; }
    RowChecker &checker() { return checker_; }

private:
    QString dataFolder_;
    RowChecker checker_;
    DayTally tally_;
    QDate day_;
    std::optional<RowResult> last_;
};

} // namespace veska::quality
