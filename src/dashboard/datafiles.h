#pragma once

// The three files of a log tick: the day's data file (the chosen variables,
// only while logging is on), the graph file (time, GHI, DNI, DHI) and the
// backup file (all 29 storable variables). Rows and the rebuild are pure;
// DataFileWriter does the file work of one tick.

#include "core/errors.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>

namespace veska {

// A data, graph or backup file that cannot be created, read or written.
VESKA_ERROR_TYPE(DataFileError);

inline const QString kNotAvailableText = QStringLiteral("N/A");

// Tab for "tab delimited", otherwise comma.
QString delimiterFor(const QString &dataFormat);
// Line 1 of every file: "15/03/2024".
QString fileDateLine(const QDate &localDate);
// "20240315.txt"
QString dataFileName(const QDate &localDate);
// The time of day of a unit time stamp ("03/15/2024 14:03:27" gives
// "14:03:27"): the part after the first blank; "" when there is none.
QString timeOfDay(const QString &timeStamp);

QString graphHeader(const QString &delimiter);
// storable: the 29 storable variables in their order (storedVariableOptions).
QString backupHeader(const QStringList &storable, const QString &delimiter);
QString dataHeader(const QStringList &chosen, const QString &delimiter);

using LatestValues = QHash<QString, QString>;
// A key the latest values lack (not in the model's register map) is "N/A".
QString graphRow(const QString &time, const LatestValues &values, const QString &delimiter);
QString backupRow(const QStringList &storable, const QString &time, const LatestValues &values,
                  const QString &delimiter);
QString dataRow(const QString &time, const QStringList &chosen, const LatestValues &values,
                const QString &delimiter);

// Split at commas when the line holds one, otherwise at tabs.
QStringList splitRow(const QString &line);
// Lines of a file's text, without their line ends (LF or CR LF).
QStringList textLines(const QString &text);

// The day's data file written anew after a change of the chosen variables or
// the delimiter: line 1 today's date, the header, then one row per time stamp
// of the old file, in its order. Values come from the first backup row with
// the same time stamp. A row whose time stamp has no backup row (the backup
// was deleted or edited) keeps its own values for the variables of the old
// header and "N/A" for the others, so no row is lost.
QStringList rebuildDataFile(const QStringList &storable, const QStringList &backupLines, const QStringList &dataLines,
                            const QStringList &chosen, const QString &delimiter, const QString &dateLine);

// What one log tick hands over.
struct LogTick {
    QString dataFolder;   // "<program>/Data/<name>_<serial>", graph and backup files
    QString dataFilepath; // folder of the data files, ends with "/"
    bool loggingEnabled = false;
    QStringList loggingVariables;
    QStringList storable;
    QString delimiter;
    QString time; // "%H:%M:%S"
    LatestValues values;
    QDate today; // the computer's local date
};

struct LogTickResult {
    bool graphFileReplaced = false; // a new local day: run the update checks
    bool dataFileRebuilt = false;
};

// Appends the tick's rows; each file is opened, written and closed at once.
// changedStoredVariables is cleared when the data file was rebuilt.
// Throws DataFileError; the files keep the lines written before.
LogTickResult writeLogTickFiles(const LogTick &tick, bool &changedStoredVariables);

QString graphFilePath(const QString &dataFolder);
QString backupFilePath(const QString &dataFolder);

} // namespace veska
