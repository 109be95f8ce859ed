#pragma once

// The three files of a log tick: the day's data file (the chosen variables,
// only while logging is on), the graph file (time, GHI, DNI, DHI) and the
// backup file (all 29 storable variables). Rows are pure; the rebuild
// streams the files; writeLogTickFiles does the file work of one tick, and
// LogFileWriter (logfilewriter.h) runs it with the rebuild off the GUI thread.

#include "core/errors.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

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
struct RebuildJob {
    QStringList storable;
    QString backupPath; // may be missing: every row keeps its own values
    QString dataPath;
    QStringList chosen;
    QString delimiter;
    QString dateLine;
};

// Reads both files a line at a time (memory: a line, two read blocks and a
// fixed index of the day's 86,400 seconds), writes the new file aside and
// renames it into place, so the old file stays whole until the new one is
// complete. Throws DataFileError.
void rebuildDataFileOnDisk(const RebuildJob &job);
// Test-only: called after each row written by a rebuild, with the count so far.
void setRebuildRowHookForTests(std::function<void(qsizetype)> hook);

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

// A data row that waits for a rebuild of its file to finish.
struct HeldRow {
    QString path;
    QString dateLine;
    QString header;
    QString row;
};

struct LogTickResult {
    bool graphFileReplaced = false; // a new local day: run the update checks
    // The tick's row went into the day's data file, or waits for its rebuild; not
    // when logging is off or the file's last row has the same time stamp.
    bool dataRowWritten = false;
    bool dataFileRebuilt = false;
    // Each file is written on its own; what went wrong with one (it could not
    // be written, it was kept aside, its unfinished last line was dropped) is
    // reported here and stops neither of the others.
    QList<DataFileError> failures;
    std::optional<RebuildJob> rebuild; // deferred: the caller runs it
    std::optional<HeldRow> heldRow;    // not written: its file is being rebuilt
};

struct LogTickOptions {
    bool deferRebuild = false; // hand the rebuild back instead of running it
    QString heldDataFile;      // a data file being rebuilt: its rows are held
};

// Appends the tick's rows; each file is opened, written and closed at once.
// changedStoredVariables is cleared when the data file was rebuilt (or its
// rebuild handed back). A row whose time stamp equals the last row's in that
// file is not written again.
LogTickResult writeLogTickFiles(const LogTick &tick, bool &changedStoredVariables,
                                const LogTickOptions &options = {});

// Appends one row to an existing or new data file with the same checks as a
// tick (for held rows). Throws DataFileError.
void appendHeldRow(const HeldRow &held, QList<DataFileError> &notes);

QString graphFilePath(const QString &dataFolder);
// The lock a logger holds in the system's data folder while it writes the
// day's data file, so the window and the command-line logger never both do.
QString loggingLockPath(const QString &dataFolder);
QString backupFilePath(const QString &dataFolder);

} // namespace veska
