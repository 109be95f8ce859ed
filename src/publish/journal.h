#pragma once

// The day's data files as the publisher's journal: rows are read back with
// the data files' own rules (datafiles.h), in file order, oldest file first.
// A row's place is its file, its index among the file's rows and where its
// line starts and ends; the cursor file records the last row the broker
// acknowledged.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

namespace veska {

// How far back the catch-up reaches: data files of the last 7 local days and today.
inline constexpr int kCatchUpDays = 7;

// The local date of a data file name ("20261221.txt"); invalid for any other name.
QDate dataFileDate(const QString &fileName);
// The data file names in folder dated firstDay or later, oldest first.
QStringList journalFiles(const QString &folder, const QDate &firstDay);

// The unit's UTC date of each row. A file holds one local day of the
// computer, its rows the unit's UTC time of day, so outside UTC the time of
// day passes midnight within a file. A row is placed in the file's local day
// (give or take 15 minutes: the unit's and the computer's clocks differ a
// little). Near local midnight both ends of the day fit; then a row more
// than an hour before the row before it is the day's end, otherwise its
// start (a file's first row near its end is taken as its start).
class UtcDayTracker {
public:
    UtcDayTracker() = default;
    UtcDayTracker(const QDate &fileDate, const QTimeZone &zone);
    // The row's UTC instant; the time must be valid.
    QDateTime place(const QTime &time);
    // Continues after a row already placed.
    void resumeAfter(const QDateTime &utc);

private:
    QDateTime dayStart_; // the file's local midnight, in UTC
    QDateTime dayEnd_;
    QDateTime last_;
};

// A row read back. time is the text of its first column; utc is invalid
// when that is not a time of day (the row is then skipped, not published).
struct JournalRow {
    QString file;
    qsizetype index = 0;
    qint64 offset = 0; // where its line starts
    qint64 end = 0;    // where the next line starts
    QString time;
    QDateTime utc;
    QStringList values; // the columns after the time, as written
};

// Line 2 of a data file: the variables in column order.
struct JournalHead {
    QString headerLine;
    QStringList keys;  // the header's names after "timestamp"
    qint64 firstRow = 0; // where row 0 starts
};
// Reads lines 1 and 2; nothing while the file has fewer than two complete lines.
std::optional<JournalHead> readJournalHead(const QString &path);

// The next row to read in one file.
struct JournalPosition {
    QString file;       // a data file name
    qsizetype index = 0; // of the next row
    qint64 offset = -1; // where it starts; -1: the file's first row, once it has one
    QString headerLine; // the header the offset belongs to ("" before the file was read)
};

// Complete rows (ended by a line feed) from a position on, at most maxRows;
// the position moves past them. A header that changed since the position
// was taken (the file was rebuilt for new variables or a new delimiter) or a
// file shorter than the offset moves the position to the same row index
// first: a rebuild keeps the rows and their order.
struct JournalRead {
    QList<JournalRow> rows;
    JournalHead head;
    bool fileMissing = false;
};
JournalRead readJournalRows(const QString &folder, JournalPosition &pos, UtcDayTracker &days, int maxRows,
                            const QTimeZone &zone);

// Counts the complete rows from a position on, and moves it past them.
qint64 countJournalRows(const QString &folder, JournalPosition &pos);

// The last row the broker acknowledged.
struct JournalCursor {
    QString file;
    qsizetype index = 0;
    qint64 offset = 0;
    qint64 end = 0;
    QString time;
    QDateTime utc;
};
QByteArray cursorText(const JournalCursor &cursor);
// nullopt for anything but a whole, consistent cursor.
std::optional<JournalCursor> parseCursor(const QByteArray &text);
// "<data folder>/mqtt.cursor"
QString cursorFilePath(const QString &dataFolder);
// Written aside and renamed into place; "" or why it could not be written.
QString writeCursorFile(const QString &path, const JournalCursor &cursor);

// Where publishing resumes after a cursor: the row after it, when the row it
// names is still there (at its offset, or at its index after a rebuild) with
// the same time. nullopt when it is not.
struct ResumePoint {
    JournalPosition position;
    UtcDayTracker days;
};
std::optional<ResumePoint> resumeAfter(const QString &folder, const JournalCursor &cursor, const QTimeZone &zone);

// The newest row of the journal (files dated firstDay or later), as the next
// to publish; the start of today's file when there is none.
ResumePoint newestRow(const QString &folder, const QDate &firstDay, const QDate &today, const QTimeZone &zone);
// The first row of a file.
ResumePoint fileStart(const QString &file, const QTimeZone &zone);

} // namespace veska
