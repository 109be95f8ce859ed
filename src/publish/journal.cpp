/*
 * Reads the daily data files as journals: rows come out in file order with their UTC times, and a
 * cursor text records a row so that reading can go on after a restart. A JournalPosition and a
 * UtcDayTracker travel together, because the date of a row can depend on the row before it. Each
 * read first brings the position onto the file as it stands, then walks complete lines; an
 * unfinished last line is left for the next call. A saved cursor is turned back into such a pair,
 * by its offset or else by its row index.
 */
#include "journal.h"

#include "datafiles/datafiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstring>
#include <functional>

namespace veska {

namespace {

// A block size, not a limit on line length: longer lines are put together from several blocks.
constexpr qint64 kReadBlock = 64 * 1024;
// How far the unit's clock may stand from the computer's around midnight.
constexpr int kSlackSecs = 15 * 60;
// A row this much earlier than the one before is not a clock set back.
constexpr int kClockSetBackSecs = 3600;

QString lineText(QByteArrayView line)
{
    // Files with CRLF and with plain LF give the same text. The offsets are counted on the raw
    // bytes, before this cut.
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

// Calls each(start, end, line) for every complete line from offset on until
// it returns false; returns where the first line not taken starts.
qint64 scanLines(QFile &file, qint64 offset,
                 const std::function<bool(qint64, qint64, QByteArrayView)> &each)
{
    if (!file.seek(offset))
        return offset;
    // Holds the beginning of a line that was cut by the end of a block, until its line feed turns
    // up in a later one.
    QByteArray carry;
    qint64 lineStart = offset;
    QByteArray block;
    for (;;) {
        block.resize(kReadBlock);
        const qint64 got = file.read(block.data(), kReadBlock);
        // End of file or a read error. lineStart still points at the beginning of an unfinished
        // line, so a row that is being written now is read whole next time.
        if (got <= 0)
            return lineStart;
        block.resize(got);
        qsizetype at = 0;
        while (at < block.size()) {
            const char *begin = block.constData() + at;
            const char *lf = static_cast<const char *>(std::memchr(begin, '\n', size_t(block.size() - at)));
            if (!lf) {
                carry.append(begin, block.size() - at);
                break;
            }
            const qsizetype n = lf - begin;
            QByteArrayView line;
            if (carry.isEmpty()) {
                line = QByteArrayView(begin, n);
            } else {
                carry.append(begin, n);
                line = QByteArrayView(carry);
            }
            // The 1 is the line feed, which the view leaves out; a carriage return is part of it.
            // A line of 20 bytes starting at 100 ends at 121, where the next one starts.
            const qint64 end = lineStart + line.size() + 1;
            // A refused line is not consumed: its start is returned, so the next scan begins with
            // it.
            if (!each(lineStart, end, line))
                return lineStart;
            lineStart = end;
            // The view may point into carry, so it is cleared only after the callback has finished
            // with the line.
            carry.clear();
            at += n + 1;
        }
    }
}

// Anything that is not exactly eight characters gives an invalid time. Callers still count such a
// row but do not let it move the day tracker.
QTime timeOfRow(const QString &text)
{
    return text.size() == 8 ? QTime::fromString(text, QStringLiteral("HH:mm:ss")) : QTime();
}

QString firstColumn(const QString &line)
{
    const QStringList fields = splitRow(line);
    return fields.isEmpty() ? QString() : fields.first();
}

// Brings pos onto the file as it is now; false when the file is not there
// or has no header yet.
bool settle(const QString &path, JournalPosition &pos, UtcDayTracker &days, JournalHead &head, bool &missing,
            const QTimeZone &zone)
{
    missing = !QFileInfo::exists(path);
    if (missing)
        return false;
    const std::optional<JournalHead> h = readJournalHead(path);
    if (!h)
        return false;
    head = *h;
    // A negative offset marks a position that has not been used yet. It starts at the first row
    // with a new tracker.
    if (pos.offset < 0) {
        pos.offset = head.firstRow;
        pos.index = 0;
        pos.headerLine = head.headerLine;
        days = UtcDayTracker(dataFileDate(pos.file), zone);
        return true;
    }
    // With the same header and a file at least as long as the offset, the position is taken as it
    // is. A changed header or a shorter file leads to the row count below.
    if (pos.headerLine == head.headerLine && QFileInfo(path).size() >= pos.offset)
        return true;
    // Rebuilt: the same rows in the same order, at other offsets.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qsizetype want = pos.index;
    qsizetype index = 0;
    UtcDayTracker fresh(dataFileDate(pos.file), zone);
    // Stops in front of row number want, so the returned offset is where that row starts. The
    // times passed over are placed again, because the tracker needs the last one. If the file now
    // has fewer rows, say 3 where 5 were read, index and offset end up behind the third.
    const qint64 at = scanLines(file, head.firstRow, [&](qint64, qint64, QByteArrayView line) {
        if (index == want)
            return false;
        const QTime t = timeOfRow(firstColumn(lineText(line)));
        if (t.isValid())
            fresh.place(t);
        ++index;
        return true;
    });
    pos.offset = at;
    pos.index = index;
    pos.headerLine = head.headerLine;
    days = fresh;
    return true;
}

} // namespace

QDate dataFileDate(const QString &fileName)
{
    // Eight digits and ".txt" make 12 characters. A name of the right shape that is no real day,
    // such as one with month 13, gives an invalid date too.
    if (fileName.size() != 12 || !fileName.endsWith(QLatin1String(".txt")))
        return {};
    return QDate::fromString(fileName.first(8), QStringLiteral("yyyyMMdd"));
}

QStringList journalFiles(const QString &folder, const QDate &firstDay)
{
    QStringList out;
    // The pattern lets any eight characters through, so the date test below sorts out the rest.
    // With year, month and day in that order, sorting by name is sorting by date, which newestRow
    // relies on.
    const QStringList names = QDir(folder).entryList({QStringLiteral("????????.txt")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const QDate d = dataFileDate(name);
        if (d.isValid() && d >= firstDay)
            out.append(name);
    }
    return out;
}

// The end is the next day's midnight and not the start plus 24 hours, so a day on which the local
// clock changes comes out 23 or 25 hours long.
UtcDayTracker::UtcDayTracker(const QDate &fileDate, const QTimeZone &zone)
    : dayStart_(QDateTime(fileDate, QTime(0, 0), zone).toUTC()),
      dayEnd_(QDateTime(fileDate.addDays(1), QTime(0, 0), zone).toUTC())
{
}

// Finds the date for a UTC time of day within a file that covers one local day. Rows have to be
// passed in file order, as each call remembers its result for the next.
QDateTime UtcDayTracker::place(const QTime &time)
{
    const QDateTime lo = dayStart_.addSecs(-kSlackSecs), hi = dayEnd_.addSecs(kSlackSecs);
    QDateTime first, second;
    // A local day can touch two UTC dates, and the slack widens it further, so three dates are
    // tried. For a zone two hours ahead, the window runs from 21:45 to 22:15 a day later: 23:00
    // fits on the first date, 10:00 on the second.
    for (int d = -1; d <= 1; ++d) {
        const QDateTime c(dayStart_.date().addDays(d), time, Qt::UTC);
        if (c < lo || c >= hi)
            continue;
        (first.isValid() ? second : first) = c;
    }
    // Near local midnight both ends of the day fit: a row well before the
    // one before it belongs to the day's end.
    QDateTime out = first;
    // In that zone 22:05 fits twice. After a row at 21:59 near the end, the first candidate lies
    // almost a day back, so the second is taken. After a row at 22:10 near the start, it lies five
    // minutes back and stays, as a clock set back slightly.
    if (second.isValid() && last_.isValid() && first < last_.addSecs(-kClockSetBackSecs))
        out = second;
    if (!out.isValid()) // a day without a local midnight
        out = QDateTime(dayStart_.date(), time, Qt::UTC);
    last_ = out;
    return out;
}

void UtcDayTracker::resumeAfter(const QDateTime &utc)
{
    // Stands in for placing the earlier rows, so the first row after a resume is judged against
    // the right predecessor.
    last_ = utc.toUTC();
}

std::optional<JournalHead> readJournalHead(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    int line = 0;
    JournalHead head;
    const qint64 at = scanLines(file, 0, [&](qint64, qint64, QByteArrayView text) {
        // The second line carries the column names; the first is passed over. Returning false here
        // makes scanLines report where the header starts.
        if (++line == 2) {
            head.headerLine = lineText(text);
            head.keys = splitRow(head.headerLine);
            // The time column is dropped from the keys just as readJournalRows takes it off the
            // values, so key and value share the same index.
            if (!head.keys.isEmpty())
                head.keys.removeFirst();
            return false;
        }
        return true;
    });
    if (line < 2)
        return std::nullopt;
    // scanLines stops before the header line; the rows start after it.
    file.seek(at);
    const QByteArray header = file.readLine();
    // A header without its line feed is still being written, and the start of the rows is not
    // known yet.
    if (!header.endsWith('\n'))
        return std::nullopt;
    // readLine keeps the line ending, so its size is the full length in bytes: a header at 30 with
    // 45 bytes puts the first row at 75.
    head.firstRow = at + header.size();
    return head;
}

JournalRead readJournalRows(const QString &folder, JournalPosition &pos, UtcDayTracker &days, int maxRows,
                            const QTimeZone &zone)
{
    JournalRead out;
    const QString path = folder + QLatin1Char('/') + pos.file;
    // No rows come back here; fileMissing tells a file that is not there from one that cannot be
    // used yet.
    if (!settle(path, pos, days, out.head, out.fileMissing, zone))
        return out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    const qint64 at = scanLines(file, pos.offset, [&](qint64 start, qint64 end, QByteArrayView line) {
        // The limit is tested before the row is counted, so the row that no longer fits is the
        // first one of the next call.
        if (out.rows.size() >= maxRows)
            return false;
        JournalRow row;
        row.file = pos.file;
        row.index = pos.index++;
        row.offset = start;
        row.end = end;
        row.values = splitRow(lineText(line));
        row.time = row.values.isEmpty() ? QString() : row.values.takeFirst();
        const QTime t = timeOfRow(row.time);
        // A row with an unreadable time is still returned and keeps its index. Its utc stays
        // unset, and the tracker keeps the last valid time.
        if (t.isValid())
            row.utc = days.place(t);
        out.rows.append(row);
        return true;
    });
    pos.offset = at;
    return out;
}

qint64 countJournalRows(const QString &folder, JournalPosition &pos)
{
    const QString path = folder + QLatin1Char('/') + pos.file;
    JournalHead head;
    bool missing = false;
    // Counting needs no dates, so the tracker is thrown away and any zone will do. The caller's
    // own tracker is not moved along with pos.
    UtcDayTracker ignored;
    if (!settle(path, pos, ignored, head, missing, QTimeZone::utc()))
        return 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    qint64 n = 0;
    pos.offset = scanLines(file, pos.offset, [&](qint64, qint64, QByteArrayView) {
        ++n;
        return true;
    });
    pos.index += n;
    return n;
}

QByteArray cursorText(const JournalCursor &c)
{
    // time has no date; utc supplies it, and parseCursor refuses a text in which the two disagree.
    return QStringLiteral("file = %1\nrow = %2\noffset = %3\nend = %4\ntime = %5\nutc = %6\n")
        .arg(c.file)
        .arg(c.index)
        .arg(c.offset)
        .arg(c.end)
        .arg(c.time, c.utc.toUTC().toString(Qt::ISODate))
        .toUtf8();
}

std::optional<JournalCursor> parseCursor(const QByteArray &text)
{
    QHash<QString, QString> fields;
    for (const QString &line : textLines(QString::fromUtf8(text))) {
        const qsizetype eq = line.indexOf(QStringLiteral(" = "));
        // One line without a separator or without a name makes the whole text invalid, so a
        // damaged cursor is not used in part.
        if (eq <= 0)
            return std::nullopt;
        // Splits at the first separator and skips its three characters: in "row = 12" eq is 3 and
        // the value starts at 6.
        fields.insert(line.first(eq), line.mid(eq + 3));
    }
    JournalCursor c;
    bool okRow = false, okOffset = false, okEnd = false;
    c.file = fields.value(QStringLiteral("file"));
    c.index = fields.value(QStringLiteral("row")).toLongLong(&okRow);
    c.offset = fields.value(QStringLiteral("offset")).toLongLong(&okOffset);
    c.end = fields.value(QStringLiteral("end")).toLongLong(&okEnd);
    c.time = fields.value(QStringLiteral("time"));
    c.utc = QDateTime::fromString(fields.value(QStringLiteral("utc")), Qt::ISODate);
    // A missing field reads as an empty text, which fails its number, date or time test here. end
    // must lie beyond offset because a row has at least its line feed.
    if (!dataFileDate(c.file).isValid() || !okRow || !okOffset || !okEnd || c.index < 0 || c.offset < 0
        || c.end <= c.offset || !timeOfRow(c.time).isValid() || !c.utc.isValid()
        || c.utc.toUTC().time() != timeOfRow(c.time))
        return std::nullopt;
    c.utc = c.utc.toUTC();
    return c;
}

QString cursorFilePath(const QString &dataFolder)
{
    return dataFolder + QStringLiteral("/mqtt.cursor");
}

QString writeCursorFile(const QString &path, const JournalCursor &cursor)
{
    // The text goes to a temporary file that replaces the old one on commit, so an interrupted
    // write leaves the previous cursor in place. A failed write also makes commit fail, which is
    // why it is checked there. An empty return value means success.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    file.write(cursorText(cursor));
    if (!file.commit())
        return file.errorString();
    return {};
}

std::optional<ResumePoint> resumeAfter(const QString &folder, const JournalCursor &cursor, const QTimeZone &zone)
{
    const QString path = folder + QLatin1Char('/') + cursor.file;
    const std::optional<JournalHead> head = readJournalHead(path);
    if (!head)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    ResumePoint out;
    out.position.file = cursor.file;
    out.position.headerLine = head->headerLine;
    out.days = UtcDayTracker(dataFileDate(cursor.file), zone);
    // At its offset, as written.
    if (cursor.offset >= head->firstRow && file.seek(cursor.offset)) {
        // The line must be complete, have the recorded length and start with the recorded time.
        // With offset 500 and end 541 it has to be 41 bytes long, line feed included; otherwise
        // the search by index follows.
        const QByteArray line = file.readLine();
        if (line.endsWith('\n') && cursor.offset + line.size() == cursor.end
            && firstColumn(lineText(QByteArrayView(line).chopped(1))) == cursor.time) {
            out.position.index = cursor.index + 1;
            out.position.offset = cursor.end;
            out.days.resumeAfter(cursor.utc);
            return out;
        }
    }
    // At its index, after a rebuild moved the lines.
    qsizetype index = 0;
    bool found = false;
    qint64 next = 0;
    scanLines(file, head->firstRow, [&](qint64, qint64 end, QByteArrayView line) {
        // Passes over as many rows as the index says: with index 3 rows 0, 1 and 2 are skipped and
        // the fourth is compared. The scan ends there whether or not the time matches.
        if (index++ < cursor.index)
            return true;
        found = firstColumn(lineText(line)) == cursor.time;
        next = end;
        return false;
    });
    // Neither place holds the recorded row, so no position is guessed and the caller has to choose
    // another start.
    if (!found)
        return std::nullopt;
    out.position.index = cursor.index + 1;
    out.position.offset = next;
    out.days.resumeAfter(cursor.utc);
    return out;
}

// Uses just the name, so the file need not exist yet.
ResumePoint fileStart(const QString &file, const QTimeZone &zone)
{
    ResumePoint out;
    out.position.file = file;
    out.days = UtcDayTracker(dataFileDate(file), zone);
    return out;
}

// The result points at the last complete row and not behind it, so the next read returns that row.
ResumePoint newestRow(const QString &folder, const QDate &firstDay, const QDate &today, const QTimeZone &zone)
{
    const QStringList files = journalFiles(folder, firstDay);
    for (auto it = files.crbegin(); it != files.crend(); ++it) {
        const QString path = folder + QLatin1Char('/') + *it;
        const std::optional<JournalHead> head = readJournalHead(path);
        if (!head)
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        qsizetype index = 0;
        qint64 lastStart = -1;
        UtcDayTracker days(dataFileDate(*it), zone), before = days;
        scanLines(file, head->firstRow, [&](qint64 start, qint64, QByteArrayView line) {
            // Keeps the tracker as it was before the row. The last row will be read and placed
            // again, so it has to be judged against its predecessor and not against itself.
            before = days;
            const QTime t = timeOfRow(firstColumn(lineText(line)));
            if (t.isValid())
                days.place(t);
            lastStart = start;
            ++index;
            return true;
        });
        // A file with a header and no rows is passed over in favour of an older one.
        if (lastStart < 0)
            continue;
        ResumePoint out;
        // index has counted the last row already, so its own number is one less: after 10 rows it
        // is 9.
        out.position = {*it, index - 1, lastStart, head->headerLine};
        out.days = before;
        return out;
    }
    // No file has a row yet, so reading begins with the first one that today's file gets.
    return fileStart(dataFileName(today), zone);
}

} // namespace veska
