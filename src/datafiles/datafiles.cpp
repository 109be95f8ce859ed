#include "datafiles.h"

#include "core/savefile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cstring>
#include <vector>

namespace veska {

QString delimiterFor(const QString &dataFormat)
{
    return dataFormat == QLatin1String("tab delimited") ? QStringLiteral("\t") : QStringLiteral(",");
}

QString fileDateLine(const QDate &localDate)
{
    return localDate.toString(QStringLiteral("dd/MM/yyyy"));
}

QString dataFileName(const QDate &localDate)
{
    return localDate.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".txt");
}

QString timeOfDay(const QString &timeStamp)
{
    const qsizetype blank = timeStamp.indexOf(QLatin1Char(' '));
    return blank < 0 ? QString() : timeStamp.mid(blank + 1);
}

QString graphHeader(const QString &delimiter)
{
    return QStringList{QStringLiteral("timeStamp"), QStringLiteral("GHI"), QStringLiteral("DNI"), QStringLiteral("DHI")}
        .join(delimiter);
}

QString backupHeader(const QStringList &storable, const QString &delimiter)
{
    return (QStringList{QStringLiteral("timestamp")} + storable).join(delimiter);
}

QString dataHeader(const QStringList &chosen, const QString &delimiter)
{
    return (QStringList{QStringLiteral("timestamp")} + chosen).join(delimiter);
}

namespace {

QString rowOf(const QString &time, const QStringList &keys, const LatestValues &values, const QString &delimiter)
{
    QString row = time;
    for (const QString &key : keys) {
        row += delimiter;
        row += values.value(key, kNotAvailableText);
    }
    return row;
}

} // namespace

QString graphRow(const QString &time, const LatestValues &values, const QString &delimiter)
{
    static const QStringList keys{QStringLiteral("GHI"), QStringLiteral("DNI"), QStringLiteral("DHI")};
    return rowOf(time, keys, values, delimiter);
}

QString backupRow(const QStringList &storable, const QString &time, const LatestValues &values,
                  const QString &delimiter)
{
    return rowOf(time, storable, values, delimiter);
}

QString dataRow(const QString &time, const QStringList &chosen, const LatestValues &values, const QString &delimiter)
{
    return rowOf(time, chosen, values, delimiter);
}

QStringList splitRow(const QString &line)
{
    return line.contains(QLatin1Char(',')) ? line.split(QLatin1Char(',')) : line.split(QLatin1Char('\t'));
}

QStringList textLines(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString &l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    return lines;
}

QString loggingLockPath(const QString &dataFolder)
{
    return dataFolder + QStringLiteral("/logging.lock");
}

QString graphFilePath(const QString &dataFolder)
{
    return dataFolder + QStringLiteral("/graphFile.txt");
}

QString backupFilePath(const QString &dataFolder)
{
    return dataFolder + QStringLiteral("/backup.txt");
}

// ---- streamed rebuild ----

namespace {

constexpr qint64 kReadBlock = 64 * 1024;
constexpr qsizetype kWriteBlock = 64 * 1024;

// Lines of a file a block at a time; a line is valid until the next call.
// Memory: one block and the longest line.
class LineReader {
public:
    explicit LineReader(const QString &path) : file_(path) {}

    bool open() { return file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    void close() { file_.close(); }
    QString errorString() const { return file_.errorString(); }
    bool failed() const { return failed_; }

    // Offset of the line the next call returns.
    qint64 position() const { return blockStart_ + cursor_; }

    // The next line without its line end (LF, and one CR before it); false at the end.
    bool next(QByteArrayView &line)
    {
        carry_.clear();
        for (;;) {
            if (cursor_ < block_.size()) {
                const char *begin = block_.constData() + cursor_;
                const char *lf = static_cast<const char *>(std::memchr(begin, '\n', size_t(block_.size() - cursor_)));
                if (lf) {
                    const qsizetype n = lf - begin;
                    cursor_ += n + 1;
                    if (carry_.isEmpty()) {
                        line = chopCr(QByteArrayView(begin, n));
                    } else {
                        carry_.append(begin, n);
                        line = chopCr(QByteArrayView(carry_));
                    }
                    return true;
                }
                carry_.append(begin, block_.size() - cursor_);
                cursor_ = block_.size();
            }
            if (!fill()) {
                if (carry_.isEmpty())
                    return false;
                line = chopCr(QByteArrayView(carry_)); // a last line without its line end
                return true;
            }
        }
    }

    // Moves to a line start found by an earlier pass.
    void seek(qint64 offset)
    {
        if (offset >= blockStart_ && offset <= blockStart_ + block_.size()) {
            cursor_ = offset - blockStart_;
            return;
        }
        if (!file_.seek(offset))
            failed_ = true;
        blockStart_ = offset;
        block_.clear();
        cursor_ = 0;
    }

private:
    static QByteArrayView chopCr(QByteArrayView v) { return v.endsWith('\r') ? v.chopped(1) : v; }

    bool fill()
    {
        blockStart_ += block_.size();
        block_.resize(kReadBlock);
        const qint64 got = file_.read(block_.data(), kReadBlock);
        if (got < 0)
            failed_ = true;
        block_.resize(got > 0 ? got : 0);
        cursor_ = 0;
        return got > 0;
    }

    QFile file_;
    QByteArray block_;
    QByteArray carry_;
    qint64 blockStart_ = 0;
    qsizetype cursor_ = 0;
    bool failed_ = false;
};

// The text of a line as it reads back: bytes that are not UTF-8 become
// U+FFFD, as when the file is read as text.
QByteArrayView asText(QByteArrayView line, QByteArray &scratch)
{
    for (const char ch : line)
        if (uchar(ch) >= 0x80) {
            scratch = QString::fromUtf8(line).toUtf8();
            return QByteArrayView(scratch);
        }
    return line;
}

// Fields of a row: at commas when it holds one, otherwise at tabs.
void splitFields(QByteArrayView line, std::vector<QByteArrayView> &fields)
{
    fields.clear();
    const char sep = line.contains(',') ? ',' : '\t';
    qsizetype start = 0;
    for (;;) {
        const qsizetype at = line.indexOf(sep, start);
        if (at < 0) {
            fields.push_back(line.sliced(start));
            return;
        }
        fields.push_back(line.sliced(start, at - start));
        start = at + 1;
    }
}

QByteArrayView firstField(QByteArrayView line)
{
    const char sep = line.contains(',') ? ',' : '\t';
    const qsizetype at = line.indexOf(sep);
    return at < 0 ? line : line.first(at);
}

// Seconds of the day of "HH:MM:SS", or -1 for any other text.
int clockSeconds(QByteArrayView t)
{
    if (t.size() != 8 || t[2] != ':' || t[5] != ':')
        return -1;
    auto two = [&](qsizetype i) {
        const char a = t[i], b = t[i + 1];
        return (a < '0' || a > '9' || b < '0' || b > '9') ? -1 : (a - '0') * 10 + (b - '0');
    };
    const int h = two(0), m = two(3), s = two(6);
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59)
        return -1;
    return h * 3600 + m * 60 + s;
}

// Where the first backup row of each time stamp starts. The unit's time of
// day has 86,400 values, so the index is one fixed table, made with the first
// such stamp (a missing or empty backup needs none); other time stamps (hand
// edits) go to a small map.
class BackupIndex {
public:
    void add(QByteArrayView stamp, qint64 offset)
    {
        const int s = clockSeconds(stamp);
        if (s >= 0) {
            if (bySecond_.empty())
                bySecond_.assign(86400, -1);
            if (bySecond_[size_t(s)] < 0)
                bySecond_[size_t(s)] = offset;
            return;
        }
        const QByteArray key = stamp.toByteArray();
        if (!others_.contains(key))
            others_.insert(key, offset);
    }
    qint64 find(QByteArrayView stamp) const
    {
        const int s = clockSeconds(stamp);
        if (s >= 0)
            return bySecond_.empty() ? -1 : bySecond_[size_t(s)];
        return others_.value(stamp.toByteArray(), -1);
    }

private:
    std::vector<qint64> bySecond_;
    QHash<QByteArray, qint64> others_;
};

std::function<void(qsizetype)> &rowHook()
{
    static std::function<void(qsizetype)> hook;
    return hook;
}

} // namespace

void setRebuildRowHookForTests(std::function<void(qsizetype)> hook)
{
    rowHook() = std::move(hook);
}

void rebuildDataFileOnDisk(const RebuildJob &job)
{
    BackupIndex index;
    LineReader backup(job.backupPath);
    const bool haveBackup = QFileInfo::exists(job.backupPath);
    if (haveBackup) {
        if (!backup.open())
            throw DataFileError(QStringLiteral("cannot read %1: %2").arg(job.backupPath, backup.errorString()));
        QByteArrayView line;
        QByteArray scratch;
        for (qint64 n = 0;; ++n) {
            const qint64 at = backup.position();
            if (!backup.next(line))
                break;
            if (n >= 2)
                index.add(firstField(asText(line, scratch)), at);
        }
        if (backup.failed())
            throw DataFileError(QStringLiteral("cannot read %1: %2").arg(job.backupPath, backup.errorString()));
    }

    LineReader data(job.dataPath);
    if (!data.open())
        throw DataFileError(QStringLiteral("cannot read %1: %2").arg(job.dataPath, data.errorString()));
    QSaveFile out(job.dataPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text))
        throw DataFileError(QStringLiteral("cannot create %1: %2").arg(job.dataPath, out.errorString()));

    const QByteArray delimiter = job.delimiter.toUtf8();
    QByteArray pending = job.dateLine.toUtf8() + '\n' + dataHeader(job.chosen, job.delimiter).toUtf8() + '\n';
    auto writePending = [&](qsizetype atLeast) {
        if (pending.size() < atLeast)
            return;
        if (out.write(pending) != pending.size())
            throw DataFileError(QStringLiteral("cannot write %1: %2").arg(job.dataPath, out.errorString()));
        pending.clear();
    };

    QList<qsizetype> backupColumn; // per chosen variable, its backup column or -1
    for (const QString &v : job.chosen) {
        const qsizetype j = job.storable.indexOf(v);
        backupColumn << (j < 0 ? -1 : j + 1);
    }
    QList<qsizetype> ownColumn; // per chosen variable, its column in the old file or -1
    std::vector<QByteArrayView> own;
    std::vector<QByteArrayView> fromBackup;
    QByteArray ownScratch, backupScratch;
    QByteArrayView line;
    qsizetype rows = 0;
    for (qint64 n = 0; data.next(line); ++n) {
        if (n == 0)
            continue;
        const QByteArrayView text = asText(line, ownScratch);
        if (n == 1) {
            // The old header names the file's own columns.
            std::vector<QByteArrayView> names;
            splitFields(text, names);
            for (const QString &v : job.chosen) {
                const QByteArray name = v.toUtf8();
                qsizetype j = -1;
                for (size_t k = 0; k < names.size(); ++k)
                    if (names[k] == name) {
                        j = qsizetype(k);
                        break;
                    }
                ownColumn << (j < 1 ? -1 : j);
            }
            continue;
        }
        if (text.isEmpty())
            continue;
        splitFields(text, own);
        const qint64 at = haveBackup ? index.find(own[0]) : -1;
        const bool inBackup = at >= 0;
        if (inBackup) {
            backup.seek(at);
            QByteArrayView backupLine;
            if (!backup.next(backupLine) || backup.failed())
                throw DataFileError(QStringLiteral("cannot read %1: %2").arg(job.backupPath, backup.errorString()));
            splitFields(asText(backupLine, backupScratch), fromBackup);
        }
        pending.append(own[0].data(), own[0].size());
        for (qsizetype c = 0; c < job.chosen.size(); ++c) {
            const std::vector<QByteArrayView> &src = inBackup ? fromBackup : own;
            const qsizetype j = inBackup ? backupColumn[c] : (c < ownColumn.size() ? ownColumn[c] : -1);
            pending += delimiter;
            if (j >= 0 && size_t(j) < src.size())
                pending.append(src[size_t(j)].data(), src[size_t(j)].size());
            else
                pending += "N/A";
        }
        pending += '\n';
        writePending(kWriteBlock);
        if (rowHook())
            rowHook()(++rows);
    }
    if (data.failed())
        throw DataFileError(QStringLiteral("cannot read %1: %2").arg(job.dataPath, data.errorString()));
    writePending(1);
    // Windows does not replace a file that is still open.
    data.close();
    if (!out.commit())
        throw DataFileError(QStringLiteral("cannot write %1: %2").arg(job.dataPath, out.errorString()));
}

// ---- one tick's file work ----

namespace {

QByteArray linesBytes(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &l : lines) {
        bytes += l.toUtf8();
        bytes += '\n';
    }
    return bytes;
}

// Written afresh, all or nothing.
void writeFileAnew(const QString &path, const QStringList &lines)
{
    const QString error = saveFile(path, linesBytes(lines), QIODevice::Text);
    if (!error.isEmpty())
        throw DataFileError(QStringLiteral("cannot write %1: %2").arg(path, error));
}

void appendLine(const QString &path, const QString &line)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        throw DataFileError(QStringLiteral("cannot open %1: %2").arg(path, f.errorString()));
    const QByteArray bytes = line.toUtf8() + '\n';
    // Flushed before closing: a full disk shows here, named ("No space left
    // on device"), where a failed close would only say "Unknown error".
    if (f.write(bytes) != bytes.size() || !f.flush())
        throw DataFileError(QStringLiteral("cannot write %1: %2").arg(path, f.errorString()));
    f.close();
    if (f.error() != QFileDevice::NoError)
        throw DataFileError(QStringLiteral("cannot write %1: %2").arg(path, f.errorString()));
}

constexpr qint64 kScanBlock = 8 * 1024;
constexpr qint64 kLongestHeadLine = 64 * 1024;

QByteArray chopLineEnd(QByteArray line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// Offset of the last line feed before end, or -1; read backwards a block at a time.
qint64 lastLineFeedBefore(QFile &f, qint64 end)
{
    while (end > 0) {
        const qint64 start = std::max<qint64>(0, end - kScanBlock);
        if (!f.seek(start))
            return -1;
        const QByteArray block = f.read(end - start);
        const qsizetype at = block.lastIndexOf('\n');
        if (at >= 0)
            return start + at;
        end = start;
    }
    return -1;
}

// What a day file holds before a row is appended to it.
struct DayFileState {
    bool headOk = false;   // line 1 is the date line, line 2 a header of the expected form
    bool empty = false;
    QByteArray firstLine;  // without its line end
    QString lastStamp;     // time stamp of the last row; null when there is no row
};

using HeaderCheck = bool (*)(const QStringList &fields, const QStringList &storable);

bool graphHeaderOk(const QStringList &fields, const QStringList &)
{
    return fields == QStringList{QStringLiteral("timeStamp"), QStringLiteral("GHI"), QStringLiteral("DNI"),
                                 QStringLiteral("DHI")};
}

bool backupHeaderOk(const QStringList &fields, const QStringList &storable)
{
    return fields == QStringList{QStringLiteral("timestamp")} + storable;
}

// The chosen variables may differ from the header (a rebuild is pending), the
// first column may not.
bool dataHeaderOk(const QStringList &fields, const QStringList &)
{
    return !fields.isEmpty() && fields.front() == QLatin1String("timestamp");
}

// Reads the head and the tail of an existing day file. An unfinished last
// row (a crash in the middle of a write) is cut off, reported in notes: a row
// cut short can carry a cut number that reads as a real value. A header
// without its line end gets one.
DayFileState inspectDayFile(const QString &path, const QString &dateLine, HeaderCheck headerOk,
                            const QStringList &storable, QList<DataFileError> &notes)
{
    DayFileState st;
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        throw DataFileError(QStringLiteral("cannot open %1: %2").arg(path, f.errorString()));
    const qint64 size = f.size();
    if (size == 0) {
        st.empty = true;
        return st;
    }
    const QByteArray rawFirst = f.readLine(kLongestHeadLine);
    const QByteArray rawSecond = f.readLine(kLongestHeadLine);
    const qint64 headEnd = f.pos();
    st.firstLine = chopLineEnd(rawFirst);
    const bool headComplete = rawFirst.endsWith('\n') && !rawSecond.isEmpty();
    st.headOk = headComplete && st.firstLine == dateLine.toUtf8()
                && headerOk(splitRow(QString::fromUtf8(chopLineEnd(rawSecond))), storable);
    if (!st.headOk)
        return st;

    qint64 end = size;
    if (!f.seek(size - 1))
        throw DataFileError(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    if (f.read(1) != "\n") {
        const qint64 fragment = lastLineFeedBefore(f, size) + 1;
        if (fragment < headEnd) { // the header itself lacks its line end
            if (!f.seek(size) || f.write("\n") != 1)
                throw DataFileError(QStringLiteral("cannot write %1: %2").arg(path, f.errorString()));
            return st;
        }
        if (!f.seek(fragment))
            throw DataFileError(QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
        const QByteArray cut = f.read(std::min<qint64>(size - fragment, 200));
        if (!f.resize(fragment))
            throw DataFileError(QStringLiteral("cannot write %1: %2").arg(path, f.errorString()));
        notes << DataFileError(QStringLiteral("%1 ended in an unfinished line, dropped: %2")
                                   .arg(path, QString::fromUtf8(cut)));
        end = fragment;
    }
    const qint64 lastStart = lastLineFeedBefore(f, end - 1) + 1;
    if (lastStart >= headEnd && f.seek(lastStart)) {
        const QByteArray last = chopLineEnd(f.read(std::min<qint64>(end - lastStart, 4096)));
        st.lastStamp = splitRow(QString::fromUtf8(last)).front();
    }
    return st;
}

// "20240315.txt" -> "20240315.aside.txt", then "20240315.aside2.txt", ...
QString asideName(const QString &path)
{
    const QFileInfo info(path);
    const QString base = info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".aside");
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 1;; ++n) {
        const QString candidate = base + (n > 1 ? QString::number(n) : QString()) + suffix;
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

void keepAside(const QString &path, QList<DataFileError> &notes)
{
    const QString aside = asideName(path);
    if (!QFile::rename(path, aside))
        throw DataFileError(QStringLiteral("cannot move %1 aside: it lacks the date and header lines").arg(path));
    notes << DataFileError(
        QStringLiteral("%1 lacked the date and header lines; kept as %2, a new file is started").arg(path, aside));
}

enum class DayFileOutcome { Created, Replaced, Appended, SameTimeStamp };

// Graph and backup files hold one local day: a file of another day is
// replaced. A data file carries its day in its name: one without the day's
// date and header lines is kept aside. A row of the same time stamp as the
// last one (a unit dropout repeats its last values) is not written.
DayFileOutcome appendToDayFile(const QString &path, const QString &dateLine, const QString &header,
                               const QString &row, const QString &stamp, bool replaceOtherDay,
                               HeaderCheck headerOk, const QStringList &storable, QList<DataFileError> &notes)
{
    if (!QFileInfo::exists(path)) {
        writeFileAnew(path, {dateLine, header, row});
        return DayFileOutcome::Created;
    }
    const DayFileState st = inspectDayFile(path, dateLine, headerOk, storable, notes);
    if (st.empty) {
        writeFileAnew(path, {dateLine, header, row});
        return DayFileOutcome::Created;
    }
    if (replaceOtherDay && st.firstLine != dateLine.toUtf8()) {
        if (!QFile::remove(path))
            throw DataFileError(QStringLiteral("cannot delete %1").arg(path));
        writeFileAnew(path, {dateLine, header, row});
        return DayFileOutcome::Replaced;
    }
    if (!st.headOk) {
        keepAside(path, notes);
        writeFileAnew(path, {dateLine, header, row});
        return DayFileOutcome::Created;
    }
    if (!st.lastStamp.isNull() && st.lastStamp == stamp)
        return DayFileOutcome::SameTimeStamp;
    appendLine(path, row);
    return DayFileOutcome::Appended;
}

} // namespace

void appendHeldRow(const HeldRow &held, QList<DataFileError> &notes)
{
    appendToDayFile(held.path, held.dateLine, held.header, held.row, splitRow(held.row).front(), false,
                    dataHeaderOk, {}, notes);
}

LogTickResult writeLogTickFiles(const LogTick &tick, bool &changedStoredVariables, const LogTickOptions &options)
{
    LogTickResult result;
    const QString dateLine = fileDateLine(tick.today);
    const QString &d = tick.delimiter;

    if (tick.loggingEnabled) {
        try {
            const QString path = tick.dataFilepath + dataFileName(tick.today);
            const HeldRow held{path, dateLine, dataHeader(tick.loggingVariables, d),
                               dataRow(tick.time, tick.loggingVariables, tick.values, d)};
            if (path == options.heldDataFile) {
                result.heldRow = held;
                result.dataRowWritten = true;
            } else {
                // A file without its date and header lines is kept aside first,
                // so a rebuild never reads it as the day's rows.
                const bool exists = QFileInfo::exists(path);
                bool fresh = !exists;
                DayFileState st;
                if (exists) {
                    st = inspectDayFile(path, dateLine, dataHeaderOk, {}, result.failures);
                    if (st.empty) {
                        fresh = true;
                    } else if (!st.headOk) {
                        keepAside(path, result.failures);
                        fresh = true;
                    }
                }
                if (fresh) {
                    writeFileAnew(path, {dateLine, held.header, held.row});
                    result.dataRowWritten = true;
                } else if (changedStoredVariables) {
                    const RebuildJob job{tick.storable, backupFilePath(tick.dataFolder), path,
                                         tick.loggingVariables, d, dateLine};
                    changedStoredVariables = false;
                    if (options.deferRebuild) {
                        result.rebuild = job;
                        result.heldRow = held;
                        result.dataRowWritten = true;
                    } else {
                        try {
                            rebuildDataFileOnDisk(job);
                        } catch (...) {
                            changedStoredVariables = true; // the next tick tries again
                            throw;
                        }
                        result.dataFileRebuilt = true;
                        appendHeldRow(held, result.failures);
                        result.dataRowWritten = true;
                    }
                } else if (st.lastStamp.isNull() || st.lastStamp != tick.time) {
                    appendLine(path, held.row);
                    result.dataRowWritten = true;
                }
            }
        } catch (const DataFileError &e) {
            result.failures << e;
        }
    }

    try {
        result.graphFileReplaced =
            appendToDayFile(graphFilePath(tick.dataFolder), dateLine, graphHeader(d), graphRow(tick.time, tick.values, d),
                            tick.time, true, graphHeaderOk, tick.storable, result.failures)
            == DayFileOutcome::Replaced;
    } catch (const DataFileError &e) {
        result.failures << e;
    }
    try {
        appendToDayFile(backupFilePath(tick.dataFolder), dateLine, backupHeader(tick.storable, d),
                        backupRow(tick.storable, tick.time, tick.values, d), tick.time, true, backupHeaderOk,
                        tick.storable, result.failures);
    } catch (const DataFileError &e) {
        result.failures << e;
    }
    return result;
}

} // namespace veska
